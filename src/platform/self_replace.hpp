#pragma once
// Replacing the running program's executable with a new one and starting it again, after the
// program has ended. Paths never become part of a command's code: on Windows they are literal
// strings of the PowerShell script, elsewhere arguments of a fixed script.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// `text` as a PowerShell single-quoted (verbatim) string: every quote character PowerShell
// accepts as a single quote (' and U+2018..U+201B) is doubled, so "$", "`" and "$(...)" are
// plain characters.
std::string powershell_literal(std::string_view text);

// The one-line replace script: waits up to 15 s for process `pid` to end and one second more,
// copies `new_file` over `target`, deletes `new_file` only when the copy succeeded, and starts
// `target` in any case (after a failed copy, the old launcher).
std::string powershell_replace_script(long long pid, const std::filesystem::path& new_file,
                                      const std::filesystem::path& target);

// The hidden PowerShell command that runs `script`: eight arguments, the script last.
std::vector<std::string> powershell_command(const std::string& script);

// Arguments joined into one Windows command line by the Microsoft C runtime's rules.
std::string windows_command_line(const std::vector<std::string>& arguments);

// The fixed script of the POSIX replacement: $1 process id, $2 new file, $3 target.
extern const char* const posix_replace_script;

// Hands the replacement to a detached helper and returns at once; the caller then ends its
// process. `new_file` gets mode 0755 first (POSIX). The helper waits (up to 15 s) for `pid` to
// end, copies `new_file` beside `target`, renames it over `target`, deletes `new_file` and starts
// `target` in a new session; when the copy fails it keeps `new_file` and starts the old `target`.
// Throws std::system_error when the helper cannot be started.
void start_self_replacement(const std::filesystem::path& new_file,
                            const std::filesystem::path& target, long long pid);

// This process's id.
long long current_process_id();

}  // namespace platform
