import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Properties;

// Stands in for a loader's installer program in tests. The properties file named by the
// environment variable FAKE_INSTALLER_CONTROL says what to do:
//   record     a file that receives the working folder and then each argument, one per line
//   exit       the exit status (default 0); with a status other than 0 nothing is installed
//   libraries  the JSON array written as the version document's "libraries" (default [])
//   mainClass  the version document's main class
// On success it writes versions/<id>/<id>.json into the game directory, inheriting from the
// game version, as the real installers do: "client -dir D -mcversion V -loader L ..." gives the
// id fabric-loader-L-V, "install client V L --install-dir=D ..." gives quilt-loader-L-V.
public final class FakeInstaller {
    public static void main(String[] args) throws IOException {
        Properties control = new Properties();
        String controlPath = System.getenv("FAKE_INSTALLER_CONTROL");
        if (controlPath != null) {
            control.load(Files.newBufferedReader(Paths.get(controlPath), StandardCharsets.UTF_8));
        }
        String record = control.getProperty("record");
        if (record != null) {
            List<String> lines = new ArrayList<>();
            lines.add(Paths.get("").toAbsolutePath().toString());
            for (String arg : args) {
                lines.add(arg);
            }
            Files.write(Paths.get(record), lines, StandardCharsets.UTF_8);
        }
        int exit = Integer.parseInt(control.getProperty("exit", "0"));
        if (exit != 0) {
            System.out.print("installer output");
            System.err.print("installer failure");
            System.exit(exit);
        }
        String directory = null;
        String game = null;
        String loader = null;
        String prefix;
        if (args.length > 0 && args[0].equals("install")) {
            prefix = "quilt-loader-";
            game = args[2];
            loader = args[3];
            for (String arg : args) {
                if (arg.startsWith("--install-dir=")) {
                    directory = arg.substring("--install-dir=".length());
                }
            }
        } else {
            prefix = "fabric-loader-";
            for (int i = 0; i + 1 < args.length; i++) {
                if (args[i].equals("-dir")) {
                    directory = args[i + 1];
                } else if (args[i].equals("-mcversion")) {
                    game = args[i + 1];
                } else if (args[i].equals("-loader")) {
                    loader = args[i + 1];
                }
            }
        }
        String id = prefix + loader + "-" + game;
        Path folder = Paths.get(directory, "versions", id);
        Files.createDirectories(folder);
        String document = "{\"id\": " + quote(id) + ", \"inheritsFrom\": " + quote(game)
                + ", \"type\": \"release\", \"mainClass\": "
                + quote(control.getProperty("mainClass", "net.example.Knot"))
                + ", \"arguments\": {\"game\": [], \"jvm\": []}, \"libraries\": "
                + control.getProperty("libraries", "[]") + "}";
        Files.write(folder.resolve(id + ".json"), document.getBytes(StandardCharsets.UTF_8));
        System.out.println("installed " + id);
    }

    private static String quote(String text) {
        return "\"" + text.replace("\\", "\\\\").replace("\"", "\\\"") + "\"";
    }
}
