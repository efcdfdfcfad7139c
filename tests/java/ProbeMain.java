import java.io.File;
import java.util.Arrays;

/**
 * Stands in for a game client in the end-to-end launch test: it reports what it was started
 * with, one fact per line as "key<TAB>value", and exits.
 */
public final class ProbeMain {
    public static void main(String[] args) {
        for (String arg : args) {
            System.out.println("arg\t" + arg);
        }
        System.out.println("classpath\t" + System.getProperty("java.class.path"));
        String libraryPath = System.getProperty("java.library.path");
        System.out.println("library_path\t" + libraryPath);
        System.out.println("user_dir\t" + System.getProperty("user.dir"));
        try {
            Class<?> marker = Class.forName("probe.ProbeLibrary");
            System.out.println("library\t" + marker.getMethod("mark").invoke(null));
        } catch (ReflectiveOperationException e) {
            System.out.println("library\tmissing");
        }
        String[] natives = new File(libraryPath).list();
        if (natives != null) {
            Arrays.sort(natives);
            for (String name : natives) {
                System.out.println("native\t" + name);
            }
        }
    }
}
