/*
 * Signs a Microsoft account in to the game services. It builds login addresses, with or without
 * state and PKCE, reads the code back from the redirect address, and then runs the chain: token
 * endpoint, Xbox Live, XSTS, game-services login and profile. Each reply's JSON is wrapped in a
 * record type, and the next step reads one field from it. The Microsoft access token feeds Xbox
 * Live; that reply's token feeds XSTS, and its first user hash goes with the XSTS token into the
 * game-services login, whose access token fetches the profile. complete_login and complete_refresh
 * differ in how the first token is obtained and in what they check; both end in finish, which adds
 * the two tokens to the profile reply.
 */
#include "rarurarez_idoredur_uri/microsoft_account.hpp"

#include <utility>
#include <vector>

#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/base64.hpp"
#include "support/digest.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace rarurarez_idoredur_uri {

namespace http = support::http;

namespace {

constexpr std::size_t kVerifierLength = 128;
constexpr std::size_t kVerifierRandomBytes = 128;  // 171 Base64 characters, cut to 128
constexpr std::size_t kStateRandomBytes = 16;

// The host (without scheme, port or path) of a base address such as "https://h:443".
std::string host_of(std::string_view address) {
    if (const auto scheme = address.find("://"); scheme != std::string_view::npos) {
        address.remove_prefix(scheme + 3);
    }
    address = address.substr(0, address.find_first_of("/?#"));
    if (const auto colon = address.rfind(':');
        colon != std::string_view::npos && address.find(']', colon) == std::string_view::npos) {
        address = address.substr(0, colon);
    }
    return std::string(address);
}

// The decoded query pairs of an address whose value is not empty; the fragment is not read.
http::Fields query_of(std::string_view url) {
    // The fragment is dropped before "?" is searched for, so a "?" or "code" inside the fragment
    // is never read.
    url = url.substr(0, url.find('#'));
    const auto question = url.find('?');
    if (question == std::string_view::npos) {
        return {};
    }
    http::Fields fields = http::decode_fields(url.substr(question + 1));
    // With empty values removed, "?code=&code=abc" makes first_value give "abc", and "?code="
    // gives none at all.
    std::erase_if(fields, [](const auto& field) { return field.second.empty(); });
    return fields;
}

std::optional<std::string> first_value(const http::Fields& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// A reply body as JSON. A body that is not JSON fails with the reader's error, rebuilt without
// the reader's quote of the body: that quote may hold a token.
Json read_reply(const http::Response& response, std::string_view what) {
    try {
        return support::parse_json(response.body);
    } catch (const nlohmann::json::parse_error& error) {
        throw support::json_parse_error(error.id, error.byte, response.body,
                                        http::address_for_text(response.url),
                                        "the reply of the " + std::string(what) + " is not JSON");
    }
}

http::Fields json_headers() {
    return {{"Content-Type", "application/json"},
            {"user-agent", get_user_agent()},
            {"Accept", "application/json"}};
}

http::Fields bearer_headers(const std::string& access_token) {
    return {{"Authorization", "Bearer " + access_token}, {"user-agent", get_user_agent()}};
}

// Each request goes through a session of its own, dropped with the reply: no cookie,
// connection or TLS session is kept from one sign-in request to the next.
Json post_form(const std::string& url, const http::Fields& form, std::string_view what) {
    const http::Fields headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                                  {"user-agent", get_user_agent()}};
    return read_reply(new_library_session()->post_form(url, form, library_timeouts(), headers),
                      what);
}

Json post_json(const std::string& url, const Json& body, std::string_view what) {
    return read_reply(
        new_library_session()->post_json(url, body, library_timeouts(), json_headers()), what);
}

// The body of an Xbox Live or XSTS request.
Json xbox_request(Json properties, const std::string& relying_party) {
    Json body = Json::object();
    body["Properties"] = std::move(properties);
    body["RelyingParty"] = relying_party;
    body["TokenType"] = "JWT";
    return body;
}

Json get_with_token(const std::string& url, const std::string& access_token,
                    std::string_view what) {
    return read_reply(
        new_library_session()->get(url, {}, library_timeouts(), bearer_headers(access_token)),
        what);
}

// Steps 2 to 5 of both chains: from the Microsoft access token to the game-services login reply.
MinecraftAuthenticateResponse sign_in_to_game_services(const AuthorizationTokenResponse& token) {
    const XBLResponse xbl = authenticate_with_xbl(token.access_token());
    const std::vector<XuiEntry> users = xbl.DisplayClaims().xui();
    // An empty claims list fails here rather than at front(), which would be undefined on an empty
    // vector.
    if (users.empty()) {
        throw MissingKeyError("xui[0]");
    }
    const std::string userhash = users.front().uhs();
    // XSTS takes the Xbox Live token, not the Microsoft one; only the first user's hash is used.
    const XSTSResponse xsts = authenticate_with_xsts(xbl.Token());
    return authenticate_with_minecraft(userhash, xsts.Token());
}

// Steps 7 to 9: the profile, refused for an account without the game, with the two tokens.
CompleteLoginResponse finish(const MinecraftAuthenticateResponse& login,
                             const AuthorizationTokenResponse& token) {
    const std::string access_token = login.access_token();
    MinecraftProfileResponse profile = get_profile(access_token);
    // contains is tested first so that at() cannot throw. An "error" with any other value passes
    // into the result unchanged.
    if (profile.contains("error") && profile.json().at("error") == "NOT_FOUND") {
        throw AccountNotOwnMinecraft();
    }
    CompleteLoginResponse result(std::move(profile.json()));
    // Setting the tokens after construction overwrites any "access_token" or "refresh_token" the
    // profile reply itself carried.
    result.set_access_token(access_token);
    result.set_refresh_token(token.refresh_token());
    return result;
}

// The login address with the given query parameters.
std::string login_url(const std::string& client_id, const std::string& redirect_uri,
                      const http::Fields& protection = {}) {
    http::Fields query = {{"client_id", client_id},
                          {"response_type", "code"},
                          {"redirect_uri", redirect_uri},
                          {"response_mode", "query"},
                          {"scope", std::string(SCOPE)}};
    // The protection pairs come after the five fixed pairs, which gives the query order the header
    // states.
    query.insert(query.end(), protection.begin(), protection.end());
    return http::with_query(auth_url(), query);
}

}  // namespace

// ---- Login address, PKCE and state ----------------------------------------------------------

std::string auth_url() {
    return service_settings().microsoft_identity + "/consumers/oauth2/v2.0/authorize";
}

std::string token_url() {
    return service_settings().microsoft_identity + "/consumers/oauth2/v2.0/token";
}

std::string pkce_code_challenge(std::string_view code_verifier) {
    support::Sha256 digest;
    digest.update(code_verifier);
    // The 32-byte digest is 256 bits; at 6 bits per character that makes 43 characters without
    // padding.
    return support::base64url_encode(digest.digest(), false);
}

PkceData _generate_pkce_data() {
    std::string verifier = support::token_urlsafe(kVerifierRandomBytes).substr(0, kVerifierLength);
    std::string challenge = pkce_code_challenge(verifier);
    return PkceData{std::move(verifier), std::move(challenge), "S256"};
}

std::string generate_state() {
    return support::token_urlsafe(kStateRandomBytes);
}

std::string get_login_url(const std::string& client_id, const std::string& redirect_uri) {
    return login_url(client_id, redirect_uri);
}

SecureLoginData get_secure_login_data(const std::string& client_id, const std::string& redirect_uri,
                                      const std::optional<std::string>& state) {
    PkceData pkce = _generate_pkce_data();
    // A given state is kept as it is, even an empty one; only a missing one is generated.
    std::string kept_state = state ? *state : generate_state();
    std::string url = login_url(client_id, redirect_uri,
                                {{"state", kept_state},
                                 {"code_challenge", pkce.code_challenge},
                                 {"code_challenge_method", pkce.code_challenge_method}});
    // The challenge goes only into the address. The verifier is handed back so the caller can send
    // it later to get_authorization_token.
    return SecureLoginData{std::move(url), std::move(kept_state), std::move(pkce.code_verifier)};
}

bool url_contains_auth_code(std::string_view url) {
    return get_auth_code_from_url(url).has_value();
}

std::optional<std::string> get_auth_code_from_url(std::string_view url) {
    return first_value(query_of(url), "code");
}

StateMismatch::StateMismatch()
    : Error("The state of the redirect address does not match the state of the login request") {}

std::string parse_auth_code_url(std::string_view url, std::string_view state) {
    const http::Fields query = query_of(url);
    // The state is checked before the code, so a mismatch throws even when the code is missing.
    // The comparison is exact, byte for byte.
    if (required(first_value(query, "state"), "state") != state) {
        throw StateMismatch();
    }
    return required(first_value(query, "code"), "code");
}

// ---- Tokens and the chain to the game services ----------------------------------------------

AuthorizationTokenResponse get_authorization_token(
    const std::string& client_id, const std::optional<std::string>& client_secret,
    const std::string& redirect_uri, const std::string& auth_code,
    const std::optional<std::string>& code_verifier) {
    http::Fields form = {{"client_id", client_id},
                         {"scope", std::string(SCOPE)},
                         {"code", auth_code},
                         {"redirect_uri", redirect_uri},
                         {"grant_type", "authorization_code"}};
    // The secret and the verifier are appended after the five fixed fields, and only when given.
    if (client_secret) {
        form.emplace_back("client_secret", *client_secret);
    }
    if (code_verifier) {
        form.emplace_back("code_verifier", *code_verifier);
    }
    return AuthorizationTokenResponse(post_form(token_url(), form, "token endpoint"));
}

AuthorizationTokenResponse refresh_authorization_token(
    const std::string& client_id, const std::optional<std::string>& client_secret,
    const std::optional<std::string>& /*redirect_uri: accepted, not sent*/,
    const std::string& refresh_token) {
    http::Fields form = {{"client_id", client_id},
                         {"scope", std::string(SCOPE)},
                         {"refresh_token", refresh_token},
                         {"grant_type", "refresh_token"}};
    if (client_secret) {
        form.emplace_back("client_secret", *client_secret);
    }
    // Refreshing goes to the microsoft_live endpoint, not token_url(), with the same scope.
    return AuthorizationTokenResponse(post_form(
        service_settings().microsoft_live + "/oauth20_token.srf", form, "account token endpoint"));
}

XBLResponse authenticate_with_xbl(const std::string& access_token) {
    // Settings are read once, so the address and the relying party come from the same settings.
    const ServiceSettings settings = service_settings();
    Json properties = Json::object();
    properties["AuthMethod"] = "RPS";
    properties["SiteName"] = host_of(settings.xbox_user_auth);
    properties["RpsTicket"] = "d=" + access_token;
    return XBLResponse(post_json(settings.xbox_user_auth + "/user/authenticate",
                                 xbox_request(std::move(properties), settings.xbox_relying_party),
                                 "Xbox Live sign-in"));
}

XSTSResponse authenticate_with_xsts(const std::string& xbl_token) {
    const ServiceSettings settings = service_settings();
    Json properties = Json::object();
    properties["SandboxId"] = "RETAIL";
    properties["UserTokens"] = Json::array({xbl_token});
    return XSTSResponse(
        post_json(settings.xsts_auth + "/xsts/authorize",
                  xbox_request(std::move(properties), settings.game_services_relying_party),
                  "XSTS authorization"));
}

MinecraftAuthenticateResponse authenticate_with_minecraft(const std::string& userhash,
                                                          const std::string& xsts_token) {
    Json body = Json::object();
    // Example: userhash "123" and XSTS token "T" give "XBL3.0 x=123;T".
    body["identityToken"] = "XBL3.0 x=" + userhash + ";" + xsts_token;
    return MinecraftAuthenticateResponse(
        post_json(service_settings().game_services + "/authentication/login_with_xbox", body,
                  "game services login"));
}

MinecraftStoreResponse get_store_information(const std::string& access_token) {
    return MinecraftStoreResponse(get_with_token(
        service_settings().game_services + "/entitlements/mcstore", access_token, "entitlements"));
}

MinecraftProfileResponse get_profile(const std::string& access_token) {
    return MinecraftProfileResponse(get_with_token(
        service_settings().game_services + "/minecraft/profile", access_token, "profile"));
}

CompleteLoginResponse complete_login(const std::string& client_id,
                                     const std::optional<std::string>& client_secret,
                                     const std::string& redirect_uri, const std::string& auth_code,
                                     const std::optional<std::string>& code_verifier) {
    const AuthorizationTokenResponse token =
        get_authorization_token(client_id, client_secret, redirect_uri, auth_code, code_verifier);
    const MinecraftAuthenticateResponse login = sign_in_to_game_services(token);
    // Only the first sign-in checks this. In complete_refresh a missing token fails inside finish,
    // when login.access_token() is read.
    if (!login.contains("access_token")) {
        throw AzureAppNotPermitted();
    }
    return finish(login, token);
}

CompleteLoginResponse complete_refresh(const std::string& client_id,
                                       const std::optional<std::string>& client_secret,
                                       const std::optional<std::string>& redirect_uri,
                                       const std::string& refresh_token) {
    const AuthorizationTokenResponse token =
        refresh_authorization_token(client_id, client_secret, redirect_uri, refresh_token);
    // Present counts, whatever the value: {"error": null} is a refused refresh too.
    if (token.json().is_object() && token.json().contains("error")) {
        throw InvalidRefreshToken();
    }
    // finish takes the refresh token from this new reply, so the result carries the one the
    // refresh returned.
    return finish(sign_in_to_game_services(token), token);
}

}  // namespace rarurarez_idoredur_uri
