#pragma once
// The game library's public records: launch options, progress callbacks and the records that
// its public operations accept or hand back. Callers need not use this unit directly.
//
// Records that mirror a document or that a caller fills key by key are JSON views (record.hpp):
// absent keys stay absent, unknown keys survive. Records the library builds itself from typed
// values (version lists, Java installations, runtime facts, modpack information) are plain
// structures. The nested entries of the news feeds are named without a leading underscore.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rarurarez_idoredur_uri/internal_types/record.hpp"

namespace rarurarez_idoredur_uri {

// ---- Dates ----------------------------------------------------------------------------------

// A point in time as an ISO 8601 text gives it: the wall-clock date and time as written and, when
// the text carries one, its offset from UTC.
struct DateTime {
    std::chrono::local_time<std::chrono::microseconds> local{};
    std::optional<std::chrono::minutes> offset;  // nullopt: a local time without zone

    // Accepts YYYY-MM-DD, optionally followed by "T" (or a blank) and hh:mm, hh:mm:ss or
    // hh:mm:ss.f (1 to 9 fraction digits; kept to microseconds), optionally followed by "Z",
    // ±hh:mm, ±hhmm or ±hh. Throws InvalidValueError for anything else or an impossible date.
    static DateTime parse(std::string_view text);
    static std::optional<DateTime> try_parse(std::string_view text);

    // Unix time 0 and the present moment (to the microsecond) as local wall-clock times of this
    // machine, without an offset.
    static DateTime local_epoch();
    static DateTime local_now();

    // The instant, when the offset is known.
    std::optional<std::chrono::sys_time<std::chrono::microseconds>> utc() const;

    // ISO 8601: YYYY-MM-DDThh:mm:ss[.ffffff][±hh:mm]; the fraction only when not zero.
    std::string to_string() const;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A calendar date "YYYY-MM-DD" (nothing may follow). Throws InvalidValueError.
std::chrono::year_month_day parse_calendar_date(std::string_view text);

// ---- Launch options -------------------------------------------------------------------------

// Every key optional. Setters return *this so options can be built in one expression; the four
// quick-play setters take nullopt to store null, which readers treat as absent.
class MinecraftOptions : public Record {
  public:
    using Record::Record;

    std::optional<std::string> username() const { return get_optional<std::string>("username"); }
    std::optional<std::string> uuid() const { return get_optional<std::string>("uuid"); }
    std::optional<std::string> token() const { return get_optional<std::string>("token"); }
    std::optional<std::string> executablePath() const {
        return get_optional<std::string>("executablePath");
    }
    std::optional<std::string> defaultExecutablePath() const {
        return get_optional<std::string>("defaultExecutablePath");
    }
    std::optional<std::vector<std::string>> jvmArguments() const {
        return get_optional<std::vector<std::string>>("jvmArguments");
    }
    std::optional<std::string> launcherName() const {
        return get_optional<std::string>("launcherName");
    }
    std::optional<std::string> launcherVersion() const {
        return get_optional<std::string>("launcherVersion");
    }
    std::optional<std::string> gameDirectory() const {
        return get_optional<std::string>("gameDirectory");
    }
    std::optional<bool> demo() const { return get_optional<bool>("demo"); }
    std::optional<bool> customResolution() const { return get_optional<bool>("customResolution"); }
    std::optional<std::string> resolutionWidth() const {
        return get_optional<std::string>("resolutionWidth");
    }
    std::optional<std::string> resolutionHeight() const {
        return get_optional<std::string>("resolutionHeight");
    }
    std::optional<std::string> server() const { return get_optional<std::string>("server"); }
    std::optional<std::string> port() const { return get_optional<std::string>("port"); }
    std::optional<std::string> nativesDirectory() const {
        return get_optional<std::string>("nativesDirectory");
    }
    std::optional<bool> enableLoggingConfig() const {
        return get_optional<bool>("enableLoggingConfig");
    }
    std::optional<bool> disableMultiplayer() const {
        return get_optional<bool>("disableMultiplayer");
    }
    std::optional<bool> disableChat() const { return get_optional<bool>("disableChat"); }
    std::optional<std::string> quickPlayPath() const {
        return get_optional<std::string>("quickPlayPath");
    }
    std::optional<std::string> quickPlaySingleplayer() const {
        return get_optional<std::string>("quickPlaySingleplayer");
    }
    std::optional<std::string> quickPlayMultiplayer() const {
        return get_optional<std::string>("quickPlayMultiplayer");
    }
    std::optional<std::string> quickPlayRealms() const {
        return get_optional<std::string>("quickPlayRealms");
    }

    MinecraftOptions& set_username(std::string v) { return put("username", std::move(v)); }
    MinecraftOptions& set_uuid(std::string v) { return put("uuid", std::move(v)); }
    MinecraftOptions& set_token(std::string v) { return put("token", std::move(v)); }
    MinecraftOptions& set_executablePath(std::string v) {
        return put("executablePath", std::move(v));
    }
    MinecraftOptions& set_defaultExecutablePath(std::string v) {
        return put("defaultExecutablePath", std::move(v));
    }
    MinecraftOptions& set_jvmArguments(std::vector<std::string> v) {
        return put("jvmArguments", std::move(v));
    }
    MinecraftOptions& set_launcherName(std::string v) { return put("launcherName", std::move(v)); }
    MinecraftOptions& set_launcherVersion(std::string v) {
        return put("launcherVersion", std::move(v));
    }
    MinecraftOptions& set_gameDirectory(std::string v) {
        return put("gameDirectory", std::move(v));
    }
    MinecraftOptions& set_demo(bool v) { return put("demo", v); }
    MinecraftOptions& set_customResolution(bool v) { return put("customResolution", v); }
    MinecraftOptions& set_resolutionWidth(std::string v) {
        return put("resolutionWidth", std::move(v));
    }
    MinecraftOptions& set_resolutionHeight(std::string v) {
        return put("resolutionHeight", std::move(v));
    }
    MinecraftOptions& set_server(std::string v) { return put("server", std::move(v)); }
    MinecraftOptions& set_port(std::string v) { return put("port", std::move(v)); }
    MinecraftOptions& set_nativesDirectory(std::string v) {
        return put("nativesDirectory", std::move(v));
    }
    MinecraftOptions& set_enableLoggingConfig(bool v) { return put("enableLoggingConfig", v); }
    MinecraftOptions& set_disableMultiplayer(bool v) { return put("disableMultiplayer", v); }
    MinecraftOptions& set_disableChat(bool v) { return put("disableChat", v); }
    MinecraftOptions& set_quickPlayPath(std::optional<std::string> v) {
        set_or_null("quickPlayPath", v);
        return *this;
    }
    MinecraftOptions& set_quickPlaySingleplayer(std::optional<std::string> v) {
        set_or_null("quickPlaySingleplayer", v);
        return *this;
    }
    MinecraftOptions& set_quickPlayMultiplayer(std::optional<std::string> v) {
        set_or_null("quickPlayMultiplayer", v);
        return *this;
    }
    MinecraftOptions& set_quickPlayRealms(std::optional<std::string> v) {
        set_or_null("quickPlayRealms", v);
        return *this;
    }

  private:
    MinecraftOptions& put(std::string_view key, Json value) {
        set(key, std::move(value));
        return *this;
    }
};

// ---- Progress callbacks ---------------------------------------------------------------------

// Every entry optional. `setStatus` is called from the library's download threads, several at a
// time, so it must tolerate concurrent calls; `setProgress` and `setMax` come from the thread
// that called the installer. The report_* calls do nothing for an empty entry.
struct CallbackDict {
    std::function<void(const std::string&)> setStatus;
    std::function<void(int)> setProgress;
    std::function<void(int)> setMax;

    void report_status(const std::string& text) const {
        if (setStatus) {
            setStatus(text);
        }
    }
    void report_progress(int value) const {
        if (setProgress) {
            setProgress(value);
        }
    }
    void report_max(int value) const {
        if (setMax) {
            setMax(value);
        }
    }
};

// ---- Version lists --------------------------------------------------------------------------

// The `latest` object of the vendor's version manifest, as read.
class LatestMinecraftVersions : public Record {
  public:
    using Record::Record;
    std::string release() const { return get<std::string>("release"); }
    std::string snapshot() const { return get<std::string>("snapshot"); }
};

struct MinecraftVersionInfo {
    std::string id;
    std::string type;
    DateTime releaseTime;
    int complianceLevel = 0;

    friend bool operator==(const MinecraftVersionInfo&, const MinecraftVersionInfo&) = default;
};

// ---- Fabric and Quilt metadata (entries of the services' lists, as read) --------------------

// A game version as a loader's metadata service lists it.
class LoaderMinecraftVersion : public Record {
  public:
    using Record::Record;
    std::string version() const { return get<std::string>("version"); }
    bool stable() const { return get<bool>("stable"); }
};

using FabricMinecraftVersion = LoaderMinecraftVersion;
using QuiltMinecraftVersion = LoaderMinecraftVersion;

// A loader build as a loader's metadata service lists it; whatever else the service sends stays
// in json().
class LoaderBuild : public Record {
  public:
    using Record::Record;
    std::string separator() const { return get<std::string>("separator"); }
    int build() const { return get<int>("build"); }
    std::string maven() const { return get<std::string>("maven"); }
    std::string version() const { return get<std::string>("version"); }
};

// Quilt's list declares no `stable`.
using QuiltLoader = LoaderBuild;

class FabricLoader : public LoaderBuild {
  public:
    using LoaderBuild::LoaderBuild;
    bool stable() const { return get<bool>("stable"); }
};

// ---- Java installations and runtimes --------------------------------------------------------

struct JavaInformation {
    std::string path;
    std::string name;
    std::string version;
    std::string java_path;
    std::optional<std::string> javaw_path;  // only on Windows
    bool is_64bit = false;
    bool openjdk = false;

    friend bool operator==(const JavaInformation&, const JavaInformation&) = default;
};

struct JvmRuntimeInformation {
    std::string name;
    DateTime released;

    friend bool operator==(const JvmRuntimeInformation&, const JvmRuntimeInformation&) = default;
};

struct VersionRuntimeInformation {
    std::string name;
    int javaMajorVersion = 0;

    friend bool operator==(const VersionRuntimeInformation&,
                           const VersionRuntimeInformation&) = default;
};

// ---- Official-launcher profiles -------------------------------------------------------------

class VanillaLauncherProfileResolution : public Record {
  public:
    using Record::Record;
    VanillaLauncherProfileResolution(int height, int width)
        : Record(Json{{"height", height}, {"width", width}}) {}
    int height() const { return get<int>("height"); }
    int width() const { return get<int>("width"); }
};

// Every key optional; the setters taking std::optional store null for nullopt.
class VanillaLauncherProfile : public Record {
  public:
    using Record::Record;

    std::optional<std::string> name() const { return get_optional<std::string>("name"); }
    std::optional<std::string> version() const { return get_optional<std::string>("version"); }
    // "latest-release", "latest-snapshot" or "custom".
    std::optional<std::string> versionType() const {
        return get_optional<std::string>("versionType");
    }
    std::optional<std::string> gameDirectory() const {
        return get_optional<std::string>("gameDirectory");
    }
    std::optional<std::string> javaExecutable() const {
        return get_optional<std::string>("javaExecutable");
    }
    std::optional<std::vector<std::string>> javaArguments() const {
        return get_optional<std::vector<std::string>>("javaArguments");
    }
    std::optional<VanillaLauncherProfileResolution> customResolution() const {
        return get_optional<VanillaLauncherProfileResolution>("customResolution");
    }

    VanillaLauncherProfile& set_name(std::string v) {
        set("name", std::move(v));
        return *this;
    }
    VanillaLauncherProfile& set_version(std::optional<std::string> v) {
        set_or_null("version", v);
        return *this;
    }
    VanillaLauncherProfile& set_versionType(std::string v) {
        set("versionType", std::move(v));
        return *this;
    }
    VanillaLauncherProfile& set_gameDirectory(std::optional<std::string> v) {
        set_or_null("gameDirectory", v);
        return *this;
    }
    VanillaLauncherProfile& set_javaExecutable(std::optional<std::string> v) {
        set_or_null("javaExecutable", v);
        return *this;
    }
    VanillaLauncherProfile& set_javaArguments(std::optional<std::vector<std::string>> v) {
        set_or_null("javaArguments", v);
        return *this;
    }
    VanillaLauncherProfile& set_customResolution(
        std::optional<VanillaLauncherProfileResolution> v) {
        set_or_null("customResolution", v);
        return *this;
    }
};

// ---- Modpacks -------------------------------------------------------------------------------

struct MrpackInformation {
    std::string name;
    std::string summary;
    std::string versionId;
    int formatVersion = 0;
    std::string minecraftVersion;
    std::vector<std::string> optionalFiles;

    friend bool operator==(const MrpackInformation&, const MrpackInformation&) = default;
};

// Every key optional: no `optionalFiles` means none, no `skipDependenciesInstall` means false.
class MrpackInstallOptions : public Record {
  public:
    using Record::Record;
    std::optional<std::vector<std::string>> optionalFiles() const {
        return get_optional<std::vector<std::string>>("optionalFiles");
    }
    std::optional<bool> skipDependenciesInstall() const {
        return get_optional<bool>("skipDependenciesInstall");
    }
    MrpackInstallOptions& set_optionalFiles(std::vector<std::string> v) {
        set("optionalFiles", std::move(v));
        return *this;
    }
    MrpackInstallOptions& set_skipDependenciesInstall(bool v) {
        set("skipDependenciesInstall", v);
        return *this;
    }
};

// ---- The vendor's news feeds (as read) ------------------------------------------------------

class NewsEntryPlayPageImage : public Record {
  public:
    using Record::Record;
    std::string title() const { return get<std::string>("title"); }
    std::string url() const { return get<std::string>("url"); }
};

class NewsEntryNewsPageImageDimensions : public Record {
  public:
    using Record::Record;
    int width() const { return get<int>("width"); }
    int height() const { return get<int>("height"); }
};

class NewsEntryNewsPageImage : public Record {
  public:
    using Record::Record;
    std::string title() const { return get<std::string>("title"); }
    std::string url() const { return get<std::string>("url"); }
    NewsEntryNewsPageImageDimensions dimensions() const {
        return get<NewsEntryNewsPageImageDimensions>("dimensions");
    }
};

class NewsEntry : public Record {
  public:
    using Record::Record;
    std::string title() const { return get<std::string>("title"); }
    std::string category() const { return get<std::string>("category"); }
    // The feed's "YYYY-MM-DD" text as a calendar date (InvalidValueError when it is not one).
    std::chrono::year_month_day date() const;
    std::string text() const { return get<std::string>("text"); }
    NewsEntryPlayPageImage playPageImage() const {
        return get<NewsEntryPlayPageImage>("playPageImage");
    }
    NewsEntryNewsPageImage newsPageImage() const {
        return get<NewsEntryNewsPageImage>("newsPageImage");
    }
    std::string readMoreLink() const { return get<std::string>("readMoreLink"); }
    std::vector<std::string> newsType() const { return get<std::vector<std::string>>("newsType"); }
    std::string id() const { return get<std::string>("id"); }
};

class MinecraftNews : public Record {
  public:
    using Record::Record;
    int version() const { return get<int>("version"); }
    std::vector<NewsEntry> entries() const { return get<std::vector<NewsEntry>>("entries"); }
};

class JavaPatchNoteEntryImage : public Record {
  public:
    using Record::Record;
    std::string url() const { return get<std::string>("url"); }
    std::string title() const { return get<std::string>("title"); }
};

class JavaPatchNoteEntry : public Record {
  public:
    using Record::Record;
    std::string title() const { return get<std::string>("title"); }
    std::string type() const { return get<std::string>("type"); }  // "release" or "snapshot"
    std::string version() const { return get<std::string>("version"); }
    JavaPatchNoteEntryImage image() const { return get<JavaPatchNoteEntryImage>("image"); }
    std::string body() const { return get<std::string>("body"); }
    std::string contentPath() const { return get<std::string>("contentPath"); }
};

class JavaPatchNotes : public Record {
  public:
    using Record::Record;
    int version() const { return get<int>("version"); }
    std::vector<JavaPatchNoteEntry> entries() const {
        return get<std::vector<JavaPatchNoteEntry>>("entries");
    }
};

}  // namespace rarurarez_idoredur_uri
