// The token exchange and the chain to the game services against a loopback stand-in for all
// seven endpoints, and the reply records.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/microsoft_account.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/http.hpp"

namespace rarurarez_idoredur_uri {
namespace {

using namespace std::chrono_literals;

// Every service base in the settings points at the same server, so these paths alone tell the
// seven steps apart in the request log.
constexpr const char* kToken = "/consumers/oauth2/v2.0/token";
constexpr const char* kOlderToken = "/oauth20_token.srf";
constexpr const char* kXbl = "/user/authenticate";
constexpr const char* kXsts = "/xsts/authorize";
constexpr const char* kLogin = "/authentication/login_with_xbox";
constexpr const char* kStore = "/entitlements/mcstore";
constexpr const char* kProfile = "/minecraft/profile";

// The login result must equal this profile body, in the same key order, with the two tokens
// appended.
const std::string kProfileBody = R"({"id": "0f4e6c1ad0b84bd5a8ab5dc4b6b7e2a1", "name": "Steve",
    "skins": [{"id": "s-1", "state": "ACTIVE", "url": "http://textures/s1", "variant": "CLASSIC"}],
    "capes": [{"id": "c-1", "state": "INACTIVE", "url": "http://textures/c1", "alias": "Migrator"}],
    "profileActions": {}})";

// Every secret the chain handles: none may show up in an error text.
const std::vector<std::string> kSecrets = {
    "ms-access-1", "ms-refresh-1", "ms-access-2", "ms-refresh-2", "xbl-token", "xsts-token",
    "mc-access",   "code-1",       "verifier-1",  "old-refresh",  "secret-1"};

// The seven endpoints on one loopback server; each answers its current reply.
class MicrosoftChainTest : public ::testing::Test {
  protected:
    MicrosoftChainTest() {
        server_.raw().set_keep_alive_max_count(1);  // no idle connection to wait for at the end
        // Replies are filled in before the routes are registered, because answer() uses map::at
        // and would throw for a path that has no entry.
        serve_usual_replies();
        // The two token endpoints and the three Xbox and login steps are POST routes; the store
        // and the profile are GET.
        for (const char* path : {kToken, kOlderToken, kXbl, kXsts, kLogin}) {
            server_.post(path, answer(path));
        }
        for (const char* path : {kStore, kProfile}) {
            server_.get(path, answer(path));
        }
        ServiceSettings settings = service_settings();
        // All five service bases share the one loopback server.
        for (std::string* base :
             {&settings.microsoft_identity, &settings.microsoft_live, &settings.xbox_user_auth,
              &settings.xsts_auth, &settings.game_services}) {
            *base = server_.url();
        }
        // Distinct relying-party values let the tests see in each request body which setting was
        // used.
        settings.xbox_relying_party = "http://auth.xbox.test";
        settings.game_services_relying_party = "rp://game.test/";
        settings.read_timeout = 10s;
        // The settings are global to the process; previous_ was captured at member initialisation,
        // before this change, and the destructor restores it.
        set_service_settings(settings);
    }
    ~MicrosoftChainTest() override { set_service_settings(previous_); }

    // Every endpoint answers as for an account that owns the game.
    void serve_usual_replies() {
        // Its refresh_token "ms-refresh-1" is the one a login passes into the final result.
        reply(kToken, 200,
              R"({"token_type": "Bearer", "scope": "XboxLive.signin offline_access",
                  "expires_in": 3600, "access_token": "ms-access-1",
                  "refresh_token": "ms-refresh-1"})");
        // This endpoint returns different tokens, so the refresh test can tell which endpoint's
        // tokens were carried forward.
        reply(kOlderToken, 200,
              R"({"token_type": "bearer", "expires_in": 3600, "scope": "XboxLive.signin",
                  "access_token": "ms-access-2", "refresh_token": "ms-refresh-2",
                  "user_id": "u"})");
        // There are two xui entries; the identity token checked later uses uhs-7, the first one.
        reply(kXbl, 200,
              R"({"IssueInstant": "2024-05-01T10:00:00.0000000Z",
                  "NotAfter": "2024-05-15T10:00:00.0000000Z", "Token": "xbl-token",
                  "DisplayClaims": {"xui": [{"uhs": "uhs-7"}, {"uhs": "uhs-8"}]}})");
        reply(kXsts, 200,
              R"({"IssueInstant": "2024-05-01T10:00:01Z", "NotAfter": "2024-05-02T02:00:01Z",
                  "Token": "xsts-token", "DisplayClaims": {"xui": [{"uhs": "uhs-7"}]}})");
        reply(kLogin, 200,
              R"({"username": "a1b2", "roles": [], "access_token": "mc-access",
                  "token_type": "Bearer", "expires_in": 86400})");
        reply(kStore, 200,
              R"({"items": [{"name": "product_minecraft", "signature": "sig-1"}],
                  "signature": "sig", "keyId": "1"})");
        reply(kProfile, 200, kProfileBody);
    }

    // Handlers run on server threads, so a reply swapped in during a test is written under the
    // same mutex the handlers lock.
    void reply(const std::string& path, int status, std::string body) {
        const std::lock_guard lock(replies_->mutex);
        replies_->by_path[path] = {status, std::move(body)};
    }

    // The handler keeps its own shared_ptr to Replies and looks up the reply when each request
    // arrives, so later reply() calls change what an existing route answers.
    fakes::HttpServer::Handler answer(const std::string& path) {
        return [replies = replies_, path](const httplib::Request&, httplib::Response& res) {
            const std::lock_guard lock(replies->mutex);
            const auto& [status, body] = replies->by_path.at(path);
            res.status = status;
            res.set_content(body, "application/json");
        };
    }

    // The paths in the order the server received them, which is how the tests check the order of
    // the chain.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : server_.requests()) {
            out.push_back(request.path);
        }
        return out;
    }

    struct Replies {
        std::mutex mutex;
        std::map<std::string, std::pair<int, std::string>> by_path;
    };
    // Shared with the handlers through shared_ptr, so the replies outlive any request still being
    // handled while server_ shuts down.
    std::shared_ptr<Replies> replies_ = std::make_shared<Replies>();
    ServiceSettings previous_ = service_settings();
    fakes::HttpServer server_;
};

TEST_F(MicrosoftChainTest, LoginRunsTheFiveStepsAndCarriesWhatEachNeeds) {
    const CompleteLoginResponse result = complete_login(
        "client-1", std::nullopt, "http://localhost:8123/callback", "code-1", "verifier-1");

    Json expected = Json::parse(kProfileBody);
    expected["access_token"] = "mc-access";
    expected["refresh_token"] = "ms-refresh-1";
    // Comparing the dumped text also checks key order: the profile keys first, then access_token
    // and refresh_token.
    EXPECT_EQ(result.json().dump(), expected.dump());  // key order included
    EXPECT_EQ(result.name(), "Steve");
    EXPECT_EQ(result.skins().at(0).variant(), "CLASSIC");
    EXPECT_EQ(result.capes().at(0).alias(), "Migrator");
    EXPECT_EQ(result.access_token(), "mc-access");

    // The store endpoint is not called during a login; the chain goes straight from the login step
    // to the profile.
    EXPECT_EQ(paths(), (std::vector<std::string>{kToken, kXbl, kXsts, kLogin, kProfile}));
    const auto requests = server_.requests();
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("user-agent"), get_user_agent()) << request.path;
    }
    const auto& token = requests.at(0);
    EXPECT_EQ(token.method, "POST");
    EXPECT_EQ(token.header("Content-Type"), "application/x-www-form-urlencoded");
    // The scope's space is encoded as '+' and the redirect address is percent-encoded. No
    // client_secret is sent because none was given.
    EXPECT_EQ(token.body,
              "client_id=client-1&scope=XboxLive.signin+offline_access&code=code-1"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A8123%2Fcallback"
              "&grant_type=authorization_code&code_verifier=verifier-1");

    for (const auto& request : {requests.at(1), requests.at(2), requests.at(3)}) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Content-Type"), "application/json") << request.path;
        EXPECT_EQ(request.header("Accept"), "application/json") << request.path;
    }
    // The Xbox Live ticket is the Microsoft access token with a "d=" prefix, and the relying party
    // comes from the settings.
    EXPECT_EQ(Json::parse(requests.at(1).body).dump(),
              R"({"Properties":{"AuthMethod":"RPS","SiteName":"127.0.0.1",)"
              R"("RpsTicket":"d=ms-access-1"},"RelyingParty":"http://auth.xbox.test",)"
              R"("TokenType":"JWT"})");
    EXPECT_EQ(Json::parse(requests.at(2).body).dump(),
              R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-token"]},)"
              R"("RelyingParty":"rp://game.test/","TokenType":"JWT"})");
    // The login step combines the user hash and the XSTS token in the form "XBL3.0
    // x=<uhs>;<token>".
    EXPECT_EQ(Json::parse(requests.at(3).body).dump(),
              R"({"identityToken":"XBL3.0 x=uhs-7;xsts-token"})");

    const auto& profile = requests.at(4);
    EXPECT_EQ(profile.method, "GET");
    EXPECT_EQ(profile.header("Authorization"), "Bearer mc-access");
}

TEST_F(MicrosoftChainTest, RefreshUsesTheOlderEndpointAndHandsBackTheNewRefreshToken) {
    const CompleteLoginResponse result =
        complete_refresh("client-1", "secret-1", "http://never.sent/", "old-refresh");
    EXPECT_EQ(result.access_token(), "mc-access");
    EXPECT_EQ(result.refresh_token(), "ms-refresh-2");
    EXPECT_EQ(paths(), (std::vector<std::string>{kOlderToken, kXbl, kXsts, kLogin, kProfile}));
    const auto requests = server_.requests();
    EXPECT_EQ(requests.at(0).header("Content-Type"), "application/x-www-form-urlencoded");
    // On a refresh, client_secret comes after grant_type and no redirect_uri is sent.
    EXPECT_EQ(requests.at(0).body,
              "client_id=client-1&scope=XboxLive.signin+offline_access&refresh_token=old-refresh"
              "&grant_type=refresh_token&client_secret=secret-1");
    // The next step uses the access token from the older endpoint ("ms-access-2").
    EXPECT_EQ(Json::parse(requests.at(1).body)["Properties"]["RpsTicket"], "d=ms-access-2");
}

TEST_F(MicrosoftChainTest, SingleStepsSendTheirOwnRequestAndHandBackAnyReply) {
    get_authorization_token("client-1", "secret-1", "http://localhost/cb", "code-1", "verifier-1");
    // With both a secret and a verifier, client_secret is placed between grant_type and
    // code_verifier.
    EXPECT_NE(server_.last_request().body.find(
                  "&grant_type=authorization_code&client_secret=secret-1&code_verifier=verifier-1"),
              std::string::npos);

    const MinecraftStoreResponse store = get_store_information("mc-access");
    EXPECT_EQ(store.items().at(0).name(), "product_minecraft");
    EXPECT_EQ(server_.last_request().path, kStore);
    EXPECT_EQ(server_.last_request().header("Authorization"), "Bearer mc-access");
    EXPECT_EQ(server_.last_request().header("user-agent"), get_user_agent());

    // An error status with a JSON body is the operation's result, typed all the same.
    reply(kToken, 400,
          R"({"error": "invalid_grant", "error_description": "AADSTS70000: code expired"})");
    // A 400 reply does not throw; its body becomes the typed response.
    const AuthorizationTokenResponse error = get_authorization_token(
        "client-1", std::nullopt, "http://localhost/cb", "code-1", "verifier-1");
    EXPECT_EQ(error.json()["error"], "invalid_grant");
    // A missing key is reported only when it is read, as MissingKeyError.
    EXPECT_THROW(error.access_token(), MissingKeyError);

    // Without a secret and a verifier (a login address without PKCE): the five fields alone.
    get_authorization_token("client-1", std::nullopt, "http://localhost/cb", "code-1");
    EXPECT_EQ(server_.last_request().body,
              "client_id=client-1&scope=XboxLive.signin+offline_access&code=code-1"
              "&redirect_uri=http%3A%2F%2Flocalhost%2Fcb&grant_type=authorization_code");
}

// Cookies set by the library's other requests and by each sign-in reply: none is sent back, on a
// sign-in or on a later request of the library (here or in an earlier run of the test).
TEST_F(MicrosoftChainTest, NoSignInRequestCarriesACookieOfAnEarlierOne) {
    // A route outside the chain that sets a cookie, used before and after the sign-ins.
    server_.get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "library=1; Path=/");
        res.set_content("{}", "application/json");
    });
    // Each chain handler is wrapped so that it still gives its usual reply and also sets a cookie
    // named after its step.
    for (const char* path : {kToken, kOlderToken, kXbl, kXsts, kLogin, kProfile}) {
        const std::string method = path == std::string(kProfile) ? "GET" : "POST";
        server_.route(
            method, path,
            [inner = answer(path), path](const httplib::Request& req, httplib::Response& res) {
                inner(req, res);
                res.set_header("Set-Cookie", std::string("step=") + path + "; Path=/");
            });
    }
    library_get(server_.url("/elsewhere"));
    complete_login("client-1", std::nullopt, "http://localhost/cb", "code-1", "verifier-1");
    complete_refresh("client-1", std::nullopt, std::nullopt, "old-refresh");
    library_get(server_.url("/elsewhere"));

    const auto requests = server_.requests();
    // 1 + 5 login + 5 refresh + 1 = 12 requests; a different count means the chain took other
    // steps.
    ASSERT_EQ(requests.size(), 12u);
    for (const auto& request : requests) {
        EXPECT_FALSE(request.has_header("Cookie"))
            << request.path << ": " << request.header("Cookie");
    }
}

using Check = std::function<void(const std::function<void()>& run)>;

// run() must fail with E, which `inspect` then looks at.
template <class E>
Check fails(std::function<void(const E&)> inspect) {
    // Fails the test if run() returns normally. An exception of another type is not caught here,
    // so it reaches gtest and fails the test.
    return [inspect](const std::function<void()>& run) {
        try {
            run();
            ADD_FAILURE() << "no failure";
        } catch (const E& error) {
            inspect(error);
        }
    };
}

template <class E>
Check fails_with(std::string text) {
    return fails<E>([text](const E& error) { EXPECT_EQ(std::string(error.what()), text); });
}

// Compares the key path the error reports, for example "xui[0]", rather than its message.
Check missing_key(std::string key) {
    return fails<MissingKeyError>(
        [key](const MissingKeyError& error) { EXPECT_EQ(error.key, key); });
}

struct FailureCase {
    std::string name;
    std::vector<std::tuple<std::string, int, std::string>> replies;
    bool refresh;  // complete_refresh, else complete_login
    // How many requests the server received before the chain stopped, which shows where the
    // failure ended it.
    std::size_t requests;
    Check check;
};

TEST_F(MicrosoftChainTest, EachFailureEndsTheChainWhereItShows) {
    const std::string azure =
        "It looks like your Azure App don't have the Permission to use the Minecraft API. Take a "
        "look at the Documentation for more Information.";
    const std::string no_game = "This Account does not own Minecraft";
    const std::string app_refused =
        R"({"path": "/authentication/login_with_xbox", "errorMessage": "Invalid app registration"})";
    const std::string not_found =
        R"({"path": "/minecraft/profile", "errorType": "NOT_FOUND", "error": "NOT_FOUND",
            "errorMessage": "The server has not found anything matching the request URI"})";
    const std::string refresh_refused =
        R"({"error": "invalid_grant", "error_description": "The refresh token has expired",
            "access_token": "ms-access-2"})";
    // A 403 from the login step gives AzureAppNotPermitted on a login, but a MissingKeyError on a
    // refresh. A 404 profile gives AccountNotOwnMinecraft on both. An "error" key in a refresh
    // reply gives InvalidRefreshToken even when the status is 200 and the value is null. A missing
    // refresh_token is reported only after all five requests.
    const std::vector<FailureCase> cases = {
        {"Azure app not permitted",
         {{kLogin, 403, app_refused}},
         false,
         4,
         fails_with<AzureAppNotPermitted>(azure)},
        {"Azure app not permitted, refreshing",
         {{kLogin, 403, app_refused}},
         true,
         4,
         missing_key("access_token")},
        {"account without the game",
         {{kProfile, 404, not_found}},
         false,
         5,
         fails_with<AccountNotOwnMinecraft>(no_game)},
        {"account without the game, refreshing",
         {{kProfile, 404, not_found}},
         true,
         5,
         fails_with<AccountNotOwnMinecraft>(no_game)},
        {"invalid refresh token",
         {{kOlderToken, 400, refresh_refused}},
         true,
         1,
         fails_with<InvalidRefreshToken>("")},
        {"refresh error present but null",
         {{kOlderToken, 200, R"({"error": null, "access_token": "ms-access-2"})"}},
         true,
         1,
         fails_with<InvalidRefreshToken>("")},
        {"token endpoint refuses the code",
         {{kToken, 400, R"({"error": "invalid_grant"})"}},
         false,
         1,
         missing_key("access_token")},
        {"Xbox Live without claims",
         {{kXbl, 200, R"({"Token": "xbl-token"})"}},
         false,
         2,
         missing_key("DisplayClaims")},
        {"Xbox Live without users",
         {{kXbl, 200, R"({"Token": "xbl-token", "DisplayClaims": {"xui": []}})"}},
         false,
         2,
         missing_key("xui[0]")},
        {"XSTS refuses",
         {{kXsts, 401, R"({"XErr": 2148916233, "Message": ""})"}},
         false,
         3,
         missing_key("Token")},
        {"token reply without refresh token",
         {{kToken, 200, R"({"access_token": "ms-access-1"})"}},
         false,
         5,
         missing_key("refresh_token")},
        {"body that is not JSON",
         {{kToken, 200, R"({"access_token": "ms-access-1)"}},
         false,
         1,
         [](const std::function<void()>& run) {
             EXPECT_THROW(run(), nlohmann::json::parse_error);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the usual replies first, because the previous case overwrote one of them.
        serve_usual_replies();
        for (const auto& [path, status, body] : c.replies) {
            reply(path, status, body);
        }
        // Clears the request log so the request count refers only to this case.
        server_.clear_requests();
        // Checks that no secret appears in the message, then rethrows so check sees the original
        // exception.
        const auto run = [&c] {
            try {
                if (c.refresh) {
                    complete_refresh("client-1", "secret-1", std::nullopt, "old-refresh");
                } else {
                    complete_login("client-1", "secret-1", "http://localhost/cb", "code-1",
                                   "verifier-1");
                }
            } catch (const std::exception& error) {
                const std::string text = error.what();
                for (const auto& secret : kSecrets) {
                    EXPECT_EQ(text.find(secret), std::string::npos) << text;
                }
                throw;
            }
        };
        c.check(run);
        EXPECT_EQ(server_.request_count(), c.requests);
    }
}

TEST_F(MicrosoftChainTest, OtherProfileErrorsPassWithTheTokens) {
    // A 500 status, unlike a 404, is not turned into an exception.
    reply(kProfile, 500, R"({"error": "SERVICE_UNAVAILABLE", "errorMessage": "later"})");
    const CompleteLoginResponse result =
        complete_login("client-1", std::nullopt, "http://localhost/cb", "code-1", "verifier-1");
    // The error body becomes the result, with the Minecraft access token and Microsoft refresh
    // token appended.
    EXPECT_EQ(result.json().dump(),
              R"({"error":"SERVICE_UNAVAILABLE","errorMessage":"later",)"
              R"("access_token":"mc-access","refresh_token":"ms-refresh-1"})");
}

TEST_F(MicrosoftChainTest, AStalledServiceEndsTheRequest) {
    ServiceSettings settings = service_settings();
    // Shortened so the request gives up after 100 ms rather than 10 s.
    settings.read_timeout = 100ms;
    set_service_settings(settings);
    server_.get("/minecraft/profile", [this](const httplib::Request&, httplib::Response& res) {
        // Holds the reply back far longer than the read timeout.
        server_.wait_for_stop(30s);
        res.set_content("{}", "application/json");
    });
    try {
        get_profile("mc-access");
        ADD_FAILURE() << "no failure";
    } catch (const support::http::TransportError& error) {
        // The transport error text must not contain the bearer token.
        EXPECT_EQ(std::string(error.what()).find("mc-access"), std::string::npos);
    }
}

TEST(MicrosoftRecords, ViewsKeepEveryKeyAndFailOnlyWhenAMissingOneIsRead) {
    const XSTSResponse xsts(Json::parse(
        R"({"Token": "t", "DisplayClaims": {"xui": [{"uhs": "h", "agg": "Adult"}]}, "X": 1})"));
    // Accessors read keys from the stored JSON; unknown keys such as "X" stay available through
    // json().
    EXPECT_EQ(xsts.Token(), "t");
    EXPECT_EQ(xsts.DisplayClaims().xui().at(0).uhs(), "h");
    EXPECT_EQ(xsts.json()["X"], 1);
    // NotAfter is missing, and reading it is the only thing that fails.
    EXPECT_THROW(xsts.NotAfter(), MissingKeyError);

    const MinecraftAuthenticateResponse login(Json::parse(
        R"({"username": "u", "roles": [1, "a", null], "access_token": "a",
            "token_type": "Other", "expires_in": 86400})"));
    // Roles of any JSON type are kept, nulls included.
    EXPECT_EQ(login.roles().size(), 3u);
    EXPECT_EQ(login.token_type(), "Other");  // passed on unchecked
    EXPECT_EQ(login.expires_in(), 86400);

    const MinecraftProfileResponse profile(Json::parse(R"({"error": "NOT_FOUND"})"));
    EXPECT_EQ(profile.error(), "NOT_FOUND");
    // An error body still builds a profile record; it fails only when a profile field is read.
    EXPECT_THROW(profile.name(), MissingKeyError);
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
