import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;

/**
 * A tiny stand-in for the game: prints its arguments, writes them to game-arguments.txt in its
 * working folder (one per line, JVM options first), opens a small window when a display exists
 * and stays for a few seconds (system property vardeen.game.seconds, default 3).
 */
public final class VardeenGame {
    public static void main(String[] args) throws Exception {
        System.out.println("Vardeen stand-in game started");
        for (String arg : args) {
            System.out.println("arg: " + arg);
        }
        System.out.print("crlf \u0456\r\nlone cr\rnext\n");
        System.err.println("a line on standard error");
        StringBuilder report = new StringBuilder();
        for (String option : java.lang.management.ManagementFactory.getRuntimeMXBean().getInputArguments()) {
            report.append("jvm\t").append(option).append('\n');
        }
        for (String arg : args) {
            report.append("arg\t").append(arg).append('\n');
        }
        try {
            Files.write(Paths.get("game-arguments.txt"), report.toString().getBytes(StandardCharsets.UTF_8));
        } catch (IOException e) {
            System.out.println("cannot write game-arguments.txt: " + e);
        }
        System.out.flush();
        System.out.write(new byte[] {(byte) 0xff, (byte) 'x', (byte) '\n'});
        System.out.flush();
        long seconds = Long.getLong("vardeen.game.seconds", 3L);
        Object window = openWindow(args);
        Thread.sleep(seconds * 1000L);
        if (window != null) {
            ((java.awt.Window) window).dispose();
        }
        System.out.print("bye");
        System.out.flush();
        System.exit(0);
    }

    private static Object openWindow(String[] args) {
        try {
            if (java.awt.GraphicsEnvironment.isHeadless()) {
                return null;
            }
            java.awt.Frame frame = new java.awt.Frame("Vardeen stand-in game");
            java.awt.Label label = new java.awt.Label("Started with " + args.length + " arguments");
            frame.add(label);
            frame.setSize(360, 120);
            frame.setVisible(true);
            return frame;
        } catch (Throwable e) {
            System.out.println("no window: " + e);
            return null;
        }
    }
}
