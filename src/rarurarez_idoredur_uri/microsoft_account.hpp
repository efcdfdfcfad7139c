#pragma once
// Signing a Microsoft account in to the game services: the OAuth 2.0 authorization-code flow of
// the Microsoft identity platform for consumer accounts, secured with PKCE ("S256") and a state
// value, followed by the chain Xbox Live -> XSTS -> game services -> profile.
//
// A first sign-in:
//   1. get_secure_login_data(client_id, redirect_uri) gives the login address, the state and the
//      code verifier; the caller keeps the last two.
//   2. The caller shows the login address in a browser; the identity platform sends the browser
//      back to the redirect address with "code" and "state" in its query.
//   3. url_contains_auth_code(address) tells when it has arrived; parse_auth_code_url(address,
//      kept state) checks the state and gives the authorization code.
//   4. complete_login(client_id, client_secret, redirect_uri, code, code verifier) gives the
//      profile with the game-services access token and the refresh token; later sign-ins use
//      complete_refresh with that refresh token.
//
// get_login_url and get_auth_code_from_url are simpler forms of steps 1 and 3, without state and
// PKCE and checking nothing: they carry no protection against forged redirects or injected
// codes. The launcher uses neither.
//
// Nothing opens a browser or listens on a port, and nothing is kept between calls: the caller
// holds its own client id, secret, state, verifier and tokens. Every address comes from the
// service settings; every request carries the library's user agent, waits as the service
// settings allow and runs on the caller's thread. Each request goes through a session of its
// own: no cookie, connection or TLS session of an earlier request (of the sign-in or of the
// rest of the library) reaches it. No HTTP status is looked at: each reply's
// body is read as JSON and handed on (a reply that is not JSON fails with
// nlohmann::json::parse_error, whose text gives the address and the line and column, and holds
// nothing of the body). No error text of this unit
// holds a token, a code, a state or a secret.

#include <optional>
#include <string>
#include <string_view>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/microsoft_types.hpp"

namespace rarurarez_idoredur_uri {

// ---- Login address, PKCE and state ----------------------------------------------------------

// The scopes asked for: Xbox Live sign-in, and offline access (which brings a refresh token).
inline constexpr std::string_view SCOPE = "XboxLive.signin offline_access";

// The identity platform's authorize and token endpoints for consumer accounts.
std::string auth_url();
std::string token_url();

struct PkceData {
    std::string code_verifier;          // 128 characters of the URL-safe Base64 alphabet
    std::string code_challenge;         // 43 characters: the verifier's S256 transformation
    std::string code_challenge_method;  // always "S256"
};

// The S256 transformation: URL-safe Base64 of the SHA-256 of the verifier, without padding.
std::string pkce_code_challenge(std::string_view code_verifier);

// A fresh PKCE triple from the secure random source.
PkceData _generate_pkce_data();

// A login address without state and PKCE. Its query: client_id, response_type=code,
// redirect_uri, response_mode=query, scope, form-encoded in this order. No protection against
// forged redirects: prefer get_secure_login_data.
std::string get_login_url(const std::string& client_id, const std::string& redirect_uri);

// A fresh state of 22 characters (16 random bytes, URL-safe Base64 without padding).
std::string generate_state();

struct SecureLoginData {
    std::string login_url;
    std::string state;          // to hand to parse_auth_code_url
    std::string code_verifier;  // to hand to complete_login / get_authorization_token
};

// A login address with a state and a fresh PKCE challenge. Its query: client_id,
// response_type=code, redirect_uri, response_mode=query, scope, state, code_challenge,
// code_challenge_method=S256, form-encoded in this order. Without `state` a fresh one is
// generated; a given state is used unchanged, its form unchecked.
SecureLoginData get_secure_login_data(const std::string& client_id, const std::string& redirect_uri,
                                      const std::optional<std::string>& state = std::nullopt);

// Whether the address's query (before any "#") holds a non-empty "code".
bool url_contains_auth_code(std::string_view url);

// The first non-empty "code" of the address's query (before any "#"), decoded; none when there
// is none. Checks no state: no protection against forged redirects, prefer parse_auth_code_url.
std::optional<std::string> get_auth_code_from_url(std::string_view url);

// The redirect address carries another state than the one its sign-in began with: the answer
// does not belong to this sign-in and its code must not be used.
class StateMismatch : public Error {
  public:
    StateMismatch();
};

// The authorization code of the redirect address (the first non-empty "code" of its query,
// decoded), once its first non-empty "state" equals `state` exactly. Throws MissingKeyError
// naming "state" when the address has none, StateMismatch when it differs (the code is not
// looked at then), MissingKeyError naming "code" when there is no code. A "code" or "state"
// after "#" is not seen.
std::string parse_auth_code_url(std::string_view url, std::string_view state);

// ---- Tokens and the chain to the game services ----------------------------------------------

// Exchanges the authorization code at the token endpoint. `redirect_uri` is the one of the login
// address; `code_verifier` is the one of the login data (none for a login address without
// PKCE). A secret and a verifier are sent only when given. The reply is returned as it came,
// an error reply included.
AuthorizationTokenResponse get_authorization_token(
    const std::string& client_id, const std::optional<std::string>& client_secret,
    const std::string& redirect_uri, const std::string& auth_code,
    const std::optional<std::string>& code_verifier = std::nullopt);

// Exchanges a refresh token at the older Microsoft account token endpoint. `redirect_uri` is
// accepted and not used. The reply is returned as it came, an error reply included.
AuthorizationTokenResponse refresh_authorization_token(
    const std::string& client_id, const std::optional<std::string>& client_secret,
    const std::optional<std::string>& redirect_uri, const std::string& refresh_token);

// Trades the Microsoft access token for an Xbox Live user token.
XBLResponse authenticate_with_xbl(const std::string& access_token);

// Trades the Xbox Live token for an XSTS token for the game services.
XSTSResponse authenticate_with_xsts(const std::string& xbl_token);

// Logs in to the game services with the user hash and the XSTS token.
MinecraftAuthenticateResponse authenticate_with_minecraft(const std::string& userhash,
                                                          const std::string& xsts_token);

// The account's entitlements (not part of the chain).
MinecraftStoreResponse get_store_information(const std::string& access_token);

// The player's profile.
MinecraftProfileResponse get_profile(const std::string& access_token);

// The whole chain from an authorization code: token, Xbox Live, XSTS, game-services login,
// profile (five requests, one after another). Returns the profile reply with "access_token"
// (the game-services token) and "refresh_token" set. Throws AzureAppNotPermitted when the
// game-services login gives no access token, AccountNotOwnMinecraft when the profile reply's
// error is "NOT_FOUND", MissingKeyError for any other key the chain needs and a reply lacks.
CompleteLoginResponse complete_login(
    const std::string& client_id, const std::optional<std::string>& client_secret,
    const std::string& redirect_uri, const std::string& auth_code,
    const std::optional<std::string>& code_verifier = std::nullopt);

// The same chain from a refresh token; the result carries the new refresh token. Throws
// InvalidRefreshToken (without a text) when the token reply holds "error", whatever its value
// (null included); a game-services login without an access token fails with MissingKeyError;
// otherwise as complete_login.
CompleteLoginResponse complete_refresh(const std::string& client_id,
                                       const std::optional<std::string>& client_secret,
                                       const std::optional<std::string>& redirect_uri,
                                       const std::string& refresh_token);

}  // namespace rarurarez_idoredur_uri
