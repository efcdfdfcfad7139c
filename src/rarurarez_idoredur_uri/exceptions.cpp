/*
 * Builds each library error's text from its constructor arguments and keeps those arguments in
 * public fields. The text reaches the std::runtime_error root through Error or InvalidValueError,
 * and what() returns it. Each SecurityError kind passes a fixed code naming itself along with the
 * composed text, which SecurityError also keeps as `message`. The last three errors take no
 * arguments and carry a fixed text.
 */
#include "rarurarez_idoredur_uri/exceptions.hpp"

#include <utility>

#include "support/http.hpp"
#include "support/text.hpp"

namespace rarurarez_idoredur_uri {

// The base is built before the members, so the name is read into the text before it is moved into
// `key`. For example, "libraries" gives "Missing key 'libraries'".
MissingKeyError::MissingKeyError(std::string key_name)
    : Error("Missing key '" + key_name + "'"), key(std::move(key_name)) {}

WrongTypeError::WrongTypeError(std::string key_name, const std::string& detail)
    : Error("Wrong type under key '" + key_name + "': " + detail), key(std::move(key_name)) {}

// The base is built first, so `msg` copies the finished text, such as "Version 1.20 was not
// found". The id is read for that text before it is moved into `version`.
VersionNotFound::VersionNotFound(std::string version_id)
    : InvalidValueError("Version " + version_id + " was not found"),
      version(std::move(version_id)),
      msg(what()) {}

UnsupportedVersion::UnsupportedVersion(std::string version_id)
    : InvalidValueError("Version " + version_id + " is not supported"),
      version(std::move(version_id)),
      msg(what()) {}

// The text joins the command's arguments with single blanks, for example "External program failed:
// java -jar x.jar". The vectors and outputs are moved in only after the base has read the command.
ExternalProgramError::ExternalProgramError(std::vector<std::string> command_line,
                                           std::string stdout_data, std::string stderr_data)
    : Error("External program failed: " + support::join(command_line, " ")),
      command(std::move(command_line)),
      stdout_bytes(std::move(stdout_data)),
      stderr_bytes(std::move(stderr_data)) {}

InvalidVanillaLauncherProfile::InvalidVanillaLauncherProfile(VanillaLauncherProfile invalid_profile)
    : InvalidValueError("Invalid VanillaLauncherProfile"), profile(std::move(invalid_profile)) {}

SecurityError::SecurityError(std::string error_code, std::string error_message)
    : Error(error_message), code(std::move(error_code)), message(std::move(error_message)) {}

// The code "FileOutsideMinecraftDirectory" names the kind. The text names both paths as they were
// given.
FileOutsideMinecraftDirectory::FileOutsideMinecraftDirectory(std::string target_path,
                                                             std::string game_directory)
    : SecurityError("FileOutsideMinecraftDirectory",
                    "Tried to place " + target_path + " outside " + game_directory),
      path(std::move(target_path)),
      minecraft_directory(std::move(game_directory)) {}

// The text puts the expected digest first and then the computed one. `url` is kept only as a field
// and does not appear in the text.
InvalidChecksum::InvalidChecksum(std::string address, std::string target_path, std::string expected,
                                 std::string actual)
    : SecurityError("InvalidChecksum", target_path + " has the wrong Checksum (expected " +
                                           expected + " got " + actual + ")"),
      url(std::move(address)),
      path(std::move(target_path)),
      expected_checksum(std::move(expected)),
      actual_checksum(std::move(actual)) {}

// The text shows the address through address_for_text, while `url` keeps it exactly as it was
// given.
InstallerNotVerified::InstallerNotVerified(std::string installer_url, std::string why)
    : SecurityError("InstallerNotVerified", "The installer " +
                                                support::http::address_for_text(installer_url) +
                                                " was not run: " + why),
      url(std::move(installer_url)),
      reason(std::move(why)) {}

AzureAppNotPermitted::AzureAppNotPermitted()
    : Error(
          "It looks like your Azure App don't have the Permission to use the Minecraft API. Take "
          "a look at the Documentation for more Information.") {}

PlatformNotSupported::PlatformNotSupported() : Error("Your Platform is not supported") {}

AccountNotOwnMinecraft::AccountNotOwnMinecraft() : Error("This Account does not own Minecraft") {}

}  // namespace rarurarez_idoredur_uri
