// The login address, PKCE, state and reading the code back from the redirect address.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/microsoft_account.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/http.hpp"

namespace rarurarez_idoredur_uri {
namespace {

// Returns true only when every character is a letter, digit, '-' or '_', the URL-safe base64
// alphabet; an empty string also passes, because find_first_not_of then finds nothing and returns
// npos.
bool urlsafe_alphabet_only(const std::string& text) {
    return text.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

TEST(MicrosoftLogin, ChallengeIsTheS256TransformOfTheVerifier) {
    // RFC 7636, appendix B.
    EXPECT_EQ(pkce_code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    // Two verifiers are generated so that the inequality check after the loop would catch a
    // generator that returns the same value on every call.
    const PkceData first = _generate_pkce_data();
    const PkceData second = _generate_pkce_data();
    for (const PkceData& pkce : {first, second}) {
        EXPECT_EQ(pkce.code_verifier.size(), 128u);
        EXPECT_TRUE(urlsafe_alphabet_only(pkce.code_verifier));
        // An S256 challenge is the unpadded base64url form of a 32-byte SHA-256 digest: 256 bits
        // at 6 bits per character is 42.67, rounded up to 43 characters.
        EXPECT_EQ(pkce.code_challenge.size(), 43u);
        // Recomputing the challenge from the verifier ties the two fields together, so a challenge
        // built from anything else fails here.
        EXPECT_EQ(pkce.code_challenge, pkce_code_challenge(pkce.code_verifier));
        EXPECT_EQ(pkce.code_challenge_method, "S256");
    }
    EXPECT_NE(first.code_verifier, second.code_verifier);
}

// Two calls with the same client and redirect must differ in both state and verifier, so neither
// value may come from the inputs alone or be reused between calls.
TEST(MicrosoftLogin, LoginAddressCarriesFreshStateAndChallenge) {
    ServiceSettings settings = service_settings();
    // Overriding the identity host in the scoped settings makes the expected address prefix fixed,
    // whatever the default settings hold.
    settings.microsoft_identity = "https://identity.test";
    const ScopedServiceSettings scoped(settings);

    const std::string redirect = "http://localhost:8123/callback";
    const SecureLoginData login = get_secure_login_data("client-1", redirect);
    const SecureLoginData again = get_secure_login_data("client-1", redirect);
    EXPECT_NE(login.state, again.state);
    EXPECT_NE(login.code_verifier, again.code_verifier);
    EXPECT_EQ(login.state.size(), 22u);
    EXPECT_TRUE(urlsafe_alphabet_only(login.state));
    EXPECT_EQ(login.code_verifier.size(), 128u);

    const std::string prefix = "https://identity.test/consumers/oauth2/v2.0/authorize?";
    // rfind(prefix, 0) returns 0 only when the address begins with the prefix; ASSERT ends the
    // test so that substr is never applied to an address without it.
    ASSERT_EQ(login.login_url.rfind(prefix, 0), 0u) << login.login_url;
    const std::string query = login.login_url.substr(prefix.size());
    // The '&' on both sides means redirect_uri must be neither the first nor the last parameter,
    // and ':' and '/' must be percent-encoded.
    EXPECT_NE(query.find("&redirect_uri=http%3A%2F%2Flocalhost%3A8123%2Fcallback&"),
              std::string::npos);
    // The space inside the scope travels as '+', the form-encoding convention, not as %20.
    EXPECT_NE(query.find("&scope=XboxLive.signin+offline_access&"), std::string::npos);

    const support::http::Fields expected = {
        {"client_id", "client-1"},
        {"response_type", "code"},
        {"redirect_uri", redirect},
        {"response_mode", "query"},
        {"scope", "XboxLive.signin offline_access"},
        {"state", login.state},
        {"code_challenge", pkce_code_challenge(login.code_verifier)},
        {"code_challenge_method", "S256"}};
    // Decoding the whole query and comparing it with the full field set catches extra or missing
    // parameters that the substring searches above would not notice.
    EXPECT_EQ(support::http::decode_fields(query), expected);

    // A caller's state is used as it is (its form unchecked) and travels form-encoded.
    const SecureLoginData own = get_secure_login_data("client-1", redirect, "my state/+1");
    EXPECT_EQ(own.state, "my state/+1");
    // Trace: "my state/+1" becomes my+state%2F%2B1, with the space as '+', '/' as %2F and the
    // literal '+' as %2B, so the plus is not read back as a space.
    EXPECT_NE(own.login_url.find("&state=my+state%2F%2B1&"), std::string::npos) << own.login_url;
    EXPECT_EQ(own.code_verifier.size(), 128u);
    // An empty caller state is kept empty and not replaced by a generated one.
    EXPECT_EQ(get_secure_login_data("client-1", redirect, "").state, "");
}

TEST(MicrosoftLogin, PlainLoginAddressCarriesNeitherStateNorChallenge) {
    ServiceSettings settings = service_settings();
    settings.microsoft_identity = "https://identity.test";
    const ScopedServiceSettings scoped(settings);

    EXPECT_EQ(get_login_url("client-1", "http://localhost:8123/callback"),
              "https://identity.test/consumers/oauth2/v2.0/authorize?client_id=client-1"
              "&response_type=code&redirect_uri=http%3A%2F%2Flocalhost%3A8123%2Fcallback"
              "&response_mode=query&scope=XboxLive.signin+offline_access");
}

// One redirect address with the outcome expected from each reader; failure is called only for
// cases whose code is empty.
struct RedirectCase {
    std::string name;
    std::string url;
    // What get_auth_code_from_url gives, checking nothing; url_contains_auth_code tells whether
    // there is one.
    std::optional<std::string> first_code;
    // The code parse_auth_code_url gives with the kept state "St4te-x_Y", or the failure.
    std::optional<std::string> code;
    std::function<void(const std::string& url)> failure;
};

// Passes only if parse_auth_code_url throws MissingKeyError naming the given key; any other
// exception escapes the try and fails the test.
void missing(const std::string& url, const std::string& key) {
    try {
        parse_auth_code_url(url, "St4te-x_Y");
        ADD_FAILURE() << "no failure";
    } catch (const MissingKeyError& error) {
        EXPECT_EQ(error.key, key);
    }
}

// Only the state-mismatch cases use this, and their code is either "abc" or absent, which is why
// the message is searched for "abc".
void mismatch(const std::string& url) {
    try {
        parse_auth_code_url(url, "St4te-x_Y");
        ADD_FAILURE() << "no failure";
    } catch (const StateMismatch& error) {
        // Neither state nor code reaches the text.
        const std::string text = error.what();
        EXPECT_EQ(text.find("St4te"), std::string::npos) << text;
        EXPECT_EQ(text.find("abc"), std::string::npos) << text;
    }
}

// get_auth_code_from_url reads the code without looking at the state, while parse_auth_code_url
// accepts it only with a matching state.
TEST(MicrosoftLogin, ReadsTheCodeOnlyWithTheKeptState) {
    const std::string base = "http://localhost:8123/callback";
    const auto no_state = [](const std::string& url) { missing(url, "state"); };
    const auto no_code = [](const std::string& url) { missing(url, "code"); };
    // Traces: "%zz" is not a valid escape and stays literal; an empty code is skipped for a later
    // one, but of two non-empty codes the first wins; an empty state counts as missing, not as a
    // mismatch; "?state=Other" fails as a mismatch, not as a missing code, so the state is
    // compared first; the state comparison is case-sensitive; text after '#' is never read.
    const std::vector<RedirectCase> cases = {
        {"plain", base + "?code=M.C5_abc&state=St4te-x_Y", "M.C5_abc", "M.C5_abc", {}},
        {"extra parameters",
         base + "?session_state=1&code=abc&lc=1033&state=St4te-x_Y&flag",
         "abc",
         "abc",
         {}},
        {"encoded characters",
         base + "?code=a%2Fb%2Bc+d%C3%A9%zz&state=St4te%2Dx%5FY",
         "a/b+c d\xC3\xA9%zz",
         "a/b+c d\xC3\xA9%zz",
         {}},
        {"bytes that are not UTF-8",
         base + "?code=a%FFb&state=St4te-x_Y",
         "a\xEF\xBF\xBD"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         {}},
        {"first of two codes",
         base + "?code=first&code=second&state=St4te-x_Y",
         "first",
         "first",
         {}},
        {"empty code before a code", base + "?code=&code=abc&state=St4te-x_Y", "abc", "abc", {}},
        {"fragment is not read", base + "?code=abc&state=St4te-x_Y#state=other", "abc", "abc", {}},
        {"code only after #", base + "#code=abc&state=St4te-x_Y", {}, {}, no_state},
        {"no state", base + "?code=abc", "abc", {}, no_state},
        {"empty state", base + "?code=abc&state=", "abc", {}, no_state},
        {"other state", base + "?code=abc&state=Other", "abc", {}, mismatch},
        {"state in other case", base + "?code=abc&state=st4te-x_y", "abc", {}, mismatch},
        {"state checked before code", base + "?state=Other", {}, {}, mismatch},
        {"no code", base + "?state=St4te-x_Y", {}, {}, no_code},
        {"empty code", base + "?code=&state=St4te-x_Y", {}, {}, no_code},
        {"error parameters",
         base + "?error=access_denied&error_description=The+user+has+denied&state=St4te-x_Y",
         {},
         {},
         no_code},
        {"no query", base, {}, {}, no_state},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared for every case, including failing ones: "no state" still yields "abc" from the
        // unchecked reader.
        EXPECT_EQ(get_auth_code_from_url(c.url), c.first_code);
        // Must agree with the unchecked reader, so an empty code counts as no code.
        EXPECT_EQ(url_contains_auth_code(c.url), c.first_code.has_value());
        if (c.code) {
            EXPECT_EQ(parse_auth_code_url(c.url, "St4te-x_Y"), *c.code);
        } else {
            // A case without an expected code must have a failure checker; calling an empty
            // std::function throws std::bad_function_call.
            c.failure(c.url);
        }
    }
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
