/*
 * Builds and starts the helper that replaces the running executable after this process ends. On
 * Windows, powershell_replace_script embeds the paths through powershell_literal,
 * powershell_command wraps the script into PowerShell arguments, and windows_command_line joins
 * them into the single line CreateProcessW takes. Elsewhere the paths and process id go as
 * positional arguments to the fixed posix_replace_script, run by /bin/sh through posix_spawn.
 * Either way start_self_replacement returns as soon as the helper is started, without waiting for
 * it.
 */
#include "platform/self_replace.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
extern char** environ;
#endif

namespace platform {

namespace {

// A UTF-8 sequence for one of the quote characters PowerShell reads as a single quote.
bool is_single_quote_at(std::string_view text, std::size_t i, std::size_t& length) {
    if (text[i] == '\'') {
        length = 1;
        return true;
    }
    // U+2018..U+201B: E2 80 98..9B.
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
        static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto third = static_cast<unsigned char>(text[i + 2]);
        if (third >= 0x98 && third <= 0x9B) {
            length = 3;
            return true;
        }
    }
    // Any other byte, including an E2 too close to the end to hold three bytes, is no quote;
    // length keeps the caller's 1.
    return false;
}

}  // namespace

std::string powershell_literal(std::string_view text) {
    std::string out = "'";
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        // A quote is written twice, once here and once below: "it's" becomes 'it''s'.
        if (is_single_quote_at(text, i, length)) {
            out.append(text.substr(i, length));
        }
        out.append(text.substr(i, length));
        i += length;
    }
    out += '\'';
    return out;
}

std::string powershell_replace_script(long long pid, const std::filesystem::path& new_file,
                                      const std::filesystem::path& target) {
    // Copy-Item runs with -ErrorAction Stop inside the try, so the Remove-Item after it is reached
    // only after a successful copy; Start-Process stands outside every try and always runs.
    const std::string source = powershell_literal(new_file.string());
    const std::string destination = powershell_literal(target.string());
    // A failed copy (a locked or read-only executable) still starts the launcher: the old one.
    return "$launcherPid = " + std::to_string(pid) +
           "; try { Wait-Process -Id $launcherPid -Timeout 15 -ErrorAction SilentlyContinue } "
           "catch {}; Start-Sleep -Seconds 1; try { Copy-Item -LiteralPath " +
           source + " -Destination " + destination +
           " -Force -ErrorAction Stop; Remove-Item -LiteralPath " + source +
           " -Force -ErrorAction SilentlyContinue } catch {}; Start-Process -FilePath " +
           destination;
}

std::vector<std::string> powershell_command(const std::string& script) {
    return {"powershell",       "-WindowStyle", "Hidden",   "-NonInteractive",
            "-ExecutionPolicy", "Bypass",       "-Command", script};
}

std::string windows_command_line(const std::vector<std::string>& arguments) {
    std::string line;
    for (std::size_t n = 0; n < arguments.size(); ++n) {
        const std::string& argument = arguments[n];
        if (n > 0) {
            line += ' ';
        }
        // Only empty arguments and those holding a blank or tab are quoted; a quote inside an
        // unquoted argument is still escaped below.
        const bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
        if (quote) {
            line += '"';
        }
        // Backslashes are counted, not written, until the next character shows whether they
        // precede a quote.
        std::size_t backslashes = 0;
        for (const char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"') {
                // Before a quote, each backslash doubles and one more escapes the quote: a\"b
                // becomes a\\\"b.
                line.append(backslashes * 2 + 1, '\\');
            } else {
                line.append(backslashes, '\\');
            }
            backslashes = 0;
            line += c;
        }
        line.append(quote ? backslashes * 2 : backslashes, '\\');
        if (quote) {
            line += '"';
        }
    }
    return line;
}

// A failed copy (a read-only folder or executable) still starts the launcher: the old one.
const char* const posix_replace_script =
    "pid=$1; new=$2; target=$3; i=0\n"
    "while kill -0 \"$pid\" 2>/dev/null && [ \"$i\" -lt 150 ]; do sleep 0.1; i=$((i+1)); done\n"
    "if staged=$(mktemp -- \"$target.XXXXXX\"); then\n"
    "  if cp -- \"$new\" \"$staged\" && chmod 0755 \"$staged\" && "
    "mv -f -- \"$staged\" \"$target\"; then\n"
    "    rm -f -- \"$new\"\n"
    "  else\n"
    "    rm -f -- \"$staged\"\n"
    "  fi\n"
    "fi\n"
    "exec \"$target\"\n";

long long current_process_id() {
#ifdef _WIN32
    return static_cast<long long>(GetCurrentProcessId());
#else
    return static_cast<long long>(getpid());
#endif
}

#ifdef _WIN32

void start_self_replacement(const std::filesystem::path& new_file,
                            const std::filesystem::path& target, long long pid) {
    const std::string line =
        windows_command_line(powershell_command(powershell_replace_script(pid, new_file, target)));
    // A length of -1 converts through the terminating null, so size counts it and the wide buffer
    // ends with one.
    const int size = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(), size);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into its command-line buffer, hence the mutable wide string; no
    // handles are inherited and no console window is created.
    if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &info)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot start powershell");
    }
    // Both handles are closed at once: the helper keeps running and this process never waits for
    // it.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

#else

void start_self_replacement(const std::filesystem::path& new_file,
                            const std::filesystem::path& target, long long pid) {
    // A failure here throws before any helper exists.
    if (::chmod(new_file.c_str(), 0755) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot make " + new_file.string() + " executable");
    }
    const std::string pid_text = std::to_string(pid);
    // With sh -c, the word after the script becomes $0, so the id, new file and target arrive as
    // $1, $2 and $3, never as script text.
    std::string arguments[] = {"sh",     "-c",  posix_replace_script, "vardeen-update", pid_text,
                               new_file, target};
    // The pointers reach into arguments, which outlives the posix_spawn call; the list ends with
    // the null pointer argv needs.
    char* argv[] = {
        arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(),
        arguments[4].data(), arguments[5].data(), arguments[6].data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input, output and error of the helper all point to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The helper, and the launcher it starts again, keep no other descriptor of this process.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A new session detaches the helper from this process's session and controlling terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    // posix_spawn reports failure through its return value, not errno; the helper inherits this
    // process's environment.
    const int error = posix_spawn(&child, "/bin/sh", &actions, &attributes, argv, environ);
    // Both objects are destroyed before the check, so a throw leaves neither behind.
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), "cannot start the update helper");
    }
}

#endif

}  // namespace platform
