package probe;

/** A library class of the end-to-end launch test; found only through the classpath. */
public final class ProbeLibrary {
    public static String mark() {
        return "probe-library";
    }
}
