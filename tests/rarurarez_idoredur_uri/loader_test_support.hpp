#pragma once
// Shared by the Fabric and Quilt tests: the loaders' services on the loopback vendor mirror
// (metadata lists, Maven metadata, the installer jar and its checksum files) and the control of
// the fake installer program (tests/java/FakeInstaller.java).

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/vendor_mirror.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "rarurarez_idoredur_uri/warnings.hpp"
#include "support/digest.hpp"
#include "support/text.hpp"
#include "test_paths.hpp"

namespace loader_test {

namespace fs = std::filesystem;

// Where each loader's services live on the mirror, and what they serve.
struct LoaderSite {
    std::string meta;       // metadata service base path
    std::string lists;      // list folder under it ("/v2/versions")
    std::string maven;      // Maven repository base path
    std::string installer;  // the installer's folder in the repository
    std::string name;       // "fabric"
    std::string installer_version;
    std::string loader_list;  // fixture file of the real loader list

    std::string game_list_path() const { return meta + lists + "/game"; }
    std::string loader_list_path() const { return meta + lists + "/loader"; }
    std::string metadata_path() const { return maven + installer + "/maven-metadata.xml"; }
    std::string jar_path() const {
        return maven + installer + "/" + installer_version + "/" + name + "-installer-" +
               installer_version + ".jar";
    }
};

inline const LoaderSite kFabricSite{"/fabric-meta",
                                    "/v2/versions",
                                    "/fabric-maven",
                                    "/net/fabricmc/fabric-installer",
                                    "fabric",
                                    "1.0.1",
                                    "loaders/fabric-meta-v2-loader-list.json"};
inline const LoaderSite kQuiltSite{"/quilt-meta",
                                   "/v3/versions",
                                   "/quilt-maven",
                                   "/repository/release/org/quiltmc/quilt-installer",
                                   "quilt",
                                   "0.9.2",
                                   "loaders/quilt-meta-v3-loader-list.json"};

// The game list both services publish here (their lists name every game version this way).
inline const std::string kGameList = R"([
    {"version": "1.21.1", "stable": true},
    {"version": "24w33a", "stable": false},
    {"version": "1.20.1", "stable": true}
])";

inline std::string maven_metadata(const std::string& artifact, const std::string& latest) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>\n  "
           "<groupId>org.example</groupId>\n"
           "  <artifactId>" +
           artifact + "</artifactId>\n  <versioning>\n    <latest>" + latest +
           "</latest>\n    <release>" + latest +
           "</release>\n    <versions>\n"
           "      <version>0.0.1</version>\n      <version>" +
           latest +
           "</version>\n    </versions>\n    <lastUpdated>20240101000000</lastUpdated>\n"
           "  </versioning>\n</metadata>\n";
}

inline std::string sha512_hex(std::string_view bytes) {
    support::Sha512 digest;
    digest.update(bytes);
    return digest.hex_digest();
}

// Puts the artifact on the mirror with the three checksum files a Maven repository publishes
// beside it (the .sha1 in the "<digest>  <file name>" form some repositories write).
inline void put_artifact(fakes::VendorMirror& mirror, const std::string& path,
                         const std::string& bytes) {
    mirror.put(path, bytes);
    mirror.put(path + ".sha512", sha512_hex(bytes));
    mirror.put(path + ".sha256", support::sha256_hex(bytes));
    mirror.put(path + ".sha1",
               support::sha1_hex(bytes) + "  " + fs::path(path).filename().string() + "\n");
}

// Serves both loaders' services on `mirror`: the game list, the real loader lists, the Maven
// metadata and the jar with all three checksum files.
inline void serve_loader_sites(fakes::VendorMirror& mirror, const std::string& jar) {
    for (const LoaderSite* site : {&kFabricSite, &kQuiltSite}) {
        mirror.put(site->game_list_path(), kGameList);
        mirror.put(site->loader_list_path(),
                   test_support::read_text(test_support::fixture(site->loader_list)));
        mirror.put(site->metadata_path(),
                   maven_metadata(site->name + "-installer", site->installer_version));
        put_artifact(mirror, site->jar_path(), jar);
    }
}

// The library's settings with every loader address on the mirror.
inline rarurarez_idoredur_uri::ServiceSettings loader_settings(const fakes::VendorMirror& mirror) {
    rarurarez_idoredur_uri::ServiceSettings settings = mirror.settings();
    settings.fabric_meta = mirror.url(kFabricSite.meta);
    settings.fabric_maven = mirror.url(kFabricSite.maven);
    settings.quilt_meta = mirror.url(kQuiltSite.meta);
    settings.quilt_maven = mirror.url(kQuiltSite.maven);
    return settings;
}

// The fake installer's bytes (empty when the tests were built without a JDK).
inline std::string fake_installer_jar() {
#ifdef VARDEEN_FAKE_INSTALLER_JAR
    return test_support::read_text(VARDEEN_FAKE_INSTALLER_JAR);
#else
    return {};
#endif
}

inline std::string java_executable() {
#ifdef VARDEEN_JAVA_EXECUTABLE
    return VARDEEN_JAVA_EXECUTABLE;
#else
    return "java";
#endif
}

// Tells the fake installer (through FAKE_INSTALLER_CONTROL) how to end and what to write, and
// reads back what it recorded.
class FakeInstaller {
  public:
    explicit FakeInstaller(int exit_status = 0, const std::string& libraries = "[]")
        : env_("FAKE_INSTALLER_CONTROL", (dir_ / "control.properties").string()) {
        // Properties escapes: a backslash stays a backslash only when doubled.
        std::string escaped;
        for (const char c : libraries) {
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        test_support::write_text(dir_ / "control.properties",
                                 "record=" + (dir_ / "record.txt").string() + "\nexit=" +
                                     std::to_string(exit_status) + "\nlibraries=" + escaped + "\n");
    }

    // The working folder, then each argument; none when it never ran.
    std::optional<std::vector<std::string>> record() const {
        const fs::path file = dir_ / "record.txt";
        if (!fs::exists(file)) {
            return std::nullopt;
        }
        std::vector<std::string> lines;
        const std::string text = test_support::read_text(file);
        for (const std::string_view line : support::split_lines(text)) {
            lines.emplace_back(line);
        }
        return lines;
    }

  private:
    test_support::TempDir dir_;
    test_support::ScopedEnv env_;
};

// Counts the deprecation warnings issued while it lives.
class WarningCount {
  public:
    WarningCount()
        : previous_(rarurarez_idoredur_uri::set_warning_handler(
              [this](const rarurarez_idoredur_uri::Warning& warning) {
                  EXPECT_EQ(warning.category, rarurarez_idoredur_uri::WarningCategory::Deprecation);
                  EXPECT_EQ(warning.message,
                            "This module is deprecated and has been replaced by mod_loader");
                  ++count_;
              })) {}
    ~WarningCount() { rarurarez_idoredur_uri::set_warning_handler(previous_); }
    WarningCount(const WarningCount&) = delete;
    WarningCount& operator=(const WarningCount&) = delete;

    // The warnings since the last take.
    int take() { return std::exchange(count_, 0); }

  private:
    int count_ = 0;
    rarurarez_idoredur_uri::WarningHandler previous_;
};

// Every entry of the folder whose name begins with `prefix`.
inline std::vector<std::string> entries_starting_with(const fs::path& folder,
                                                      const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

}  // namespace loader_test
