/*
 * Tests APIClient against a fake backend that serves HTTP locally. Each test sets the replies for
 * an action or path, calls the client and checks two things: what it returns, and the request it
 * sent (method, path, query in field order, headers and body). The BackendClient fixture fixes the
 * volume serial so the machine identifier in every query is known, then builds the client on the
 * fake's address. Reads that can fail fall back to defaults, while launch parameters and skin
 * uploads raise. Manifests are bounded in bytes, entries and values, and each refusal is logged.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/fake_backend.hpp"
#include "fakes/http_server.hpp"
#include "platform/volume.hpp"
#include "support/base64.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "test_paths.hpp"
#include "vardeen/api_client.hpp"
#include "vardeen/deployment.hpp"
#include "vardeen/logging.hpp"
#include "vardeen/security.hpp"

namespace {

using fakes::Reply;
using support::Json;
using vardeen::APIClient;

// The identifiers expected for volume serial 0 and for the serial the fixture fixes, each 64
// lowercase hex characters.
const std::string kHwid0 = "dcb93097888a31ec3c78239011f6246fa546c89a62a6871c6c5703cedb8a1743";
const std::string kHwid305419896 =
    "c887a8fc4caf91cd23bca6e90372905461721803e68094c52fe0f53d03aef0ab";

// The query as sent (field order included).
std::string query_of(const fakes::RecordedRequest& request) {
    // Everything after the first '?', or empty when the target has none.
    const auto mark = request.target.find('?');
    return mark == std::string::npos ? "" : request.target.substr(mark + 1);
}

// An address on which nothing listens any more.
std::string unreachable_base() {
    // The backend is destroyed on return while its address string lives on, so requests to it find
    // nothing listening.
    const fakes::FakeBackend gone;
    return gone.base_url();
}

Json refusing() {
    return Json::parse(R"({"allowed": false, "min_version": "1.1.4", "version": "1.1.4",
        "downloadUrl": "", "changelog": "", "mandatory": false, "show_update": false})");
}

// Members are built in declaration order: the serial is fixed first, then the backend starts, then
// the client takes the backend's address.
class BackendClient : public testing::Test {
  protected:
    platform::ScopedVolumeSerial serial_{305419896};
    fakes::FakeBackend backend_;
    APIClient client_{backend_.base_url()};
};

TEST(MachineIdentifier, HashesTheVolumeSerial) {
    EXPECT_EQ(vardeen::hwid_for_serial(0), kHwid0);
    EXPECT_EQ(vardeen::hwid_for_serial(305419896), kHwid305419896);
    {
        // While the serial is fixed at 0, get_hwid matches hwid_for_serial(0). Outside the scope
        // it reads the machine's real serial, so only the result's stability and form can be
        // checked.
        const platform::ScopedVolumeSerial failed_query(0);
        EXPECT_EQ(vardeen::get_hwid(), kHwid0);
    }
    const std::string real = vardeen::get_hwid();
    EXPECT_EQ(vardeen::get_hwid(), real);
    EXPECT_EQ(real.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(real.size(), 64u);
}

TEST_F(BackendClient, PolicyTakesEachKeyOrItsDefault) {
    // Results are compared as dumped JSON, which also fixes key order. Known keys come in a set
    // order and keep values of any type (null, "yes"). Unknown keys are dropped and missing ones
    // defaulted. A non-200 status, a non-object or a non-JSON body all give the refusing record.
    const struct {
        const char* name;
        Reply reply;
        const char* expected;  // nullptr: the refusing record
    } cases[] = {
        {"empty object", Reply::json(200, "{}"),
         R"({"allowed":true,"min_version":"1.0.0","version":"1.0.0","downloadUrl":"",)"
         R"("changelog":"","disallow_message":"Access to the launcher was denied by the server.",)"
         R"("mandatory":false,"show_update":false})"},
        {"null kept, extra dropped, order fixed",
         Reply::json(200, R"({"extra": 1, "show_update": true, "allowed": null,
                 "version": "1.2.0", "mandatory": "yes", "disallow_message": "Closed"})"),
         R"({"allowed":null,"min_version":"1.0.0","version":"1.2.0","downloadUrl":"",)"
         R"("changelog":"","disallow_message":"Closed","mandatory":"yes","show_update":true})"},
        {"status 500 with JSON", Reply::json(500, R"({"allowed": true})"), nullptr},
        {"not an object", Reply::json(200, R"([{"allowed": true}])"), nullptr},
        {"not JSON", Reply::text(200, "<html>maintenance</html>"), nullptr},
    };
    for (const auto& c : cases) {
        backend_.reply_action("launcher_config", c.reply);
        // A null expected text selects the refusing record.
        const Json expected = c.expected != nullptr ? Json::parse(c.expected) : refusing();
        EXPECT_EQ(client_.get_launcher_config().dump(), expected.dump()) << c.name;
    }
    const auto request = backend_.last_request();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/vardeen/api.php");
    // The query carries action, then hwid, then launcher_version, and the last request is the last
    // case's.
    EXPECT_EQ(query_of(request),
              "action=launcher_config&hwid=" + kHwid305419896 + "&launcher_version=1.1.4");
    EXPECT_EQ(request.header("User-Agent"), "Vardeen/1.1.4");
}

TEST_F(BackendClient, ManifestIsTheFilesListOrEmpty) {
    const struct {
        const char* name;
        Reply reply;
        const char* expected;
    } cases[] = {
        {"files", Reply::json(200, R"({"files": [{"path": "mods/a.jar", "hash": "ab"}, 7]})"),
         R"([{"path":"mods/a.jar","hash":"ab"},7])"},
        {"files of another type", Reply::json(200, R"({"files": "odd"})"), R"("odd")"},
        {"object without files", Reply::json(200, R"({"version": 2})"), "[]"},
        {"array", Reply::json(200, R"([{"path": "a", "hash": "b"}])"), "[]"},
        {"not JSON", Reply::text(200, "<html></html>"), "[]"},
        {"status 404", Reply::json(404, R"({"files": [1]})"), "[]"},
    };
    // The value of files comes back whatever its type. A reply that is not an object, not JSON or
    // not status 200 gives an empty array.
    for (const auto& c : cases) {
        backend_.reply("GET", "/versions.json", c.reply);
        EXPECT_EQ(client_.get_manifest().dump(), Json::parse(c.expected).dump()) << c.name;
    }
    // The manifest is fetched with no query at all, unlike the api.php actions.
    EXPECT_EQ(query_of(backend_.last_request()), "");
}

// `count` manifest entries of a real manifest's shape, and `tail` appended inside the list.
std::string manifest_of(std::size_t count, const std::string& tail = "") {
    // Each entry has a path and a 64-character hash. tail goes after the last entry and before the
    // closing bracket, so with count above zero it must begin with a comma.
    std::string body = R"({"versions": [{"id": "1.21.1"}], "files": [)";
    for (std::size_t i = 0; i < count; ++i) {
        body += (i == 0 ? "" : ",");
        body += R"({"path": "mods/file-)" + std::to_string(i) + R"(.jar", "hash": ")" +
                std::string(64, 'a') + R"("})";
    }
    return body + tail + "]}";
}

// A manifest of any length costs no more than the largest one the launcher accepts: it is cut
// off at its byte bound, or refused by its counts before it is built, and the refusal is logged.
TEST_F(BackendClient, ManifestsBeyondTheirBoundsAreRefused) {
    // Served as plain bytes: the test server takes seconds of processor time to compress a
    // manifest of 10,000 entries, and on a busy machine more than the client's 10 s wait for
    // the first byte.
    const auto publish = [this](std::string body) {
        // Sent with a plain content type so the test server does not compress it.
        backend_.reply("GET", "/versions.json",
                       Reply::text(200, std::move(body), "application/octet-stream"));
    };
    std::vector<std::string> log;
    // set_sink returns the sink it replaces, which is restored at the end so later tests log as
    // before.
    const auto previous =
        vardeen::logging::set_sink([&log](std::string_view line) { log.emplace_back(line); });
    // A list of kMaxManifestValues zeros. Inside the manifest's other values it pushes the
    // document over the value bound with only two entries.
    const std::string zeros = [] {
        std::string list = "0";
        for (std::size_t i = 1; i < vardeen::kMaxManifestValues; ++i) {
            list += ",0";
        }
        return list;
    }();
    // entries is the size get_manifest must return; refusal is a phrase the single warning must
    // contain, or null when nothing may be logged.
    const struct {
        const char* name;
        std::function<void()> publish;
        std::size_t entries;  // what get_manifest returns
        const char* refusal;  // in the warning; nullptr: none
    } rows[] = {
        {"a real manifest at the entry bound",
         [&] { publish(manifest_of(vardeen::kMaxManifestEntries)); }, vardeen::kMaxManifestEntries,
         nullptr},
        {"one file more", [&] { publish(manifest_of(vardeen::kMaxManifestEntries + 1)); }, 0,
         "lists more than 10000 files"},
        {"few entries of many values",
         [&] { publish(manifest_of(1, R"(, {"x": [)" + zeros + "]}")); }, 0,
         "holds more than 80000 values"},
        {"empty entries without end",
         [&] {
             // The body opens a files list with one empty entry and then runs on with filler.
             // Neither count bound is reached, and only the byte bound can end the read.
             backend_.server().get("/vardeen/versions.json",
                                   fakes::endless_body(backend_.server(), R"({"files": [{})", ' '));
         },
         0, "is larger than 2097152 bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        row.publish();
        const Json files = client_.get_manifest();
        ASSERT_TRUE(files.is_array());
        EXPECT_EQ(files.size(), row.entries);
        if (row.refusal == nullptr) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        // A refusal logs exactly one warning. It names the manifest's full address and the reason,
        // and ends by saying no file is checked.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_TRUE(
            log[0].starts_with("WARNING: The manifest " + backend_.base_url() + "/versions.json "))
            << log[0];
        EXPECT_NE(log[0].find(row.refusal), std::string::npos) << log[0];
        EXPECT_TRUE(log[0].ends_with("; no file is checked against it")) << log[0];
    }
    vardeen::logging::set_sink(previous);
}

// A manifest inside every bound (about 1 MB) whose root is one object of nearly as many members
// as the bound allows values is read in time linear in its size.
TEST_F(BackendClient, AWideManifestIsReadInTimeLinearInItsSize) {
    // One files member followed by kMaxManifestValues - 10 other members stays within the value
    // bound while making the root object about as wide as that bound allows. The extra members are
    // ignored, and only files is returned.
    std::string body = R"({"files": [{"path": "mods/a.jar", "hash": "ab"}])";
    for (std::size_t i = 0; i < vardeen::kMaxManifestValues - 10; ++i) {
        body += ", \"m" + std::to_string(i) + "\": 0";
    }
    body += "}";
    // Served as plain bytes: the test server would take longer to compress it than the client
    // to read it.
    backend_.reply("GET", "/versions.json", Reply::text(200, body, "application/octet-stream"));
    // The time brackets only get_manifest, measured on this thread's processor clock.
    const auto start = test_support::thread_processor_time();
    const Json files = client_.get_manifest();
    const auto taken = test_support::thread_processor_time() - start;
    EXPECT_EQ(files.dump(), R"([{"path":"mods/a.jar","hash":"ab"}])");
    EXPECT_LT(taken, test_support::kWideDocumentBound);
}

TEST(BackendClientOffline, SafeReadsFallBackAndLaunchParametersRaise) {
    // With nothing listening, the config falls back to the refusing record, the manifest to an
    // empty array and the skin URL to an empty string. Launch parameters alone raise the transport
    // error.
    APIClient client(unreachable_base());
    EXPECT_EQ(client.get_launcher_config().dump(), refusing().dump());
    EXPECT_EQ(client.get_manifest(), Json::array());
    EXPECT_EQ(client.get_skin_url("Steve"), "");
    EXPECT_THROW(client.get_launch_parameters("Steve"), support::http::TransportError);
}

TEST_F(BackendClient, LaunchParametersOrThePlayersErrorText) {
    const std::string payload =
        R"({"session_token": "t0k", "server_ip": "mc.example:25565", "jvm_args": ["-Xss1M"], "x": 1})";
    backend_.reply_action("execution_params", Reply::json(200, payload));
    // A successful payload comes back unchanged, unknown keys included.
    EXPECT_EQ(client_.get_launch_parameters("Steve").dump(), Json::parse(payload).dump());
    // Here nickname comes between action and hwid.
    EXPECT_EQ(query_of(backend_.last_request()), "action=execution_params&nickname=Steve&hwid=" +
                                                     kHwid305419896 + "&launcher_version=1.1.4");

    // For an error status, detail becomes the message, dumped when it is not a string (42 gives
    // "42"). An object without detail gives a generic denial. A body that is not an object, or not
    // JSON, gives a message naming the status.
    const struct {
        const char* name;
        Reply reply;
        std::string message;
    } refusals[] = {
        {"detail", Reply::json(403, R"({"detail": "Banned"})"), "Banned"},
        {"detail of another type", Reply::json(403, R"({"detail": 42})"), "42"},
        {"no detail", Reply::json(403, R"({"error": "x"})"),
         "The server denied launcher execution."},
        {"HTML", Reply::text(403, "<html>Forbidden</html>"),
         "Failed to get launch parameters from the server (HTTP 403)."},
        {"JSON but no object", Reply::json(502, R"(["Banned"])"),
         "Failed to get launch parameters from the server (HTTP 502)."},
    };
    for (const auto& c : refusals) {
        backend_.reply_action("execution_params", c.reply);
        // try/catch instead of EXPECT_THROW so the message text can be compared; ADD_FAILURE marks
        // a call that returned normally.
        try {
            client_.get_launch_parameters("Steve");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const vardeen::LaunchParametersError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.name;
        }
    }

    // A reply that is not JSON: the error names the address without the query (it carries the
    // machine identifier and the player's name) and quotes nothing of the reply, which may be cut
    // inside the session token.
    const struct {
        const char* name;
        const char* body;
    } broken[] = {
        {"a page", "<html>oops</html>"},
        {"cut in the token", R"({"server_ip": "mc.example", "session_token": "secret-token-17)"},
    };
    for (const auto& row : broken) {
        SCOPED_TRACE(row.name);
        backend_.reply_action("execution_params", Reply::text(200, row.body));
        try {
            client_.get_launch_parameters("Steve");
            ADD_FAILURE() << "no error";
        } catch (const nlohmann::json::parse_error& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("parse error at line 1, column "), std::string::npos) << text;
            EXPECT_TRUE(
                text.ends_with(": " + backend_.base_url() + "/api.php: the reply is not JSON"))
                << text;
            EXPECT_EQ(text.find("Steve"), std::string::npos) << text;
            EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        }
    }
}

TEST_F(BackendClient, NicknameArrivesIntact) {
    // The reserved characters +, & and = and the non-ASCII letters must survive the round trip.
    // The prefix check shows the space sent as '+'.
    const std::string nickname = "a+b&c=d \u0406\u043b\u043b\u044f";
    backend_.reply_action("execution_params", Reply::json(200, "{}"));
    client_.get_launch_parameters(nickname);
    const auto request = backend_.last_request();
    EXPECT_EQ(request.param("nickname"), nickname);
    EXPECT_EQ(request.param("action"), "execution_params");
    EXPECT_TRUE(query_of(request).starts_with("action=execution_params&nickname=a%2Bb%26c%3Dd+"))
        << request.target;
}

TEST_F(BackendClient, CookiesCarryOverToTheNextRequest) {
    // The cookie set by the config reply must come back on the next request to a different path;
    // the first request carries none.
    Reply with_cookie = Reply::json(200, "{}");
    with_cookie.headers.emplace("Set-Cookie", "backend_session=abc123; Path=/");
    backend_.reply_action("launcher_config", with_cookie);
    backend_.reply("GET", "/versions.json", Reply::json(200, R"({"files": []})"));
    client_.get_launcher_config();
    client_.get_manifest();
    const auto requests = backend_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].has_header("Cookie"));
    EXPECT_NE(requests[1].header("Cookie").find("backend_session=abc123"), std::string::npos);
}

TEST_F(BackendClient, SkinUploadSendsTheFileAsMultipart) {
    const test_support::TempDir tmp;
    // The length is given explicitly because the bytes include a zero byte, which would end a C
    // string at byte 8.
    const std::string png("\x89PNG\r\n\x1a\n\0\x01skin", 14);
    test_support::write_text(tmp / "skin.png", png);
    backend_.reply("POST", "/skin_upload.php", Reply::json(200, R"({"status": "ok"})"));

    const std::string nickname = "\u0406\u043b\u043b\u044f";
    // With a file given, it goes as multipart named after the nickname with type image/png. The
    // skin_nick argument is not sent anywhere in the body.
    const Json reply = client_.set_skin(nickname, (tmp / "skin.png").string(), "Notch");
    EXPECT_EQ(reply, Json::parse(R"({"status": "ok"})"));
    const auto request = backend_.last_request();
    EXPECT_TRUE(request.header("Content-Type").starts_with("multipart/form-data"));
    ASSERT_EQ(request.files.count("skin"), 1u);
    const auto& skin = request.files.find("skin")->second;
    EXPECT_EQ(skin.filename, nickname + ".png");
    EXPECT_EQ(skin.content_type, "image/png");
    EXPECT_EQ(skin.content, png);
    ASSERT_EQ(request.files.count("nickname"), 1u);
    EXPECT_EQ(request.files.find("nickname")->second.content, nickname);
    EXPECT_EQ(request.files.count("skin_nick"), 0u);
    EXPECT_EQ(request.body.find("Notch"), std::string::npos);
}

TEST_F(BackendClient, SkinCopySendsAForm) {
    backend_.reply("POST", "/skin_upload.php", Reply::json(200, R"({"status": "ok"})"));
    // Without a file the form is URL-encoded, with '+' in the copied name escaped to %2B.
    client_.set_skin("Steve", std::string(), "No+tch");
    const auto request = backend_.last_request();
    EXPECT_TRUE(request.header("Content-Type").starts_with("application/x-www-form-urlencoded"));
    EXPECT_EQ(request.body, "nickname=Steve&skin_nick=No%2Btch");
}

TEST_F(BackendClient, SkinUploadFailures) {
    // Each argument error is raised before any request is made: no file and no name, two empty
    // values, a missing file, a folder as the file.
    EXPECT_THROW(client_.set_skin("Steve"), std::invalid_argument);
    try {
        client_.set_skin("Steve", std::string(), std::string());
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Either skin_path or skin_nick must be provided");
    }
    EXPECT_THROW(client_.set_skin("Steve", "/nonexistent/skin.png"),
                 std::filesystem::filesystem_error);
    const test_support::TempDir tmp;
    EXPECT_THROW(client_.set_skin("Steve", tmp.path().string()), std::filesystem::filesystem_error)
        << "a folder cannot be opened as the skin file";
    EXPECT_EQ(backend_.requests().size(), 0u) << "nothing is sent";

    // A 400 reply raises StatusError carrying the status. A 200 reply that is not JSON raises the
    // parse error rather than returning a default.
    backend_.reply("POST", "/skin_upload.php", Reply::json(400, R"({"error": "bad"})"));
    try {
        client_.set_skin("Steve", std::nullopt, "Notch");
        ADD_FAILURE() << "no error";
    } catch (const support::http::StatusError& error) {
        EXPECT_EQ(error.status(), 400);
    }
    backend_.reply("POST", "/skin_upload.php", Reply::text(200, "saved"));
    EXPECT_THROW(client_.set_skin("Steve", std::nullopt, "Notch"), nlohmann::json::parse_error);
}

std::string profile_with(const std::string& textures_value) {
    // The textures property is placed second in properties, after one named other, so the client
    // has to look it up by name.
    Json profile = Json::parse(R"({"id": "x", "properties": [{"name": "other", "value": ""}]})");
    profile["properties"].push_back({{"name", "textures"}, {"value", textures_value}});
    return profile.dump();
}

TEST_F(BackendClient, SkinUrlFromTheTexturesProperty) {
    const std::string url = "https://textures.example/skin/abc";
    const std::string good = support::base64_encode(
        R"({"timestamp": 1, "textures": {"SKIN": {"url": ")" + url + R"("}}})");
    // The textures value is Base64 of JSON holding textures.SKIN.url. A missing level, an
    // undecodable value, a non-JSON body, a non-object element or a non-200 status all give an
    // empty URL rather than an error.
    const struct {
        const char* name;
        Reply reply;
        std::string expected;
    } cases[] = {
        {"found", Reply::json(200, profile_with(good)), url},
        {"not Base64", Reply::json(200, profile_with("%%%not base64%%%")), ""},
        {"no SKIN", Reply::json(200, profile_with(support::base64_encode(R"({"textures": {}})"))),
         ""},
        {"no url",
         Reply::json(200, profile_with(support::base64_encode(R"({"textures": {"SKIN": {}}})"))),
         ""},
        {"decoded bytes no JSON", Reply::json(200, profile_with(support::base64_encode("{"))), ""},
        {"no textures element", Reply::json(200, R"({"properties": [{"name": "x"}]})"), ""},
        {"no properties", Reply::json(200, R"({"id": "x"})"), ""},
        {"element no object", Reply::json(200, R"({"properties": [1]})"), ""},
        {"not JSON", Reply::text(200, "<html></html>"), ""},
        {"status 404", Reply::json(404, profile_with(good)), ""},
    };
    for (const auto& c : cases) {
        backend_.reply("GET", "/skin_api.php", c.reply);
        EXPECT_EQ(client_.get_skin_url("Steve"), c.expected) << c.name;
    }
}

TEST_F(BackendClient, SkinUrlAsksForTheLowerCaseName) {
    // Non-ASCII capitals must be lowered too, along with the ASCII ones.
    client_.get_skin_url("St\u0415ve \u0406\u041b\u041b\u042f");
    EXPECT_EQ(backend_.last_request().param("name"), "st\u0435ve \u0456\u043b\u043b\u044f");
}

TEST(BackendClientTls, TrustsOnlyTheNamedBundle) {
    const test_support::TempDir tmp;
    const auto tls = fakes::make_tls_files(tmp / "tls");
    fakes::FakeBackend backend(tls);
    backend.reply_action("execution_params", Reply::json(200, R"({"server_ip": "mc"})"));

    // Without a bundle the client rejects the fake's certificate: launch parameters raise, while
    // the config still falls back to the refusing record.
    APIClient system_store(backend.base_url());
    EXPECT_THROW(system_store.get_launch_parameters("Steve"), support::http::TransportError);
    EXPECT_EQ(system_store.get_launcher_config().dump(), refusing().dump());

    const vardeen::Deployment deployment{backend.base_url(), tls.ca_cert};
    // Given the deployment's CA file, the same request over TLS succeeds.
    APIClient trusting(backend.base_url(), deployment.session_options());
    EXPECT_EQ(trusting.get_launch_parameters("Steve"), Json::parse(R"({"server_ip": "mc"})"));
}

}  // namespace
