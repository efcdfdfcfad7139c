// The records over the real documents in the shared fixtures, and the edge cases of reading.

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/internal_types/forge_types.hpp"
#include "rarurarez_idoredur_uri/internal_types/install_types.hpp"
#include "rarurarez_idoredur_uri/internal_types/mrpack_types.hpp"
#include "rarurarez_idoredur_uri/internal_types/runtime_types.hpp"
#include "rarurarez_idoredur_uri/internal_types/shared_types.hpp"
#include "rarurarez_idoredur_uri/internal_types/vanilla_launcher_types.hpp"
#include "rarurarez_idoredur_uri/types.hpp"
#include "test_paths.hpp"

namespace rarurarez_idoredur_uri {
namespace {

// Reads a fixture by its path under the fixtures root and parses it. A missing file or bad JSON
// throws and fails the calling test.
Json load(const std::string& relative) {
    return Json::parse(test_support::read_text(test_support::fixture(relative)));
}

// Reads every key that an installer or the command builder takes from a library entry.
void read_library(const ClientJsonLibrary& library) {
    // An ASSERT inside a void helper returns only from this helper, so the caller's loop goes on
    // with the next library.
    ASSERT_TRUE(library.name().has_value());
    EXPECT_FALSE(library.name()->empty());
    if (const auto rules = library.rules()) {
        for (const auto& rule : *rules) {
            // A rule's action must be exactly one of the two texts.
            EXPECT_TRUE(rule.action() == "allow" || rule.action() == "disallow");
            for (const auto& [key, value] : rule.os().entries()) {
                EXPECT_FALSE(key.empty());
            }
        }
    }
    const auto downloads = library.downloads();
    // Libraries that have no downloads section, only a name, end the check here.
    if (!downloads) {
        return;
    }
    if (const auto artifact = downloads->artifact()) {
        // 40 characters is the length of a hex-encoded SHA-1 digest.
        EXPECT_EQ(artifact->sha1().size(), 40u);
        EXPECT_GE(artifact->size(), 0);
        // These results are thrown away, but the calls still run the accessors. A missing or
        // wrong-typed key would throw and fail the test.
        artifact->url();
        artifact->path();
    }
    if (const auto classifiers = downloads->classifiers()) {
        for (const auto& [classifier, file] : classifiers->entries()) {
            EXPECT_EQ(file.sha1().size(), 40u) << classifier;
            file.path();
        }
    }
}

// Expected values for one fixture. has_arguments means the document uses the arguments object;
// otherwise it uses the single minecraftArguments text.
struct VersionDocumentCase {
    std::string file;
    std::string id;
    std::size_t libraries;
    std::size_t with_natives;
    bool has_arguments;
};

TEST(RecordsTest, ReadsEveryVersionDocument) {
    const std::vector<VersionDocumentCase> cases = {
        {"vendor/26.2.json", "26.2", 131, 0, true},
        {"vendor/1.21.11.json", "1.21.11", 107, 0, true},
        {"vendor/1.21.1.json", "1.21.1", 97, 0, true},
        {"vendor/1.20.1.json", "1.20.1", 88, 0, true},
        {"vendor/1.12.2.json", "1.12.2", 39, 5, false},
        {"vendor/1.8.9.json", "1.8.9", 37, 5, false},
        {"vendor/1.6.4.json", "1.6.4", 21, 3, false},
        {"peer-testdata/prism-MojangVersionFormat/1.9.json", "1.9", 33, 3, false},
        {"loaders/forge-1.20.1-47.4.23.version.json", "1.20.1-forge-47.4.23", 29, 0, true},
        {"loaders/forge-1.12.2-14.23.5.2860.version.json", "1.12.2-forge-14.23.5.2860", 22, 0,
         false},
        {"loaders/neoforge-21.1.248.version.json", "neoforge-21.1.248", 47, 0, true},
        {"loaders/fabric-loader-0.16.9-1.21.1.profile.json", "fabric-loader-0.16.9-1.21.1", 8, 0,
         true},
        {"loaders/quilt-loader-0.17.0-beta.2-1.19.profile.json", "quilt-loader-0.17.0-beta.2-1.19",
         12, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ClientJson doc(load(c.file));
        EXPECT_EQ(doc.id(), c.id);
        EXPECT_TRUE(doc.mainClass().has_value());
        EXPECT_TRUE(doc.type().has_value());
        // value() throws if releaseTime is absent, so the document must carry one and it must
        // parse as a DateTime.
        EXPECT_TRUE(DateTime::try_parse(doc.releaseTime().value()).has_value());
        const auto libraries = doc.libraries().value();
        ASSERT_EQ(libraries.size(), c.libraries);
        std::size_t with_natives = 0;
        for (const auto& library : libraries) {
            read_library(library);
            // The bool adds as 0 or 1, counting libraries that have a natives map.
            with_natives += library.natives().has_value();
        }
        EXPECT_EQ(with_natives, c.with_natives);
        EXPECT_EQ(doc.arguments().has_value(), c.has_arguments);
        // Exactly one of the two argument forms is present in each document.
        EXPECT_EQ(doc.minecraftArguments().has_value(), !c.has_arguments);
        if (doc.inheritsFrom()) {
            continue;  // the parent provides the rest
        }
        EXPECT_EQ(doc.assetIndex()->sha1().size(), 40u);
        EXPECT_FALSE(doc.assets()->empty());
        EXPECT_EQ(doc.downloads()->at("client").sha1().size(), 40u);
    }
}

TEST(RecordsTest, VersionDocumentDetails) {
    const ClientJson doc(load("vendor/1.21.1.json"));
    // Checks single values read from one known document, including the nested logging entry and
    // file id.
    EXPECT_EQ(doc.javaVersion()->component(), "java-runtime-delta");
    EXPECT_EQ(doc.javaVersion()->majorVersion(), 21);
    EXPECT_EQ(doc.assetIndex()->totalSize(), 812662958);
    EXPECT_EQ(doc.assets(), "17");
    const auto logging = doc.logging()->at("client");
    EXPECT_EQ(logging.argument(), "-Dlog4j.configurationFile=${path}");
    EXPECT_EQ(logging.file().id(), "client-1.12.xml");
    EXPECT_FALSE(doc.inheritsFrom().has_value());

    // Plain texts and conditional entries stay mixed in document order; a value is one text
    // or a list.
    const auto game = doc.arguments()->game().value();
    // The game list holds 28 entries mixing plain texts and rule objects; the first entry is a
    // plain text.
    ASSERT_EQ(game.size(), 28u);
    EXPECT_EQ(std::get<std::string>(game[0]), "--username");
    std::vector<std::vector<std::string>> values;
    for (const auto& entry : game) {
        // get_if returns null for plain texts, so only conditional entries are collected: six of
        // the 28.
        if (const auto* rule = std::get_if<ClientJsonArgumentRule>(&entry)) {
            // value() returns a list in both shapes, so a single text such as "--demo" comes back
            // as a one-element list.
            values.push_back(rule->value().value());
        }
    }
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values[0], std::vector<std::string>{"--demo"});
    EXPECT_EQ(values[1], (std::vector<std::string>{"--width", "${resolution_width}", "--height",
                                                   "${resolution_height}"}));
    const auto jvm = doc.arguments()->jvm().value();
    // std::get throws bad_variant_access if the first jvm entry is a plain text, so this also
    // checks that it is a rule.
    const auto& first_rule = std::get<ClientJsonArgumentRule>(jvm[0]);
    EXPECT_EQ(first_rule.rules()->at(0).os().at("name"), "osx");
    EXPECT_FALSE(first_rule.compatibilityRules().has_value());
}

TEST(RecordsTest, OldNativesLayout) {
    const ClientJson doc(load("vendor/1.12.2.json"));
    const auto libraries = doc.libraries().value();
    const auto platform = std::find_if(libraries.begin(), libraries.end(), [](const auto& l) {
        return l.name() == "org.lwjgl.lwjgl:lwjgl-platform:2.9.4-nightly-20150209";
    });
    ASSERT_NE(platform, libraries.end());
    // In this older layout, natives maps an OS name to a classifier name, which is then looked up
    // in downloads.classifiers.
    EXPECT_EQ(platform->natives()->at("windows"), "natives-windows");
    EXPECT_EQ(platform->extract()->at("exclude"), std::vector<std::string>{"META-INF/"});
    EXPECT_EQ(platform->downloads()->classifiers()->keys(),
              (std::vector<std::string>{"natives-linux", "natives-osx", "natives-windows"}));

    // A classifier under a name of its own ("natives-windows-64"), reached by that name.
    const ClientJsonLibrary arch(
        load("peer-testdata/prism-MojangVersionFormat/lib-native-arch.json"));
    // The ${arch} placeholder is returned unexpanded. The classifier is only found by its full
    // name, so callers must substitute before looking it up.
    EXPECT_EQ(arch.natives()->at("windows"), "natives-windows-${arch}");
    const auto classifier = arch.downloads()->classifiers()->find("natives-windows-64");
    ASSERT_TRUE(classifier.has_value());
    EXPECT_FALSE(classifier->url().empty());
}

TEST(RecordsTest, RuleEdgeCases) {
    // A rule without os or features gives empty maps rather than absent values or an error.
    const ClientJsonRule bare(Json{{"action", "allow"}});
    EXPECT_TRUE(bare.os().empty());
    EXPECT_TRUE(bare.features().empty());

    const ClientJsonRule rule(Json::parse(
        R"({"action":"disallow","os":{"name":"windows","version":"^10\\."},
            "features":{"is_demo_user":false}})"));
    EXPECT_EQ(rule.os().keys(), (std::vector<std::string>{"name", "version"}));
    // The version pattern keeps its backslash as written in the document.
    EXPECT_EQ(rule.os().at("version"), "^10\\.");
    EXPECT_EQ(rule.features().keys(), std::vector<std::string>{"is_demo_user"});

    // Building a record from an empty object succeeds; the missing action throws only when it is
    // read.
    EXPECT_THROW(ClientJsonRule(Json::object()).action(), MissingKeyError);
}

TEST(RecordsTest, VersionManifest) {
    const VersionListManifestJson manifest(load("vendor/version_manifest_v2.json"));
    EXPECT_EQ(manifest.latest().release(), "26.2");
    EXPECT_EQ(manifest.latest().snapshot(), "26.3-snapshot-9");
    const auto versions = manifest.versions();
    // The manifest lists 907 versions. Each must have a 40-character sha1 and a parsable
    // releaseTime, and the remaining accessors must not throw.
    ASSERT_EQ(versions.size(), 907u);
    for (const auto& v : versions) {
        ASSERT_EQ(v.sha1().size(), 40u) << v.id();
        ASSERT_TRUE(DateTime::try_parse(v.releaseTime()).has_value()) << v.releaseTime();
        v.complianceLevel();
        v.url();
        v.type();
        v.time();
    }
    // The first version listed is the latest snapshot, so versions() keeps document order.
    EXPECT_EQ(versions.front().id(), "26.3-snapshot-9");
}

TEST(RecordsTest, AssetIndexes) {
    struct Case {
        std::string file;
        std::size_t objects;
        std::size_t distinct;
    };
    // A distinct value of 0 means the unique-hash count is not checked. For the legacy index, 1120
    // names map to only 596 hashes, so several names share one object.
    const std::vector<Case> cases = {
        {"vendor/assets-indexes/17.json", 3905, 0},
        {"vendor/assets-indexes/1.12.json", 1305, 0},
        {"vendor/assets-indexes/legacy.reindented.json", 1120, 596},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const AssetsJson index(load(c.file));
        const auto objects = index.objects().entries();
        ASSERT_EQ(objects.size(), c.objects);
        // A set keeps one copy of each hash, so its size is the number of distinct objects.
        std::set<std::string> hashes;
        for (const auto& [name, object] : objects) {
            ASSERT_EQ(object.hash().size(), 40u) << name;
            object.size();
            hashes.insert(object.hash());
        }
        if (c.distinct != 0) {
            EXPECT_EQ(hashes.size(), c.distinct);
        }
    }
    // Keys beyond `objects` travel along.
    EXPECT_EQ(AssetsJson(load("vendor/assets-indexes/legacy.reindented.json")).json()["virtual"],
              true);
    // An empty objects map gives an empty result, not an error.
    EXPECT_TRUE(AssetsJson(Json{{"objects", Json::object()}}).objects().empty());
}

TEST(RecordsTest, RuntimeListAndManifest) {
    const RuntimeListJson list(load("vendor/java-runtime-all.json"));
    EXPECT_EQ(list.keys(),
              (std::vector<std::string>{"gamecore", "linux", "linux-i386", "mac-os", "mac-os-arm64",
                                        "windows-arm64", "windows-x64", "windows-x86"}));
    // The list maps platform, then component, to a list of runtime entries; windows-x64 has
    // exactly one java-runtime-delta entry.
    const auto delta = list.at("windows-x64").at("java-runtime-delta");
    ASSERT_EQ(delta.size(), 1u);
    EXPECT_EQ(delta[0].version().at("name"), "21.0.7");
    EXPECT_EQ(delta[0].version().at("released"), "2025-05-19T08:34:42+00:00");  // kept as text
    EXPECT_EQ(delta[0].manifest().size(), 148529);
    EXPECT_EQ(delta[0].availability().at("group"), 312);
    // A component may map to an empty list, and find() on an unknown component gives an empty
    // optional instead of throwing.
    EXPECT_TRUE(list.at("gamecore").at("java-runtime-delta").empty());
    EXPECT_FALSE(list.at("windows-x86").find("java-runtime-omega").has_value());

    const PlatformManifestJson manifest(
        load("vendor/java-runtime/jre-legacy-linux-8u202-manifest.prism-testdata.json"));
    std::size_t files = 0, directories = 0, links = 0, lzma = 0, executables = 0;
    // Any entry type other than "file" or "directory" is counted as a link and must carry a
    // non-empty target.
    for (const auto& [path, entry] : manifest.files().entries()) {
        const auto type = entry.type().value();
        if (type == "file") {
            ++files;
            const auto downloads = entry.downloads().value();
            EXPECT_EQ(downloads.at("raw").sha1().size(), 40u) << path;
            // has_value() and value_or(false) add 0 or 1. Optional compressed downloads and
            // executable flags are counted only where present.
            lzma += downloads.find("lzma").has_value();
            executables += entry.executable().value_or(false);
        } else if (type == "directory") {
            ++directories;
            EXPECT_FALSE(entry.downloads().has_value());
        } else {
            ++links;
            EXPECT_FALSE(entry.target().value().empty());
        }
    }
    EXPECT_EQ(files, 300u);
    EXPECT_EQ(directories, 88u);
    EXPECT_EQ(links, 3u);
    EXPECT_EQ(lzma, 210u);
    EXPECT_EQ(executables, 79u);
    // A link's relative target is returned exactly as written, without resolving it against the
    // entry's path.
    EXPECT_EQ(manifest.files().at("lib/amd64/server/libjsig.so").target(), "../libjsig.so");
}

TEST(RecordsTest, LoaderLists) {
    const auto fabric = load("loaders/fabric-meta-v2-loader-list.json");
    ASSERT_EQ(fabric.size(), 251u);
    // The loader list is a plain JSON array; each item is wrapped in a FabricLoader. maven must
    // equal the fixed prefix followed by the version.
    for (const auto& item : fabric) {
        const FabricLoader loader(item);
        EXPECT_EQ(loader.maven(), "net.fabricmc:fabric-loader:" + loader.version());
        loader.stable();
        loader.build();
        loader.separator();
    }
    const auto quilt = load("loaders/quilt-meta-v3-loader-list.json");
    ASSERT_EQ(quilt.size(), 300u);
    const QuiltLoader first(quilt[0]);
    EXPECT_EQ(first.version(), "0.30.1-beta.3");
    // contains() looks at the raw keys: this entry lacks "stable" but keeps the undeclared
    // "hashes".
    EXPECT_FALSE(first.contains("stable"));
    EXPECT_TRUE(first.contains("hashes"));  // undeclared keys stay
}

TEST(RecordsTest, InstallProfiles) {
    struct Case {
        std::string file;
        std::string version;
        std::string minecraft;
        std::size_t libraries;
        std::size_t processors;
        std::size_t client_processors;
        std::size_t data;
    };
    // Expected counts per install profile. The 1.12.2 profile has no processors or data, so it
    // checks that empty lists are read without error.
    const std::vector<Case> cases = {
        {"loaders/forge-1.20.1-47.4.23.install_profile.json", "1.20.1-forge-47.4.23", "1.20.1", 36,
         10, 6, 13},
        {"loaders/forge-1.12.2-14.23.5.2860.install_profile.json", "1.12.2-forge-14.23.5.2860",
         "1.12.2", 2, 0, 0, 0},
        {"loaders/neoforge-21.1.248.install_profile.json", "neoforge-21.1.248", "1.21.1", 70, 10, 6,
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ForgeInstallProfile profile(load(c.file));
        EXPECT_EQ(profile.version_id(), c.version);
        EXPECT_EQ(profile.minecraft_version(), c.minecraft);
        const auto libraries = profile.libraries().value();
        ASSERT_EQ(libraries.size(), c.libraries);
        for (const auto& library : libraries) {
            read_library(library);
        }
        const auto processors = profile.processors().value();
        ASSERT_EQ(processors.size(), c.processors);
        std::size_t for_client = 0;
        for (const auto& processor : processors) {
            EXPECT_FALSE(processor.jar().value().empty());
            EXPECT_FALSE(processor.args().value().empty());
            // is_for_client() adds 0 or 1; of 10 processors, 6 run for the client.
            for_client += processor.is_for_client();
        }
        EXPECT_EQ(for_client, c.client_processors);
        const auto data = profile.data().value();
        ASSERT_EQ(data.size(), c.data);
        for (const auto& [name, sides] : data.entries()) {
            // The result is thrown away; this checks that every data entry can be read for its
            // client side.
            sides.at("client");
        }
    }
    const ForgeInstallProfile forge(load(cases[0].file));
    EXPECT_EQ(forge.data()->at("MAPPINGS").at("client"),
              "[de.oceanlabs.mcp:mcp_config:1.20.1-20230612.114412:mappings@txt]");
}

TEST(RecordsTest, InstallProfileLayouts) {
    // Older layout: only `install` and `versionInfo`.
    const ForgeInstallProfile old(Json::parse(R"({
        "install": {"profileName": "Forge", "version": "1.7.10-Forge10.13.4.1614",
                    "minecraft": "1.7.10", "filePath": "forge-universal.jar"},
        "versionInfo": {"id": "1.7.10-Forge10.13.4.1614", "inheritsFrom": "1.7.10",
                        "libraries": [{"name": "net.minecraftforge:forge:1.7.10"}]}})"));
    EXPECT_EQ(old.version_id(), "1.7.10-Forge10.13.4.1614");
    EXPECT_EQ(old.minecraft_version(), "1.7.10");
    EXPECT_EQ(old.versionInfo()->inheritsFrom(), "1.7.10");
    EXPECT_FALSE(old.processors().has_value());

    // The top-level key wins over the install section's.
    const ForgeInstallProfile both(
        Json::parse(R"({"minecraft": "1.20.1", "install": {"minecraft": "1.7.10"}})"));
    EXPECT_EQ(both.minecraft_version(), "1.20.1");
    // Neither level has a version key here, so version_id is empty.
    EXPECT_FALSE(both.version_id().has_value());

    // A processor with no sides counts as running on the client; one that lists only "server" does
    // not.
    EXPECT_TRUE(ForgeInstallProcessor(Json::parse(R"({"jar": "a:b:1"})")).is_for_client());
    EXPECT_FALSE(ForgeInstallProcessor(Json::parse(R"({"sides": ["server"]})")).is_for_client());
}

TEST(RecordsTest, ModpackIndex) {
    const MrpackIndex index(load("modpack/128mbpack/modrinth.index.json"));
    EXPECT_EQ(index.formatVersion(), 1);
    EXPECT_EQ(index.name(), "The 128MB Pack");
    EXPECT_EQ(index.versionId(), "0.0.1a");
    EXPECT_FALSE(index.summary().has_value());
    EXPECT_EQ(index.dependencies()->minecraft(), "1.20.2");
    EXPECT_EQ(index.dependencies()->fabric_loader(), "0.14.24");
    EXPECT_FALSE(index.dependencies()->quilt_loader().has_value());
    const auto files = index.files().value();
    ASSERT_EQ(files.size(), 8u);
    for (const auto& file : files) {
        // rfind with start position 0 can match only at the beginning, so this is a starts-with
        // test for "mods/".
        EXPECT_EQ(file.path()->rfind("mods/", 0), 0u);
        EXPECT_EQ(file.hashes()->sha1().size(), 40u);
        EXPECT_EQ(file.env()->client(), "required");
        EXPECT_EQ(file.downloads()->size(), 1u);
        EXPECT_GT(file.fileSize().value(), 0);
    }
    EXPECT_EQ(files[2].env()->server(), "unsupported");

    // Several addresses keep their order; an entry without `env`, and an env text outside the
    // three, read without error.
    const MrpackFile file(Json::parse(
        R"({"path": "mods/a.jar", "downloads": ["https://one/a.jar", "https://two/a.jar"]})"));
    EXPECT_EQ(file.downloads(),
              (std::vector<std::string>{"https://one/a.jar", "https://two/a.jar"}));
    EXPECT_FALSE(file.env().has_value());
    // Env texts are passed through without checking them against a fixed set.
    EXPECT_EQ(MrpackFileEnv(Json{{"client", "maybe"}}).client(), "maybe");
    // The hyphenated key "quilt-loader" is read through quilt_loader().
    EXPECT_EQ(MrpackDependencies(Json{{"quilt-loader", "0.20.0"}}).quilt_loader(), "0.20.0");
}

TEST(RecordsTest, LauncherProfileFiles) {
    const VanillaLauncherProfilesJson current(
        load("launcher-profiles/launcher_profiles.v3.somebody16.json"));
    EXPECT_EQ(current.version(), 3);
    EXPECT_TRUE(current.json().contains("settings"));
    const auto profiles = current.profiles().entries();
    ASSERT_EQ(profiles.size(), 1u);
    // entries() yields pairs of the profile's key and its record.
    EXPECT_EQ(profiles[0].first, "Some Hunters");
    const auto& profile = profiles[0].second;
    EXPECT_TRUE(profile.gameDir().has_value());
    EXPECT_TRUE(profile.icon().has_value());
    EXPECT_TRUE(profile.javaArgs().has_value());
    EXPECT_TRUE(profile.lastVersionId().has_value());
    EXPECT_FALSE(profile.resolution().has_value());

    // The old format has profiles without `type` and no `version`: it fails only when read.
    const VanillaLauncherProfilesJson legacy(
        load("launcher-profiles/launcher_profiles.legacy.selsiusrc28.json"));
    // at() takes the profile's key in the profiles map; in this file the key equals the profile's
    // name.
    const auto old = legacy.profiles().at("(Default)");
    EXPECT_FALSE(old.type().has_value());
    EXPECT_EQ(old.name(), "(Default)");
    // The legacy file builds without error; only reading the absent version throws.
    EXPECT_THROW(legacy.version(), MissingKeyError);

    const VanillaLauncherProfilesJsonProfile latest(
        Json{{"type", "latest-release"},
             {"lastVersionId", "latest-release"},
             {"javaArgs", "-Xmx2G  -XX:+UseG1GC"},
             {"resolution", {{"height", 720}, {"width", 1280}}}});
    EXPECT_FALSE(latest.name().has_value());
    // The double space between the arguments is kept exactly as stored.
    EXPECT_EQ(latest.javaArgs(), "-Xmx2G  -XX:+UseG1GC");
    EXPECT_EQ(latest.resolution()->width(), 1280);
}

TEST(RecordsTest, RoundTripKeepsUnknownKeysAndOrder) {
    const std::string text =
        test_support::read_text(test_support::fixture("loaders/forge-1.20.1-47.4.23.version.json"));
    // Edits go through mutable json(); the test then writes the document out and reads it back.
    ClientJson doc(Json::parse(text));
    // A writer adds through json(); nothing that was read is lost or reordered.
    doc.json()["zz_extra"] = {{"kept", true}};
    auto libraries = doc.libraries().value();
    libraries[0].json()["unlisted"] = 1;
    // The edited library's JSON is written back into the document's array at the same index.
    doc.json()["libraries"][0] = libraries[0].json();

    // dump(4) followed by parse stands in for saving the file and loading it again.
    const Json written = Json::parse(doc.json().dump(4));
    Json expected = Json::parse(text);
    expected["zz_extra"] = {{"kept", true}};
    expected["libraries"][0]["unlisted"] = 1;
    EXPECT_EQ(written.dump(), expected.dump());  // dump compares key order too
    // The fixture's first key stays first after the round trip.
    EXPECT_EQ(written.begin().key(), "_comment_");
    // The added key is appended, so it is the library object's last value.
    EXPECT_EQ(ClientJson(written).libraries()->at(0).json().back(), 1);
}

TEST(RecordsTest, MissingAndWrongKeysFailWhereRead) {
    // For an empty document, optional accessors give empty values instead of throwing.
    const ClientJson empty(Json::object());
    EXPECT_FALSE(empty.id().has_value());
    EXPECT_FALSE(empty.libraries().has_value());

    const ClientJsonAssetIndex index(Json{{"id", "17"}, {"size", "big"}});
    try {
        index.sha1();
        FAIL();
    } catch (const MissingKeyError& e) {
        // The error names the missing key in its key field and in its what() message.
        EXPECT_EQ(e.key, "sha1");
        EXPECT_NE(std::string(e.what()).find("sha1"), std::string::npos);
    }
    try {
        index.size();
        FAIL();
    } catch (const WrongTypeError& e) {
        // A string where a number is expected raises WrongTypeError, naming the key.
        EXPECT_EQ(e.key, "size");
    }
    // A library entry that is not an object fails when read, not when made.
    const ClientJsonLibrary odd(Json("org.example:lib:1"));
    EXPECT_THROW(odd.name(), WrongTypeError);
    // game given as a text instead of a list fails when read.
    EXPECT_THROW(ClientJsonArguments(Json{{"game", "x"}}).game(), WrongTypeError);
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
