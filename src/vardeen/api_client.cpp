/*
 * Wraps the backend's HTTP endpoints behind one Session that carries a Vardeen User-Agent. The
 * policy, manifest and skin-address calls turn every failure into a fixed fallback value, while
 * the launch-parameter and skin-upload calls let errors reach the caller. The manifest is streamed
 * under a byte bound and first walked by ManifestShape, a SAX counter, so an oversized or
 * over-nested document is refused before a full tree is built. api_client provides one shared
 * instance.
 */
#include "vardeen/api_client.hpp"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "support/base64.hpp"
#include "support/json.hpp"
#include "support/stream_check.hpp"
#include "vardeen/constants.hpp"
#include "vardeen/deployment.hpp"
#include "vardeen/logging.hpp"
#include "vardeen/security.hpp"

namespace vardeen {
namespace {

using support::Json;
using support::http::Fields;
using support::http::Timeouts;

// The same limit for connecting and for each wait for data.
Timeouts timeouts(int seconds) {
    return Timeouts{std::chrono::seconds(seconds), std::chrono::seconds(seconds)};
}

// What the start-up check gets when the policy cannot be read: no disallow_message, so the
// check shows its own refusal text.
Json refusing_record() {
    Json record = Json::object();
    record["allowed"] = false;
    record["min_version"] = VERSION;
    record["version"] = VERSION;
    record["downloadUrl"] = "";
    record["changelog"] = "";
    record["mandatory"] = false;
    record["show_update"] = false;
    return record;
}

// Keeps exactly the eight listed keys. A reply's value is copied as is, with no type check, and
// keys the reply adds are dropped; for {"allowed": false} the record is the defaults with allowed
// false.
Json launcher_config_from(const Json& reply) {
    const std::pair<const char*, Json> defaults[] = {
        {"allowed", true},
        {"min_version", "1.0.0"},
        {"version", "1.0.0"},
        {"downloadUrl", ""},
        {"changelog", ""},
        {"disallow_message", "Access to the launcher was denied by the server."},
        {"mandatory", false},
        {"show_update", false},
    };
    Json record = Json::object();
    for (const auto& [key, fallback] : defaults) {
        const auto found = reply.find(key);
        record[key] = found == reply.end() ? fallback : *found;
    }
    return record;
}

std::string text_form(const Json& value) {
    // Strings give their raw text and other values their JSON text: 42 gives "42", and {"a":1}
    // gives {"a":1}.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Full Unicode lower case (Cyrillic included), as the skin service expects names.
std::string lower_case(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

// The skin address inside a skin profile reply; "" when it has none.
std::string skin_url_from(const Json& profile) {
    if (!profile.is_object()) {
        return "";
    }
    const auto properties = profile.find("properties");
    if (properties == profile.end() || !properties->is_array()) {
        return "";
    }
    // Only the first element named "textures" is decoded; a non-object element met before it ends
    // the search with "".
    for (const auto& element : *properties) {
        if (!element.is_object()) {
            return "";
        }
        const auto name = element.find("name");
        if (name == element.end() || *name != "textures") {
            continue;
        }
        // The value is Base64 of a JSON document. A missing or non-string value, bad Base64 or bad
        // JSON throws, and get_skin_url turns that into "".
        const auto textures =
            support::parse_json(support::base64_decode(element.at("value").get<std::string>()));
        const Json empty = Json::object();
        const Json& by_kind =
            textures.is_object() && textures.contains("textures") ? textures.at("textures") : empty;
        if (!textures.is_object() || !by_kind.is_object()) {
            return "";
        }
        const Json& skin = by_kind.contains("SKIN") ? by_kind.at("SKIN") : empty;
        if (!skin.is_object()) {
            return "";
        }
        const auto url = skin.find("url");
        return url != skin.end() && url->is_string() ? url->get<std::string>() : "";
    }
    return "";
}

// Counts a document's values as it is read, without building it, and stops at the manifest
// bounds: the entries of the root's "files" member and the values of the whole document.
class ManifestShape final : public nlohmann::json_sax<Json> {
  public:
    // Every scalar goes through value_begins, and each container does too by way of opens, so
    // containers count as values.
    bool null() override { return value_begins(); }
    bool boolean(bool) override { return value_begins(); }
    bool number_integer(number_integer_t) override { return value_begins(); }
    bool number_unsigned(number_unsigned_t) override { return value_begins(); }
    bool number_float(number_float_t, const string_t&) override { return value_begins(); }
    bool string(string_t&) override { return value_begins(); }
    bool binary(binary_t&) override { return value_begins(); }
    bool start_object(std::size_t) override { return opens(); }
    bool end_object() override { return closes(); }
    bool start_array(std::size_t) override { return opens(); }
    bool end_array() override { return closes(); }
    // Only keys of the root object (depth 1) switch in_files_, so a "files" key nested inside an
    // entry leaves it unchanged.
    bool key(string_t& name) override {
        if (depth_ == 1) {
            in_files_ = name == "files";
        }
        return true;
    }
    // A syntax error stops the parse with no refusal text, so get_manifest returns an empty list
    // without a warning.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    // Why the document was refused; empty when it was not.
    const std::string& refusal() const { return refusal_; }

  private:
    bool value_begins() {
        if (++values_ > kMaxManifestValues) {
            return refuse("holds more than " + std::to_string(kMaxManifestValues) + " values");
        }
        // depth_ is read before opens increments it, so the files array itself (met at depth 1) is
        // not an entry, while each element inside it (depth 2) is. For
        // {"files":[{"path":"a","hash":"b"}]} this gives 5 values (root, array, entry, two
        // strings) and 1 entry.
        if (depth_ == 2 && in_files_ && ++entries_ > kMaxManifestEntries) {
            return refuse("lists more than " + std::to_string(kMaxManifestEntries) + " files");
        }
        return true;
    }
    bool opens() {
        if (!value_begins()) {
            return false;
        }
        if (++depth_ > support::kMaxJsonDepth) {
            return refuse("nests deeper than " + std::to_string(support::kMaxJsonDepth) +
                          " levels");
        }
        return true;
    }
    bool closes() {
        --depth_;
        return true;
    }
    // Returning false makes sax_parse stop at once and return false; the reason is kept for
    // get_manifest to log.
    bool refuse(std::string why) {
        refusal_ = std::move(why);
        return false;
    }

    std::size_t depth_ = 0;
    std::size_t values_ = 0;
    std::size_t entries_ = 0;
    bool in_files_ = false;
    std::string refusal_;
};

// The launch and the start-up check take a refused manifest as an empty one, so the refusal
// is written where it can be found.
void report_refused_manifest(const std::string& why) {
    logging::write(logging::Level::warning, why + "; no file is checked against it");
}

}  // namespace

APIClient::APIClient() : APIClient(api_base(), deployment().session_options()) {}

APIClient::APIClient(std::string base_url, support::http::SessionOptions options)
    : base_url_(std::move(base_url)), session_(std::move(options)) {
    // Replaces any User-Agent the options carry, whatever its letter case.
    session_.set_default_header("User-Agent", std::string("Vardeen/") + VERSION);
}

Fields APIClient::client_payload() const {
    return {{"hwid", get_hwid()}, {"launcher_version", VERSION}};
}

Json APIClient::get_launcher_config() {
    try {
        Fields query{{"action", "launcher_config"}};
        for (auto& field : client_payload()) {
            query.push_back(std::move(field));
        }
        // A transport failure throws and is caught below; like a non-200 status, it ends in the
        // refusing record.
        const auto response = session_.get(base_url_ + "/api.php", query, timeouts(10));
        if (response.status != 200) {
            return refusing_record();
        }
        const Json reply = support::parse_json(response.body);
        // A reply that is JSON but not an object, such as an array, is refused too.
        return reply.is_object() ? launcher_config_from(reply) : refusing_record();
    } catch (const std::exception&) {
        return refusing_record();
    }
}

Json APIClient::get_manifest() {
    const std::string url = base_url_ + "/versions.json";
    const std::string subject = "The manifest " + support::http::address_for_text(url);
    try {
        std::string body;
        // update throws SizeLimitExceeded once the streamed body passes kMaxManifestBytes (2 MiB),
        // so no more than that is kept.
        support::SizeLimit bound(kMaxManifestBytes, subject);
        support::http::StreamHandlers handlers;
        handlers.on_headers = [](long status, const Fields&) { return status == 200; };
        handlers.on_data = [&](std::string_view chunk) {
            bound.update(chunk);
            body.append(chunk);
        };
        const auto response = session_.stream_get(url, handlers, timeouts(10));
        if (response.status != 200) {
            return Json::array();
        }
        ManifestShape shape;
        // The bounded SAX pass runs first, so the full parse below only ever sees a document
        // within the manifest bounds; the body is therefore read twice.
        if (!Json::sax_parse(body, &shape)) {
            if (!shape.refusal().empty()) {
                report_refused_manifest(subject + " " + shape.refusal());
            }
            return Json::array();
        }
        Json reply = support::parse_json(body);
        // The "files" value is returned without any check of its type or its entries.
        if (!reply.is_object() || !reply.contains("files")) {
            return Json::array();
        }
        return std::move(reply["files"]);
    } catch (const support::SizeLimitExceeded& refused) {
        report_refused_manifest(refused.what());
    } catch (const std::exception&) {
        // Any other failure: nothing to check, as the client has always answered.
    }
    return Json::array();
}

Json APIClient::get_launch_parameters(const std::string& nickname) {
    Fields query{{"action", "execution_params"}, {"nickname", nickname}};
    for (auto& field : client_payload()) {
        query.push_back(std::move(field));
    }
    const std::string url = base_url_ + "/api.php";
    // Transport errors from the session are not caught here and reach the caller.
    const auto response = session_.get(url, query, timeouts(10));
    if (response.status == 200) {
        try {
            return support::parse_json(response.body);
        } catch (const nlohmann::json::parse_error& error) {
            // Without the reader's quote of the body: a cut reply may end inside the token.
            throw support::json_parse_error(error.id, error.byte, response.body,
                                            support::http::address_for_text(url),
                                            "the reply is not JSON");
        }
    }
    // The HTTP text is the fallback; a JSON object reply replaces it with its "detail" or a
    // generic denial. For example, 403 with {"detail":"banned"} gives "banned", while a 500 HTML
    // page or a JSON array keeps the "(HTTP …)" text.
    std::string message = "Failed to get launch parameters from the server (HTTP " +
                          std::to_string(response.status) + ").";
    try {
        const Json reply = support::parse_json(response.body);
        if (reply.is_object()) {
            const auto detail = reply.find("detail");
            message = detail == reply.end() ? "The server denied launcher execution."
                                            : text_form(*detail);
        }
    } catch (const nlohmann::json::exception&) {
        // Not JSON: the HTTP fallback text stands.
    }
    throw LaunchParametersError(message);
}

Json APIClient::set_skin(const std::string& nickname, const std::optional<std::string>& skin_path,
                         const std::optional<std::string>& skin_nick) {
    const std::string url = base_url_ + "/skin_upload.php";
    support::http::Response response;
    // A non-empty skin_path wins when both are given; empty strings count as absent.
    if (skin_path && !skin_path->empty()) {
        // The session refuses a file it cannot read (or a folder) before anything is sent.
        const support::http::FilePart skin{"skin", nickname + ".png", "image/png", *skin_path};
        // The upload is named after the player, e.g. "steve.png", whatever the local file is
        // called.
        response = session_.post_multipart(url, {{"nickname", nickname}}, {skin}, timeouts(45));
    } else if (skin_nick && !skin_nick->empty()) {
        response = session_.post_form(url, {{"nickname", nickname}, {"skin_nick", *skin_nick}},
                                      timeouts(45));
    } else {
        throw std::invalid_argument("Either skin_path or skin_nick must be provided");
    }
    // The status is checked before the body is parsed, so an error page surfaces as a StatusError
    // rather than a JSON error.
    support::http::raise_for_status(response);
    return support::parse_json(response.body, support::http::address_for_text(url));
}

std::string APIClient::get_skin_url(const std::string& nickname) {
    try {
        // Names are lowered before the query, so "Steve" and "steve" ask for the same skin.
        const auto response = session_.get(base_url_ + "/skin_api.php",
                                           {{"name", lower_case(nickname)}}, timeouts(8));
        if (response.status != 200) {
            return "";
        }
        return skin_url_from(support::parse_json(response.body));
    } catch (const std::exception&) {
        return "";
    }
}

APIClient& api_client() {
    // A function-local static is built once, on the first call, and C++11 guarantees its
    // initialisation is thread-safe.
    static APIClient instance;
    return instance;
}

}  // namespace vardeen
