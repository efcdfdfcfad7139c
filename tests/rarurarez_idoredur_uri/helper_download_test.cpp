// The download routine, the response cache and the user agent against a loopback server.

#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakes/http_server.hpp"
#include "fakes/zip_builder.hpp"
#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/digest.hpp"
#include "support/files.hpp"
#include "support/http.hpp"
#include "support/lzma.hpp"
#include "support/stream_check.hpp"
#include "support/zip.hpp"
#include "test_paths.hpp"

namespace {

using namespace rarurarez_idoredur_uri;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tests download_file, the response cache and the user agent against a loopback HTTP server whose
// handlers serve set bodies, statuses, and bodies that break off, stall or never end. lzma_encode
// and gzip build the compressed bodies, and listing shows every entry under a folder so a test can
// prove that no temporary or partial file stayed behind. DownloadTest records status callbacks
// under a mutex because downloads may report from several threads, and installs the library's
// default service settings, with quick_settings swapped in only where a stalled server must time
// out. ResponseCacheTest gives the cache a clock the test moves by hand and restores the real one
// before clearing the cache.
std::string lzma_encode(std::string_view data, bool xz_container) {
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    // The xz container carries a CRC64 check; the other branch writes the LZMA-alone format with
    // the same preset 1 options.
    const lzma_ret started = xz_container ? lzma_easy_encoder(&stream, 1, LZMA_CHECK_CRC64)
                                          : lzma_alone_encoder(&stream, &options);
    if (started != LZMA_OK) {
        throw std::runtime_error("lzma encoder");
    }
    // The buffer leaves 4096 bytes beyond the input so a single LZMA_FINISH call can end the
    // stream; if it cannot, the result is not LZMA_STREAM_END and the call throws.
    std::string out(data.size() + 4096, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    const lzma_ret finished = lzma_code(&stream, LZMA_FINISH);
    out.resize(stream.total_out);
    lzma_end(&stream);
    if (finished != LZMA_STREAM_END) {
        throw std::runtime_error("lzma encoding");
    }
    return out;
}

std::string gzip(std::string_view data) {
    httplib::detail::gzip_compressor compressor;
    std::string out;
    // Passing true as the last flag ends the gzip stream in this one call.
    compressor.compress(data.data(), data.size(), true, [&out](const char* piece, size_t size) {
        out.append(piece, size);
        return true;
    });
    return out;
}

// A body that the server announces in full but breaks off (or stalls) after `sent` bytes.
fakes::HttpServer::Handler broken_body(const fakes::HttpServer& server, std::string body,
                                       std::size_t sent, bool stall) {
    // The declared length is the whole body, so the client waits for more than sent bytes; after
    // the first piece, returning false aborts the reply, and with stall set the provider first
    // waits up to 10 seconds or until the server stops, keeping the connection silent. /reset
    // declares 200000 bytes and sends 1000. The server is held by reference, so it must outlive
    // the handler, as the fixture's server_ does.
    return [&server, body, sent, stall](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            body.size(), "application/octet-stream",
            [&server, body, sent, stall](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write(body.data(), sent);
                    return true;
                }
                if (stall) {
                    server.wait_for_stop(10s);
                }
                return false;
            });
    };
}

fakes::HttpServer::Handler serve(std::string body, std::string content_type = "text/plain") {
    return [body, content_type](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, content_type);
    };
}

fakes::HttpServer::Handler status_only(int status) {
    return [status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content("no such file", "text/plain");
    };
}

// Every entry under the folder, relative; temporary files would show up here.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    // Relative names make folders comparable as sets; a leftover temporary file adds an entry.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(fs::relative(entry.path(), folder).string());
    }
    return names;
}

// For a server that stops sending: a short wait ends it. Only there, since a busy machine can
// keep an answer that is on its way longer than that.
ServiceSettings quick_settings() {
    ServiceSettings settings;
    settings.read_timeout = 1s;
    return settings;
}

class DownloadTest : public ::testing::Test {
  protected:
    // Each call makes a new callback, and all of them append to the one status list.
    CallbackDict recording_callback() {
        CallbackDict callback;
        callback.setStatus = [this](const std::string& text) {
            const std::lock_guard lock(mutex_);
            statuses_.push_back(text);
        };
        return callback;
    }
    std::vector<std::string> statuses() {
        const std::lock_guard lock(mutex_);
        return statuses_;
    }

    // The library's own waits.
    ScopedServiceSettings settings_{ServiceSettings{}};
    fakes::HttpServer server_;
    test_support::TempDir dir_;

  private:
    std::mutex mutex_;
    std::vector<std::string> statuses_;
};

const std::string kNew = "the new content of the file";
const std::string kOld = "an older file";

TEST_F(DownloadTest, SkipsOrFetchesByPresenceDigestAndOverwrite) {
    struct Case {
        const char* name;
        std::optional<std::string> present;
        std::optional<std::string> sha1;
        bool overwrite;
        bool expected_result;
        std::size_t expected_requests;
    };
    const std::string good = support::sha1_hex(kNew);
    std::string upper = good;
    for (auto& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // Three cases skip the fetch and return false: a present file without a digest, and a present
    // file whose digest matches in either case. Overwrite always fetches, even over a matching
    // file.
    const Case cases[] = {
        {"present, no digest", kOld, std::nullopt, false, false, 0},
        {"present and matching", kNew, good, false, false, 0},
        {"present but different", kOld, good, false, true, 1},
        {"overwrite a matching file", kNew, good, true, true, 1},
        {"overwrite without digest", kOld, std::nullopt, true, true, 1},
        {"absent, no digest", std::nullopt, std::nullopt, false, true, 1},
        {"absent, with digest", std::nullopt, good, false, true, 1},
        // Documents may write digests in upper case; they name the same bytes.
        {"present and matching in upper case", kNew, upper, false, false, 0},
        {"absent, upper-case digest", std::nullopt, upper, false, true, 1},
    };
    server_.get("/file.bin", serve(kNew));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder two levels deep, so the fetching cases must make the
        // missing folders.
        const fs::path target = dir_ / c.name / "deeper" / "file.bin";
        if (c.present) {
            test_support::write_text(target, *c.present);
        }
        server_.clear_requests();
        const std::size_t statuses_before = statuses().size();
        const bool result = download_file(
            server_.url("/file.bin"), target,
            {.callback = recording_callback(), .sha1 = c.sha1, .overwrite = c.overwrite});
        EXPECT_EQ(result, c.expected_result);
        EXPECT_EQ(server_.request_count(), c.expected_requests);
        // One status per request, so skipped cases report nothing.
        EXPECT_EQ(statuses().size() - statuses_before, c.expected_requests);
        // present is read only when no request was made, and each such case has a present file.
        EXPECT_EQ(test_support::read_text(target), c.expected_requests ? kNew : *c.present);
        // Only the target remains, so no temporary file is left beside it.
        EXPECT_EQ(listing(target.parent_path()), std::set<std::string>{"file.bin"});
    }
    // The status names the file, not the address.
    EXPECT_EQ(statuses().back(), "Download file.bin");
}

TEST_F(DownloadTest, FailuresLeaveNoPartialOrBadFile) {
    const std::string body(200000, 'x');
    server_.get("/missing", status_only(404));
    server_.get("/broken", status_only(500));
    server_.get("/wrong", serve("not what was asked for"));
    server_.get("/reset", broken_body(server_, body, 1000, false));
    server_.get("/stall", broken_body(server_, body, 1000, true));
    server_.get("/garbage.xz", serve("this is no LZMA data at all"));
    // Only the first 40 bytes of a valid xz stream, so decoding runs out of input.
    server_.get("/cut.xz", serve(lzma_encode(body, true).substr(0, 40), "application/x-xz"));

    struct Case {
        const char* path;
        bool lzma;
        // nullptr: the routine returns false; otherwise it throws and this checks the error.
        std::function<bool(const std::exception&)> error;
        bool require_ok = false;
        bool stalls = false;  // ended by the client's read time-out
    };
    const auto is_checksum = [](const std::exception& e) {
        const auto* checksum = dynamic_cast<const InvalidChecksum*>(&e);
        return checksum != nullptr && checksum->expected_checksum == support::sha1_hex(kNew);
    };
    const auto is_transport = [](const std::exception& e) {
        return dynamic_cast<const support::http::TransportError*>(&e) != nullptr;
    };
    const auto is_lzma = [](const std::exception& e) {
        return dynamic_cast<const support::LzmaError*>(&e) != nullptr;
    };
    const auto is_status_404 = [](const std::exception& e) {
        const auto* status = dynamic_cast<const support::http::StatusError*>(&e);
        return status != nullptr && status->status() == 404;
    };
    // Without require_ok a 404 or 500 makes the call return false; with it the 404 is thrown as a
    // StatusError. A wrong body fails the digest, a cut or stalled connection is a transport
    // error, and bad or cut xz data is an LZMA error.
    const Case cases[] = {
        {"/missing", false, nullptr},
        {"/broken", false, nullptr},
        {"/missing", false, is_status_404, true},
        {"/wrong", false, is_checksum},
        {"/reset", false, is_transport},
        {"/stall", false, is_transport, false, true},
        {"/garbage.xz", true, is_lzma},
        {"/cut.xz", true, is_lzma},
    };
    for (const auto& c : cases) {
        // Each case runs into a fresh folder and over an earlier file, which must survive even
        // with overwrite set.
        for (const bool earlier_target : {false, true}) {
            SCOPED_TRACE(std::string(c.path) + (earlier_target ? " over an earlier file" : ""));
            // Named by the case's index, since /missing appears twice.
            const fs::path folder =
                dir_ / (std::to_string(&c - cases) + (earlier_target ? "-earlier" : "-fresh"));
            const fs::path target = folder / "target.bin";
            fs::create_directories(folder);
            if (earlier_target) {
                test_support::write_text(target, kOld);
            }
            const std::set<std::string> before = listing(folder);
            // The one-second read limit applies only while this case runs; the optional releases
            // it at the end of the iteration.
            std::optional<ScopedServiceSettings> quick;
            if (c.stalls) {
                quick.emplace(quick_settings());
            }
            const DownloadFileOptions options{.sha1 = support::sha1_hex(kNew),
                                              .lzma_compressed = c.lzma,
                                              .overwrite = true,
                                              .require_ok = c.require_ok};
            if (!c.error) {
                EXPECT_FALSE(download_file(server_.url(c.path), target, options));
            } else {
                try {
                    download_file(server_.url(c.path), target, options);
                    ADD_FAILURE() << "no error";
                } catch (const std::exception& e) {
                    EXPECT_TRUE(c.error(e)) << e.what();
                }
            }
            // The folder lists exactly what it held before the call, with neither a partial file
            // nor a temporary one.
            EXPECT_EQ(listing(folder), before);
            if (earlier_target) {
                EXPECT_EQ(test_support::read_text(target), kOld);
            }
        }
    }
}

// A body longer than the size its document names is cut off at once; the temporary file goes
// and an earlier target stays.
TEST_F(DownloadTest, BodiesPastTheirNamedSizeAreCutOff) {
    using Feed = DownloadCheck::Feed;
    const std::string exact(1000, 'x');
    const std::string packed = lzma_encode("small", true);
    server_.get("/endless", fakes::endless_body(server_));
    server_.get("/exact", serve(exact, "application/octet-stream"));
    server_.get("/long", serve(exact + "!", "application/octet-stream"));
    // 8 MiB of zeros packed into a few kilobytes.
    server_.get("/bomb.xz",
                serve(lzma_encode(std::string(8 << 20, '\0'), true), "application/x-xz"));
    // Zero bytes after an xz stream are padding that the decoder takes in without end.
    server_.get("/padded.xz", fakes::endless_body(server_, packed, '\0'));
    // An LZMA-alone header that asks for a 4 GiB dictionary.
    server_.get(
        "/huge-dictionary.lzma",
        fakes::endless_body(server_,
                            std::string("\x5D\xFF\xFF\xFF\xFF", 5) + std::string(8, '\xFF'), '\0'));

    enum class Expect { written, too_large, lzma_error };
    // The limit is inclusive: /exact with 1000 bytes is written, /long with 1001 is cut off.
    // /bomb.xz is refused under the default feed, so that count is of decoded bytes; /padded.xz
    // decodes to five bytes, so only its received count, padding included, can pass packed.size().
    const struct {
        const char* path;
        bool lzma;
        std::vector<DownloadCheck> checks;
        Expect expect;
    } cases[] = {
        {"/endless", false, {size_at_most(1000)}, Expect::too_large},
        {"/long", false, {size_at_most(1000)}, Expect::too_large},
        {"/exact", false, {size_at_most(1000)}, Expect::written},
        {"/long", false, {size_at_most(1000, Feed::received)}, Expect::too_large},
        // The error shows the address without its query.
        {"/long?key=secret", false, {size_at_most(1000)}, Expect::too_large},
        {"/bomb.xz", true, {size_at_most(1000)}, Expect::too_large},
        {"/padded.xz", true, {size_at_most(packed.size(), Feed::received)}, Expect::too_large},
        {"/huge-dictionary.lzma", true, {}, Expect::lzma_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const fs::path folder = dir_ / std::to_string(&c - cases);
        const fs::path target = folder / "target.bin";
        test_support::write_text(target, kOld);
        // overwrite is set so that only the checks decide whether kOld is replaced.
        DownloadFileOptions options{.lzma_compressed = c.lzma, .overwrite = true};
        options.checks = c.checks;
        try {
            EXPECT_TRUE(download_file(server_.url(c.path), target, options));
            EXPECT_EQ(c.expect, Expect::written);
            EXPECT_EQ(test_support::read_text(target), exact);
            continue;
        } catch (const support::SizeLimitExceeded& error) {
            EXPECT_EQ(c.expect, Expect::too_large) << error.what();
            const std::string text = error.what();
            // address_for_text gives the address in the form error texts print it; finding it
            // shows the message names the download.
            EXPECT_NE(text.find(support::http::address_for_text(server_.url(c.path))),
                      std::string::npos)
                << text;
            EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        } catch (const support::LzmaError& error) {
            EXPECT_EQ(c.expect, Expect::lzma_error) << error.what();
        }
        // Whatever stopped the download, the earlier target is untouched and nothing else is left.
        EXPECT_EQ(listing(folder), std::set<std::string>{"target.bin"});
        EXPECT_EQ(test_support::read_text(target), kOld);
    }
}

// A body without end whose document names no size stops before the disk's last free space is
// taken (here the whole disk counts as the reserve); nothing is left behind.
TEST_F(DownloadTest, EndlessBodyWithoutNamedSizeStopsAtTheDiskReserve) {
    server_.get("/endless", fakes::endless_body(server_));
    const fs::path folder = dir_ / "reserve";
    const fs::path target = folder / "target.bin";
    test_support::write_text(target, kOld);
    // Kept so the usual reserve can be put back for later tests.
    const std::uint64_t reserve = support::free_space_reserve();
    // Half the largest 64-bit value is more than any disk holds, so the free space always falls
    // below the reserve.
    support::set_free_space_reserve(std::numeric_limits<std::uint64_t>::max() / 2);
    try {
        download_file(server_.url("/endless"), target, {.overwrite = true});
        ADD_FAILURE() << "the endless body was taken";
    } catch (const fs::filesystem_error& error) {
        // Not worded as a full disk: what is free and what is kept free.
        const std::string text = error.what();
        // The error keeps the no-space code while its text names the target and the free and
        // reserved amounts.
        EXPECT_EQ(error.code(), std::errc::no_space_on_device) << text;
        EXPECT_NE(text.find(target.string() + ": "), std::string::npos) << text;
        EXPECT_NE(text.find(" MiB free, and "), std::string::npos) << text;
        EXPECT_EQ(text.find("No space left on device"), std::string::npos) << text;
    }
    support::set_free_space_reserve(reserve);
    EXPECT_EQ(listing(folder), std::set<std::string>{"target.bin"});
    EXPECT_EQ(test_support::read_text(target), kOld);
}

// A data folder this process may not write to: the folders of a target cannot be made (that
// failure is let pass), and the error names that, not the missing folder that follows from it.
TEST_F(DownloadTest, AFolderThatCannotBeMadeIsTheErrorsCause) {
    server_.get("/file", serve(kNew));
    const fs::path data = dir_ / "data";
    fs::create_directories(data);
    const fs::path archive = dir_ / "member.zip";
    {
        std::ofstream out(archive, std::ios::binary);
        out << fakes::zip_bytes({{"inside.txt", "x"}});
    }
    // Others may pass through the fixture folder, so a thread acting as another user can reach
    // data.
    fs::permissions(dir_.path(), fs::perms::others_exec, fs::perm_options::add);
    // data is readable and searchable by everyone but writable by no one, so no folder can be made
    // inside it.
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    // Each target needs a missing folder under data: versions/a for the download, natives/x for
    // the member.
    const struct {
        const char* name;
        std::function<void()> write;
    } cases[] = {
        {"download", [&] { download_file(server_.url("/file"), data / "versions/a/a.json", {}); }},
        {"member of an archive",
         [&] {
             extract_file_from_zip(support::ZipReader(archive), "inside.txt",
                                   data / "natives/x/inside.txt", std::nullopt);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<fs::filesystem_error> failure;
        // As root, only a thread whose file-system identity is another user's is refused.
        std::thread writer([&] {
            // As root, file permissions are not checked, so the thread takes another file-system
            // user id; that id belongs to the thread alone, so the test's other threads keep
            // theirs.
            if (::geteuid() == 0) {
                ::setfsuid(65534);
            }
            try {
                c.write();
            } catch (const fs::filesystem_error& error) {
                failure = error;
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
            }
        });
        writer.join();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code(), std::errc::permission_denied) << failure->what();
        // The first folder that could not be made is data/versions or data/natives, whose parent
        // is data; an error naming the target file would have data/versions/a or data/natives/x as
        // parent.
        EXPECT_EQ(failure->path1().parent_path(), data) << failure->what();
    }
    // Write access comes back so the temporary folder can be removed; the listing shows nothing
    // was made inside.
    fs::permissions(data, fs::perms::owner_all);
    EXPECT_EQ(listing(data), std::set<std::string>{});
}

TEST_F(DownloadTest, DecodesLzmaContainersAndContentEncoding) {
    const std::string body = "decoded bytes " + std::string(5000, 'z') + " end";
    server_.get("/body.xz", serve(lzma_encode(body, true), "application/x-xz"));
    server_.get("/body.lzma", serve(lzma_encode(body, false), "application/x-lzma"));
    server_.get("/body.gz", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gzip(body), "application/octet-stream");
    });
    struct Case {
        const char* path;
        bool lzma;
    };
    // The xz and LZMA-alone bodies are decoded because lzma_compressed is set, while the gzip body
    // needs no flag since it comes with a Content-Encoding header; each digest is of the decoded
    // body.
    for (const auto& c :
         {Case{"/body.xz", true}, Case{"/body.lzma", true}, Case{"/body.gz", false}}) {
        SCOPED_TRACE(c.path);
        const fs::path target = dir_ / (std::string(c.path).substr(1) + ".out");
        EXPECT_TRUE(download_file(server_.url(c.path), target,
                                  {.sha1 = support::sha1_hex(body), .lzma_compressed = c.lzma}));
        EXPECT_EQ(test_support::read_text(target), body);
    }
}

TEST_F(DownloadTest, RefusesTargetsOutsideTheGameDirectoryWithoutARequest) {
    server_.get("/a.jar", serve(kNew));
    const fs::path game = dir_ / "mc";
    const fs::path outside = dir_ / "mc2" / "a.jar";
    test_support::write_text(outside, kOld);
    // mc2 begins with the same letters as mc but lies beside it, the .. path leaves mc, and dir_
    // itself is mc's parent; each is refused before any request or status.
    for (const fs::path& target : {outside, game / ".." / "other" / "a.jar", dir_.path()}) {
        SCOPED_TRACE(target.string());
        EXPECT_THROW(download_file(server_.url("/a.jar"), target,
                                   {.callback = recording_callback(), .minecraft_directory = game}),
                     FileOutsideMinecraftDirectory);
    }
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_TRUE(statuses().empty());
    EXPECT_EQ(test_support::read_text(outside), kOld);

    // A .. that leads back into mc is allowed, and the file lands at mc/a.jar.
    EXPECT_TRUE(download_file(server_.url("/a.jar"), game / ".." / "mc" / "a.jar",
                              {.minecraft_directory = game}));
    EXPECT_EQ(test_support::read_text(game / "a.jar"), kNew);
}

TEST_F(DownloadTest, SendsTheLibraryUserAgentAlsoThroughACallersSession) {
    // The delivered file ends with a line break, which the text leaves out.
    const std::string file = test_support::read_text(platform::executable_path().parent_path() /
                                                     "rarurarez_idoredur_uri" / "version.txt");
    ASSERT_EQ(file.back(), '\n');
    // The user agent is the library name, a slash and the version text without its final line
    // break.
    EXPECT_EQ(get_user_agent(), "rarurarez-idoredur-uri/" + file.substr(0, file.size() - 1));

    server_.get("/a", serve(kNew));
    // A caller's session that carries another User-Agent header; the requests made through it must
    // still carry the library's.
    support::http::Session own({{{"User-Agent", "someone else"}}, std::nullopt});
    EXPECT_TRUE(download_file(server_.url("/a"), dir_ / "a"));
    EXPECT_TRUE(download_file(server_.url("/a"), dir_ / "b", {.session = &own}));
    for (const auto& request : server_.requests()) {
        EXPECT_EQ(request.header("User-Agent"), get_user_agent());
    }
}

TEST_F(DownloadTest, ManyThreadsFetchDistinctAndIdenticalTargets) {
    constexpr int kThreads = 16;
    constexpr int kFilesPerThread = 6;
    const auto body_of = [](int n) {
        return "body " + std::to_string(n) + std::string(70000, 'b');
    };
    // The pattern matches any number after /f/; substr(3) drops that prefix, so /f/7 serves
    // body_of(7).
    server_.get(R"(/f/\d+)", [&body_of](const httplib::Request& req, httplib::Response& res) {
        res.set_content(body_of(std::stoi(req.path.substr(3))), "application/octet-stream");
    });
    const fs::path shared = dir_ / "shared" / "same.bin";
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // 16 threads each fetch 6 distinct files, 96 in all, and between them write the shared file 96
    // times with overwrite set, racing on one target.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Exceptions are caught inside the thread, since one escaping a std::thread ends the
            // process.
            try {
                for (int i = 0; i < kFilesPerThread; ++i) {
                    const int n = t * kFilesPerThread + i;
                    download_file(server_.url("/f/" + std::to_string(n)),
                                  dir_ / "distinct" / (std::to_string(n) + ".bin"),
                                  {.sha1 = support::sha1_hex(body_of(n))});
                    download_file(server_.url("/f/0"), shared,
                                  {.sha1 = support::sha1_hex(body_of(0)), .overwrite = true});
                }
            } catch (const std::exception& e) {
                ++failures;
                ADD_FAILURE() << e.what();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    for (int n = 0; n < kThreads * kFilesPerThread; ++n) {
        EXPECT_EQ(support::sha1_file(dir_ / "distinct" / (std::to_string(n) + ".bin")),
                  support::sha1_hex(body_of(n)));
    }
    EXPECT_EQ(test_support::read_text(shared), body_of(0));
    // After all the overlapping writes only the finished file remains.
    EXPECT_EQ(listing(dir_ / "shared"), std::set<std::string>{"same.bin"});
    EXPECT_LT(server_.connection_count(), 2u * kThreads);  // connections are reused
}

class ResponseCacheTest : public ::testing::Test {
  protected:
    ResponseCacheTest() {
        test_hooks::clear_requests_response_cache();
        // The cache reads its time from this hook, so a test moves time with advance instead of
        // waiting.
        test_hooks::set_response_cache_clock([this] {
            const std::lock_guard lock(mutex_);
            return now_;
        });
    }
    ~ResponseCacheTest() override {
        test_hooks::set_response_cache_clock(nullptr);
        test_hooks::clear_requests_response_cache();
    }
    void advance(std::chrono::system_clock::duration by) {
        const std::lock_guard lock(mutex_);
        now_ += by;
    }

    fakes::HttpServer server_;

  private:
    std::mutex mutex_;
    std::chrono::system_clock::time_point now_ = std::chrono::system_clock::now();
};

TEST_F(ResponseCacheTest, OneRequestAnHourForTheSameAddress) {
    std::atomic<int> served{0};
    server_.get("/doc.json", [&served](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"n\": " + std::to_string(++served) + "}", "application/json");
    });
    const std::string url = server_.url("/doc.json");
    const auto first = get_requests_response_cache(url);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, R"({"n": 1})");
    EXPECT_EQ(server_.last_request().header("User-Agent"), get_user_agent());

    // Counted from the first fetch: 59 minutes on, then 2 hours 1 minute before it, then 1 hour 59
    // minutes after it, past the hour, which fetches again.
    advance(59min);
    EXPECT_EQ(get_requests_response_cache(url), first);  // the same stored object
    advance(-3h);                                        // a clock set back keeps it fresh
    EXPECT_EQ(get_requests_response_cache(url), first);
    advance(4h);
    const auto later = get_requests_response_cache(url);
    EXPECT_EQ(later->body, R"({"n": 2})");
    EXPECT_EQ(get_requests_response_cache(url), later);
    EXPECT_EQ(server_.request_count(), 2u);
}

TEST_F(ResponseCacheTest, AnswersOtherThan200AreReturnedButNotKept) {
    std::atomic<int> status{500};
    server_.get("/flaky", [&status](const httplib::Request&, httplib::Response& res) {
        res.status = status.load();
        res.set_content("status " + std::to_string(res.status), "text/plain");
    });
    const std::string url = server_.url("/flaky");
    // A 500 is returned each time but not stored, so both calls reach the server.
    EXPECT_EQ(get_requests_response_cache(url)->status, 500);
    EXPECT_EQ(get_requests_response_cache(url)->status, 500);
    EXPECT_EQ(server_.request_count(), 2u);

    status = 200;
    const auto good = get_requests_response_cache(url);
    EXPECT_EQ(good->status, 200);
    advance(2h);  // stale; a failed refresh keeps the old entry in place
    status = 404;
    // The stale 200 entry's refresh gets a 404, which is returned; the next call asks again and
    // stores a new 200 object, five requests in all.
    EXPECT_EQ(get_requests_response_cache(url)->status, 404);
    status = 200;
    EXPECT_NE(get_requests_response_cache(url), good);
    EXPECT_EQ(server_.request_count(), 5u);
}

}  // namespace
