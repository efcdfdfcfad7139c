#pragma once
// The game library's errors.
//
// Two roots: `Error` (every error of the library derives from it; itself a std::runtime_error)
// and `InvalidValueError` (an unacceptable value, a kind of `Error`). Every error's what() is its
// error text. Errors are plain copyable values, so std::exception_ptr carries them from a worker
// thread to the caller intact. Fields are public and set once by the constructor.

#include <stdexcept>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// The general root.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& text = {}) : std::runtime_error(text) {}
};

// The invalid-value root: a value the library cannot accept (a bad date text, a malformed
// library name, ...).
class InvalidValueError : public Error {
  public:
    using Error::Error;
};

// A reader needed a key that the document lacks (or holds null there).
class MissingKeyError : public Error {
  public:
    explicit MissingKeyError(std::string key_name);
    std::string key;
};

// A key holds a JSON value of another type than the reader needs.
class WrongTypeError : public Error {
  public:
    WrongTypeError(std::string key_name, const std::string& detail);
    std::string key;
};

class VersionNotFound : public InvalidValueError {
  public:
    explicit VersionNotFound(std::string version_id);
    std::string version;
    std::string msg;
};

class UnsupportedVersion : public InvalidValueError {
  public:
    explicit UnsupportedVersion(std::string version_id);
    std::string version;
    std::string msg;
};

// An external program ended with a failure status. `stdout_bytes`/`stderr_bytes` hold its raw,
// undecoded output. Its text names the command, so the player sees what failed.
class ExternalProgramError : public Error {
  public:
    ExternalProgramError(std::vector<std::string> command_line, std::string stdout_data,
                         std::string stderr_data);
    std::vector<std::string> command;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

// Raised without a text by the sign-in refresh.
class InvalidRefreshToken : public InvalidValueError {
  public:
    using InvalidValueError::InvalidValueError;
};

class InvalidVanillaLauncherProfile : public InvalidValueError {
  public:
    explicit InvalidVanillaLauncherProfile(VanillaLauncherProfile invalid_profile);
    VanillaLauncherProfile profile;
};

// Base of the path and checksum errors; `code` names the concrete kind.
class SecurityError : public Error {
  public:
    SecurityError(std::string error_code, std::string error_message);
    std::string code;
    std::string message;
};

class FileOutsideMinecraftDirectory : public SecurityError {
  public:
    FileOutsideMinecraftDirectory(std::string target_path, std::string game_directory);
    std::string path;
    std::string minecraft_directory;
};

// The text contains "Checksum": the launch pipeline goes on after such a failure.
class InvalidChecksum : public SecurityError {
  public:
    InvalidChecksum(std::string address, std::string target_path, std::string expected,
                    std::string actual);
    std::string url;
    std::string path;
    std::string expected_checksum;
    std::string actual_checksum;
};

// A downloaded installer program that may not run: its repository publishes no checksum for it,
// it could not be fetched, or it differs from the published checksum. `url` is the installer's
// address; the text names it and the reason.
class InstallerNotVerified : public SecurityError {
  public:
    InstallerNotVerified(std::string installer_url, std::string why);
    std::string url;
    std::string reason;
};

class AzureAppNotPermitted : public Error {
  public:
    AzureAppNotPermitted();
};

class PlatformNotSupported : public Error {
  public:
    PlatformNotSupported();
};

class AccountNotOwnMinecraft : public Error {
  public:
    AccountNotOwnMinecraft();
};

}  // namespace rarurarez_idoredur_uri
