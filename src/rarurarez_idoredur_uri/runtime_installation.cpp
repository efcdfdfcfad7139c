#include "rarurarez_idoredur_uri/runtime_installation.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/install_pool.hpp"
#include "rarurarez_idoredur_uri/runtime.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/digest.hpp"
#include "support/files.hpp"
#include "support/processors.hpp"
#include "support/stop_scope.hpp"
#include "support/text.hpp"
#include "support/worker_pool.hpp"

namespace rarurarez_idoredur_uri {

namespace fs = std::filesystem;

namespace {

// Keys and link targets stay inside the runtime's folder on paper, yet links (this manifest's or
// an earlier installation's) can still lead a path out of it on disk. So every folder that
// receives an entry is checked where it really lies before anything is made in it, and every
// link where it really leads once it stands.
class RuntimeFolderGuard {
  public:
    explicit RuntimeFolderGuard(const fs::path& base) {
        fs::create_directories(base);
        root_ = fs::canonical(base);
    }

    // Creates `folder` and its missing parents, refusing one that really lies outside.
    void prepare_folder(const fs::path& folder) {
        const std::shared_lock lock(links_);
        prepare_folder_unlocked(folder);
    }

    // Refuses an entry that is itself a link leading out: a file would be hashed and marked
    // executable through it.
    void check_entry(const fs::path& path) const {
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(path, error))) {
            check_path_inside_minecraft_directory(root_, fs::weakly_canonical(path));
        }
    }

    // Makes a link once its folder is known to lie inside, then checks where it leads. No folder
    // is prepared meanwhile, so no check can be overtaken by a link made after it.
    template <typename Create>
    void create_link(const fs::path& path, Create&& create) {
        const std::unique_lock lock(links_);
        prepare_folder_unlocked(path.parent_path());
        create();
        check_links_unlocked({path});
    }

    // Checks the links among `paths` where they lead now that all of them stand: a link that
    // was inside when it was made can lead out through one made after it (x -> ., then
    // y -> x/..). Every link leading out is removed; the first is reported.
    void check_links(const std::vector<fs::path>& paths) {
        const std::unique_lock lock(links_);
        check_links_unlocked(paths);
    }

  private:
    void prepare_folder_unlocked(const fs::path& folder) {
        {
            const std::lock_guard lock(verified_mutex_);
            if (verified_.contains(folder)) {
                return;
            }
        }
        // Before anything is created through a link, and again as the folder now stands. Once
        // every part of it exists, nothing this installer does can move it.
        check_path_inside_minecraft_directory(root_, fs::weakly_canonical(folder));
        fs::create_directories(folder);
        check_path_inside_minecraft_directory(root_, fs::canonical(folder));
        const std::lock_guard lock(verified_mutex_);
        verified_.insert(folder);
    }

    bool inside(const fs::path& path) const {
        try {
            check_path_inside_minecraft_directory(root_, path);
            return true;
        } catch (const FileOutsideMinecraftDirectory&) {
            return false;
        }
    }

    void check_links_unlocked(const std::vector<fs::path>& paths) {
        // Each as it really lies (inside, or it is not this installer's to touch: its entry
        // fails on its own) and where it really leads, through every link on the way.
        std::vector<std::pair<fs::path, fs::path>> leading_out;
        for (const fs::path& path : paths) {
            std::error_code error;
            if (!fs::is_symlink(fs::symlink_status(path, error))) {
                continue;
            }
            const fs::path folder = fs::canonical(path.parent_path(), error);
            if (error || !inside(folder)) {
                continue;
            }
            const fs::path target = fs::read_symlink(path, error);
            const fs::path destination =
                error ? fs::path() : fs::weakly_canonical(folder / target, error);
            if (!error && !inside(destination)) {
                leading_out.emplace_back(folder / path.filename(), destination);
            }
        }
        for (const auto& [link, destination] : leading_out) {
            std::error_code ignored;
            fs::remove(link, ignored);
        }
        if (!leading_out.empty()) {
            check_path_inside_minecraft_directory(root_, leading_out.front().second);
        }
    }

    fs::path root_;
    // Shared while folders are checked and made, exclusive while a link is made or checked.
    std::shared_mutex links_;
    std::mutex verified_mutex_;
    std::set<fs::path> verified_;
};

// Adds execute permission wherever read permission is, as "chmod +x" does under the usual
// umask.
void make_executable(const fs::path& path) {
    std::error_code error;
    const fs::perms current = fs::status(path, error).permissions();
    if (error) {
        return;
    }
    fs::perms add = fs::perms::none;
    if ((current & fs::perms::owner_read) != fs::perms::none) {
        add |= fs::perms::owner_exec;
    }
    if ((current & fs::perms::group_read) != fs::perms::none) {
        add |= fs::perms::group_exec;
    }
    if ((current & fs::perms::others_read) != fs::perms::none) {
        add |= fs::perms::others_exec;
    }
    fs::permissions(path, add, fs::perm_options::add, error);
}

// The file's status-change time (following links) in nanoseconds since 1970.
std::int64_t ctime_ns(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw fs::filesystem_error("cannot read the status of the file", path,
                                   std::error_code(errno, std::generic_category()));
    }
    return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

// The runtime list's offer and the manifest it names.
struct RuntimeDocuments {
    bool offered = false;  // false: listed here without a build, nothing to install
    std::string version_name;
    std::vector<std::pair<std::string, PlatformManifestJsonFile>> entries;
};

RuntimeDocuments fetch_documents(const std::string& jvm_version, const std::string& platform) {
    const RuntimeListJson runtime_list = get_runtime_list();
    const auto offers = runtime_list.at(platform).find(jvm_version);
    if (!offers) {
        throw VersionNotFound(jvm_version);
    }
    RuntimeDocuments documents;
    if (offers->empty()) {
        return documents;
    }
    const RuntimeListJsonEntry& offer = offers->front();
    const PlatformManifestJson manifest(library_get_json(offer.manifest().url()));
    documents.offered = true;
    documents.version_name = offer.version().at("name");
    documents.entries = manifest.files().entries();
    return documents;
}

// The entry's type, or "" when it has none or a malformed one.
std::string file_type(const PlatformManifestJsonFile& value) {
    try {
        return value.type().value_or("");
    } catch (const std::exception&) {
        return "";
    }
}

// The SHA-1 of a "file" entry's body, or nullopt for any other entry (a malformed one too: the
// installation proper reports that in its turn).
std::optional<std::string> file_sha1(const PlatformManifestJsonFile& value) {
    try {
        if (file_type(value) == "file") {
            if (const auto downloads = value.downloads()) {
                if (const auto raw = downloads->find("raw")) {
                    return support::to_lower_ascii(raw->sha1());
                }
            }
        }
    } catch (const std::exception&) {
        // Left to the installation proper.
    }
    return std::nullopt;
}

// The size a manifest gives a file's body, for ordering only (0 when it gives none).
std::int64_t raw_size(const PlatformManifestJsonFile& value) {
    const Json& entry = value.json();
    if (!entry.is_object()) {
        return 0;
    }
    const auto downloads = entry.find("downloads");
    if (downloads == entry.end() || !downloads->is_object() || !downloads->contains("raw") ||
        !(*downloads)["raw"].is_object()) {
        return 0;
    }
    const Json& size = (*downloads)["raw"].value("size", Json());
    return size.is_number() ? size.get<std::int64_t>() : 0;
}

// The entries' order of start: biggest bodies first, so that none of them is left running
// alone at the end.
std::vector<std::size_t> biggest_first(
    const std::vector<std::pair<std::string, PlatformManifestJsonFile>>& entries,
    std::vector<std::size_t> indexes) {
    std::stable_sort(indexes.begin(), indexes.end(), [&](std::size_t a, std::size_t b) {
        return raw_size(entries[a].second) > raw_size(entries[b].second);
    });
    return indexes;
}

// Workers of the work running ahead: enough to keep the big files decoding side by side, few
// enough to leave the processors to the libraries and assets fetched meanwhile.
std::size_t early_workers() {
    return std::max<std::size_t>(2, support::usable_processors() / 2);
}

// What became of one file entry: its body was present, or it was fetched (or copied from
// another place that has the same body), and the file as it was then verified.
struct FileOutcome {
    bool fetched = false;
    FileCheck check;
};

// One file entry, settled by whichever claims it first: the work running ahead, which
// publishes its outcome here, or the installation proper, which does the work itself.
class FileSlot {
  public:
    bool claim() {
        bool expected = false;
        return claimed_.compare_exchange_strong(expected, true);
    }
    void publish(std::optional<FileOutcome> outcome) {
        {
            const std::lock_guard lock(mutex_);
            outcome_ = std::move(outcome);
            published_ = true;
        }
        changed_.notify_all();
    }
    std::optional<FileOutcome> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return published_; });
        return outcome_;
    }

  private:
    std::atomic<bool> claimed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool published_ = false;
    std::optional<FileOutcome> outcome_;
};

// Bodies that a manifest lists at several places, by SHA-1: the first place to need one fetches
// it, the others wait for it and copy it.
class SharedBodies {
  public:
    void expect(const std::string& sha1) { bodies_[sha1]; }
    bool shared(const std::string& sha1) const { return bodies_.contains(sha1); }

    // A verified file that holds the body (after waiting while another place fetches it), or
    // nullopt: the caller fetches it and reports with done().
    std::optional<fs::path> source_or_claim(const std::string& sha1) {
        std::unique_lock lock(mutex_);
        Body& body = bodies_.at(sha1);
        changed_.wait(lock, [&] { return body.source || !body.fetching; });
        if (body.source) {
            return body.source;
        }
        body.fetching = true;
        return std::nullopt;
    }

    // The claimed fetch ended: `file` holds the body, or nullopt when it failed.
    void done(const std::string& sha1, std::optional<fs::path> file) {
        {
            const std::lock_guard lock(mutex_);
            Body& body = bodies_.at(sha1);
            body.fetching = false;
            if (file && !body.source) {
                body.source = std::move(file);
            }
        }
        changed_.notify_all();
    }

    // A place found holding the body already.
    void offer(const std::string& sha1, const fs::path& file) {
        if (shared(sha1)) {
            {
                const std::lock_guard lock(mutex_);
                Body& body = bodies_.at(sha1);
                if (!body.source) {
                    body.source = file;
                }
            }
            changed_.notify_all();
        }
    }

  private:
    struct Body {
        bool fetching = false;
        std::optional<fs::path> source;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Body> bodies_;  // filled before any worker starts
};

// Copies `source` to `target` in one step when the copy has `sha1`.
bool copy_verified(const fs::path& source, const fs::path& target, const std::string& sha1) {
    try {
        support::PendingFile file(target);
        support::Sha1 digest;
        support::copy_into(source, file, [&](std::string_view piece) { digest.update(piece); });
        if (digest.hex_digest() != sha1) {
            return false;
        }
        file.commit(false);
        return true;
    } catch (const fs::filesystem_error&) {
        return false;  // the source went away: fetch it instead
    }
}

}  // namespace

RuntimeListJson get_runtime_list() {
    return RuntimeListJson(library_get_json(service_settings().runtime_list_url()));
}

struct JvmRuntimeInstallation::State {
    std::string jvm_version;
    fs::path minecraft_directory;
    std::string platform = _get_jvm_platform_string();
    fs::path runtime_folder;
    fs::path base_path;
    std::shared_ptr<support::http::Session> session = library_session();

    // Set once, before `ready` (or before the installation proper reads them).
    std::optional<RuntimeDocuments> documents;
    std::exception_ptr documents_error;
    std::optional<RuntimeFolderGuard> guard;
    std::vector<FileSlot> slots;
    SharedBodies bodies;

    std::promise<void> ready_promise;
    std::future<void> ready = ready_promise.get_future();
    std::atomic<bool> stop{false};
    std::thread early;

    // The documents, and what depends on them only: the slots, the shared bodies, the guard.
    void prepare() {
        documents = fetch_documents(jvm_version, platform);
        slots = std::vector<FileSlot>(documents->entries.size());
        std::map<std::string, int> places;
        for (const auto& [key, value] : documents->entries) {
            if (const auto sha1 = file_sha1(value); sha1 && ++places[*sha1] == 2) {
                bodies.expect(*sha1);
            }
        }
        if (!documents->entries.empty()) {
            check_path_inside_minecraft_directory(minecraft_directory, base_path);
            guard.emplace(base_path);
        }
    }

    fs::path checked_path(const std::string& key) const {
        const fs::path path = base_path / key;
        // The runtime's own folder bounds every path of its manifest.
        if (!is_contained_relative_path(key)) {
            throw FileOutsideMinecraftDirectory(
                fs::absolute(path).lexically_normal().string(),
                fs::absolute(base_path).lexically_normal().string());
        }
        check_path_inside_minecraft_directory(minecraft_directory, path);
        return path;
    }

    // Makes sure the file entry's body is in place and verified: left as it is when present,
    // else copied from another place with the same body or fetched. `callback` hears
    // "Download <name>" for what is copied or fetched.
    FileOutcome settle_file(const fs::path& path, const PlatformManifestJsonFile& value,
                            const CallbackDict& callback, const std::atomic<bool>* cancel) {
        const auto downloads = required(value.downloads(), "downloads");
        // Documents may write digests in capitals; files are described in lower case.
        const std::string sha1 = support::to_lower_ascii(downloads.at("raw").sha1());
        guard->check_entry(path);
        guard->prepare_folder(path.parent_path());
        if (auto present = check_file(path); present && present->sha1 == sha1) {
            bodies.offer(sha1, path);
            return {false, std::move(*present)};
        }

        DownloadFileOptions options;
        options.callback = callback;
        options.sha1 = sha1;
        options.session = session.get();
        options.require_ok = true;
        options.overwrite = true;  // its digest is known to differ
        options.stop = cancel;
        if (const auto size = named_size(downloads.at("raw").json())) {
            options.checks.push_back(size_at_most(*size));
        }
        const auto fetch = [&] {
            if (const auto lzma = downloads.find("lzma")) {
                options.lzma_compressed = true;
                if (const auto packed = named_size(lzma->json())) {
                    options.checks.push_back(size_at_most(*packed, DownloadCheck::Feed::received));
                }
                download_file(lzma->url(), path, options);
            } else {
                download_file(downloads.at("raw").url(), path, options);
            }
        };
        if (!bodies.shared(sha1)) {
            fetch();
        } else if (const auto source = bodies.source_or_claim(sha1)) {
            callback.report_status("Download " + path.filename().string());
            if (!copy_verified(*source, path, sha1)) {
                options.callback = {};  // reported already
                fetch();
            }
        } else {
            // Whatever happens, the places waiting for this body learn of it.
            struct Claim {
                SharedBodies& bodies;
                const std::string& sha1;
                std::optional<fs::path> file;
                ~Claim() { bodies.done(sha1, file); }
            } claim{bodies, sha1, std::nullopt};
            fetch();
            claim.file = path;
        }
        auto written = describe_file(path, sha1);
        if (!written) {
            throw fs::filesystem_error("the file vanished once written", path,
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        }
        return {true, std::move(*written)};
    }

    // Checks the manifest's links where they lead (see RuntimeFolderGuard::check_links).
    void check_links() {
        std::vector<fs::path> links;
        for (const auto& [key, value] : documents->entries) {
            if (is_contained_relative_path(key) && file_type(value) == "link") {
                links.push_back(base_path / key);
            }
        }
        if (!links.empty()) {
            guard->check_links(links);
        }
    }

    // Runs ahead of the installation proper: documents, then every file, biggest first.
    void run_early() {
        try {
            prepare();
        } catch (...) {
            documents_error = std::current_exception();
        }
        ready_promise.set_value();
        if (documents_error || !documents->offered || !guard) {
            return;
        }
        std::vector<std::size_t> files;
        for (std::size_t i = 0; i < documents->entries.size(); ++i) {
            if (file_sha1(documents->entries[i].second)) {
                files.push_back(i);
            }
        }
        try {
            support::WorkerPool pool(early_workers());
            for (const std::size_t i : biggest_first(documents->entries, std::move(files))) {
                pool.submit([this, i] { settle_early(i); });
            }
        } catch (const std::exception&) {
            // No threads to run ahead with: the installation proper does it all.
        }
    }

    void settle_early(std::size_t i) {
        FileSlot& slot = slots[i];
        if (!slot.claim()) {
            return;
        }
        std::optional<FileOutcome> outcome;
        try {
            if (!stop) {
                const auto& [key, value] = documents->entries[i];
                outcome = settle_file(checked_path(key), value, {}, &stop);
            }
        } catch (...) {
            // The installation proper does this file again and reports what it meets.
        }
        slot.publish(std::move(outcome));
    }
};

JvmRuntimeInstallation::JvmRuntimeInstallation(const std::string& jvm_version,
                                               const fs::path& minecraft_directory,
                                               bool start_early)
    : state_(std::make_unique<State>()) {
    require_plain_name(jvm_version, "Java runtime name");
    State& state = *state_;
    state.jvm_version = jvm_version;
    state.minecraft_directory = minecraft_directory;
    state.runtime_folder = minecraft_directory / "runtime" / jvm_version / state.platform;
    state.base_path = state.runtime_folder / jvm_version;
    if (start_early) {
        try {
            // The early work stops with this installation and with its caller's work.
            state.early = std::thread([&state, caller = support::current_stop_hook()] {
                const support::StopScope outer(caller);
                const support::StopScope own([&state] { return state.stop.load(); });
                state.run_early();
            });
        } catch (const std::system_error&) {
            // No thread to run ahead with: the installation proper does it all in its turn.
        }
    }
}

JvmRuntimeInstallation::~JvmRuntimeInstallation() {
    state_->stop = true;
    if (state_->early.joinable()) {
        state_->early.join();
    }
}

void JvmRuntimeInstallation::install(const CallbackDict& callback,
                                     std::optional<std::size_t> max_workers) {
    State& state = *state_;
    if (state.early.joinable()) {
        state.ready.get();
        if (state.documents_error) {
            std::rethrow_exception(state.documents_error);
        }
    } else {
        state.prepare();
    }
    if (!state.documents->offered) {
        return;
    }
    const auto& entries = state.documents->entries;

    // Keys of the finished files with their verified SHA-1, in the order they finished.
    std::mutex file_list_mutex;
    std::vector<std::pair<std::string, std::string>> file_list;

    const auto install_runtime_file = [&](std::size_t i) {
        const auto& [key, value] = entries[i];
        const fs::path path = state.checked_path(key);
        const std::string type = required(value.type(), "type");
        if (type == "file") {
            FileSlot& slot = state.slots[i];
            std::optional<FileOutcome> outcome;
            if (!slot.claim()) {
                outcome = slot.wait();
            }
            if (outcome && outcome->check.unchanged(path)) {
                if (outcome->fetched) {
                    callback.report_status("Download " + path.filename().string());
                }
            } else {
                outcome = state.settle_file(path, value, callback, nullptr);
            }
            if (required(value.executable(), "executable")) {
                make_executable(path);
            }
            const std::lock_guard lock(file_list_mutex);
            file_list.emplace_back(key, outcome->check.sha1);
        } else if (type == "directory") {
            try {
                state.guard->prepare_folder(path);
            } catch (const fs::filesystem_error&) {
                // Such as an existing file of that name: this entry's errors are ignored.
            }
        } else if (type == "link") {
            const std::string target = required(value.target(), "target");
            // Resolved from the link's own folder, as the system will resolve it.
            const fs::path resolved =
                fs::path(target).is_absolute() ? fs::path(target) : path.parent_path() / target;
            check_path_inside_minecraft_directory(state.base_path, resolved);
            state.guard->create_link(path, [&] {
                std::error_code ignored;
                fs::create_symlink(target, path, ignored);
            });
        }
    };

    // Progress follows the manifest's order, whatever order the entries start in.
    std::vector<std::size_t> all(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        all[i] = i;
    }
    std::exception_ptr failure;
    try {
        run_download_pool(entries.size(), install_runtime_file, callback, max_workers,
                          biggest_first(entries, std::move(all)));
    } catch (...) {
        failure = std::current_exception();
    }
    // Every link where it leads now that all of them stand; those leading out are removed even
    // when an entry failed.
    try {
        state.check_links();
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }

    // Both records only after every file succeeded, each replaced in one step.
    const bool windows = platform::os_facts().system == "Windows";
    std::string record;
    for (const auto& [key, sha1] : file_list) {
        record += key + " /#// " + sha1 + " " + std::to_string(ctime_ns(state.base_path / key)) +
                  (windows ? "\r\n" : "\n");
    }
    const fs::path version_file = state.runtime_folder / ".version";
    check_path_inside_minecraft_directory(state.minecraft_directory, version_file);
    fs::create_directories(state.runtime_folder);
    support::atomic_write(version_file, state.documents->version_name);
    const fs::path sha1_file = state.runtime_folder / (state.jvm_version + ".sha1");
    check_path_inside_minecraft_directory(state.minecraft_directory, sha1_file);
    support::atomic_write(sha1_file, record);
}

}  // namespace rarurarez_idoredur_uri
