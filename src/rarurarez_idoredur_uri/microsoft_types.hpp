#pragma once
// The replies of the Microsoft account sign-in chain (microsoft_account.hpp) and the record of
// its result.
//
// Every record is a view over the reply's JSON object exactly as it arrived (record.hpp): nothing
// is checked when a reply becomes a record, keys the record does not name (an "error" among
// them) stay in it, and a named key that the reply lacks fails only when it is read
// (MissingKeyError). Values are handed out as sent: a `token_type` other than "Bearer" or a
// `state` other than "ACTIVE"/"INACTIVE" passes unchanged. Test for a key with contains().
//
// The nested parts of the replies are named without a leading underscore.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rarurarez_idoredur_uri/internal_types/record.hpp"

namespace rarurarez_idoredur_uri {

// A Microsoft token endpoint's reply (the identity platform's for an authorization code, the
// older account endpoint's for a refresh token).
class AuthorizationTokenResponse : public Record {
  public:
    using Record::Record;
    std::string access_token() const { return get<std::string>("access_token"); }
    std::string token_type() const { return get<std::string>("token_type"); }    // "Bearer"
    std::int64_t expires_in() const { return get<std::int64_t>("expires_in"); }  // seconds
    std::string scope() const { return get<std::string>("scope"); }
    std::string refresh_token() const { return get<std::string>("refresh_token"); }
};

// One user entry of the Xbox Live claims.
class XuiEntry : public Record {
  public:
    using Record::Record;
    // The user hash, which goes into the game services' identity token.
    std::string uhs() const { return get<std::string>("uhs"); }
};

// The claims block of an Xbox Live or XSTS reply.
class XboxDisplayClaims : public Record {
  public:
    using Record::Record;
    std::vector<XuiEntry> xui() const { return get<std::vector<XuiEntry>>("xui"); }
};

// What the Xbox Live and the XSTS replies have in common.
class XboxTokenResponse : public Record {
  public:
    using Record::Record;
    std::string IssueInstant() const { return get<std::string>("IssueInstant"); }
    std::string NotAfter() const { return get<std::string>("NotAfter"); }
    std::string Token() const { return get<std::string>("Token"); }
    XboxDisplayClaims DisplayClaims() const { return get<XboxDisplayClaims>("DisplayClaims"); }
};

// The Xbox Live user-authentication reply.
class XBLResponse : public XboxTokenResponse {
  public:
    using XboxTokenResponse::XboxTokenResponse;
};

// The XSTS authorization reply. The chain uses its Token alone.
class XSTSResponse : public XboxTokenResponse {
  public:
    using XboxTokenResponse::XboxTokenResponse;
};

// One entitlement of the account.
class MinecraftStoreItem : public Record {
  public:
    using Record::Record;
    std::string name() const { return get<std::string>("name"); }
    std::string signature() const { return get<std::string>("signature"); }
};

// The game services' entitlement reply.
class MinecraftStoreResponse : public Record {
  public:
    using Record::Record;
    std::vector<MinecraftStoreItem> items() const {
        return get<std::vector<MinecraftStoreItem>>("items");
    }
    std::string signature() const { return get<std::string>("signature"); }
    std::string keyId() const { return get<std::string>("keyId"); }
};

// The game services' reply to the login with the Xbox identity token.
class MinecraftAuthenticateResponse : public Record {
  public:
    using Record::Record;
    std::string username() const { return get<std::string>("username"); }
    std::vector<Json> roles() const { return get<std::vector<Json>>("roles"); }
    // The game-services access token.
    std::string access_token() const { return get<std::string>("access_token"); }
    std::string token_type() const { return get<std::string>("token_type"); }
    std::int64_t expires_in() const { return get<std::int64_t>("expires_in"); }
};

// What a skin and a cape have in common.
class MinecraftProfileInfo : public Record {
  public:
    using Record::Record;
    std::string id() const { return get<std::string>("id"); }
    std::string state() const { return get<std::string>("state"); }  // "ACTIVE" or "INACTIVE"
    std::string url() const { return get<std::string>("url"); }
};

class MinecraftProfileSkin : public MinecraftProfileInfo {
  public:
    using MinecraftProfileInfo::MinecraftProfileInfo;
    std::string variant() const { return get<std::string>("variant"); }  // "CLASSIC", ...
};

class MinecraftProfileCape : public MinecraftProfileInfo {
  public:
    using MinecraftProfileInfo::MinecraftProfileInfo;
    std::string alias() const { return get<std::string>("alias"); }
};

// The game services' profile reply. A failed request carries `error` ("NOT_FOUND": the account
// has no game profile) and `errorMessage` instead of the profile.
class MinecraftProfileResponse : public Record {
  public:
    using Record::Record;
    std::string id() const { return get<std::string>("id"); }  // the player's UUID
    std::string name() const { return get<std::string>("name"); }
    std::vector<MinecraftProfileSkin> skins() const {
        return get<std::vector<MinecraftProfileSkin>>("skins");
    }
    std::vector<MinecraftProfileCape> capes() const {
        return get<std::vector<MinecraftProfileCape>>("capes");
    }
    std::string error() const { return get<std::string>("error"); }
    std::string errorMessage() const { return get<std::string>("errorMessage"); }
};

// The result of a complete sign-in or refresh: the profile reply with every key the service
// sent, and the two tokens the caller needs.
class CompleteLoginResponse : public MinecraftProfileResponse {
  public:
    using MinecraftProfileResponse::MinecraftProfileResponse;
    // The game-services access token.
    std::string access_token() const { return get<std::string>("access_token"); }
    // The Microsoft refresh token for the next refresh.
    std::string refresh_token() const { return get<std::string>("refresh_token"); }

    void set_access_token(std::string token) { set("access_token", std::move(token)); }
    void set_refresh_token(std::string token) { set("refresh_token", std::move(token)); }
};

}  // namespace rarurarez_idoredur_uri
