// A stand-in for the Forge install profile's processors and for the NeoForge installer program.
//
// Every run appends what it saw to fake-tool.log in the game directory (the folder above the
// "libraries" folder that holds this jar, or the folder given after --install-client):
//   run <this jar's file name>
//   cwd <working folder>
//   arg <argument>          (one line per argument)
//   end
//
// As a processor it writes "fake processor output\n" to the file after every --output, --slim
// and --extra. As an installer (--install-client <dir>) it copies the version.json inside its
// own jar to <dir>/versions/<id>/<id>.json. "--exit-code <n>" (or a member "fake-exit-code" in
// its jar holding n) makes it print a line to each output stream and end with status n before
// doing anything else.

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

public class FakeForgeTool {
    static final List<String> OUTPUT_OPTIONS = Arrays.asList("--output", "--slim", "--extra");

    public static void main(String[] args) throws Exception {
        Path jar = Paths.get(FakeForgeTool.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        boolean installer = args.length >= 2 && args[0].equals("--install-client");
        Path game = installer ? Paths.get(args[1]) : gameDirectoryOf(jar);

        StringBuilder log = new StringBuilder();
        log.append("run ").append(jar.getFileName()).append('\n');
        log.append("cwd ").append(Paths.get("").toAbsolutePath()).append('\n');
        for (String arg : args) {
            log.append("arg ").append(arg).append('\n');
        }
        log.append("end\n");
        Files.write(game.resolve("fake-tool.log"), log.toString().getBytes(StandardCharsets.UTF_8),
                StandardOpenOption.CREATE, StandardOpenOption.APPEND);

        String exitCode = memberText(jar, "fake-exit-code");
        for (int i = 0; i + 1 < args.length; i++) {
            if (args[i].equals("--exit-code")) {
                exitCode = args[i + 1];
            }
        }
        if (exitCode != null) {
            System.out.println("fake tool output");
            System.err.println("fake tool error");
            System.exit(Integer.parseInt(exitCode.trim()));
        }
        if (installer) {
            installVersion(jar, game);
            return;
        }
        for (int i = 0; i + 1 < args.length; i++) {
            if (OUTPUT_OPTIONS.contains(args[i])) {
                Path output = Paths.get(args[i + 1]);
                if (output.getParent() != null) {
                    Files.createDirectories(output.getParent());
                }
                Files.write(output, "fake processor output\n".getBytes(StandardCharsets.UTF_8));
            }
        }
    }

    static Path gameDirectoryOf(Path jar) {
        for (Path folder = jar.getParent(); folder != null; folder = folder.getParent()) {
            if (folder.getFileName() != null && folder.getFileName().toString().equals("libraries")) {
                return folder.getParent();
            }
        }
        return jar.getParent();
    }

    // The text of a member of this jar; null when it has none.
    static String memberText(Path jar, String name) throws IOException {
        try (ZipFile zip = new ZipFile(jar.toFile())) {
            ZipEntry entry = zip.getEntry(name);
            if (entry == null) {
                return null;
            }
            try (InputStream in = zip.getInputStream(entry)) {
                return new String(in.readAllBytes(), StandardCharsets.UTF_8);
            }
        }
    }

    static void installVersion(Path jar, Path game) throws IOException {
        String document = memberText(jar, "version.json");
        if (document == null) {
            throw new IOException("no version.json in " + jar);
        }
        Matcher id = Pattern.compile("\"id\"\\s*:\\s*\"([^\"]+)\"").matcher(document);
        if (!id.find()) {
            throw new IOException("no id in version.json");
        }
        Path folder = game.resolve("versions").resolve(id.group(1));
        Files.createDirectories(folder);
        Files.write(folder.resolve(id.group(1) + ".json"), document.getBytes(StandardCharsets.UTF_8));
    }
}
