#pragma once
// Shared by the library's tests: a made-up machine and installed version documents.

#include <filesystem>
#include <string>

#include "platform/os.hpp"
#include "test_paths.hpp"

namespace library_test {

// An x86 machine (64-bit unless told otherwise) running `system`: Windows 10.0, or a Linux
// kernel release where the system reports one.
inline platform::OsFacts facts(const std::string& system, bool is_64bit = true) {
    platform::OsFacts f;
    f.system = system;
    f.is_64bit = is_64bit;
    f.machine = is_64bit ? "x86_64" : "i686";
    f.release = "6.1.0-18-amd64";
    f.windows_major = 10;
    f.windows_minor = 0;
    return f;
}

// versions/<id>/<id>.json under the game directory, holding `text`.
inline void install_document(const std::filesystem::path& game, const std::string& id,
                             const std::string& text) {
    test_support::write_text(game / "versions" / id / (id + ".json"), text);
}

}  // namespace library_test
