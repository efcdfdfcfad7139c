#include "vardeen/api_client.hpp"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QString>

#include "support/base64.hpp"
#include "support/json.hpp"
#include "vardeen/constants.hpp"
#include "vardeen/deployment.hpp"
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
    for (const auto& element : *properties) {
        if (!element.is_object()) {
            return "";
        }
        const auto name = element.find("name");
        if (name == element.end() || *name != "textures") {
            continue;
        }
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
        const auto response = session_.get(base_url_ + "/api.php", query, timeouts(10));
        if (response.status != 200) {
            return refusing_record();
        }
        const Json reply = support::parse_json(response.body);
        return reply.is_object() ? launcher_config_from(reply) : refusing_record();
    } catch (const std::exception&) {
        return refusing_record();
    }
}

Json APIClient::get_manifest() {
    try {
        const auto response = session_.get(base_url_ + "/versions.json", {}, timeouts(10));
        if (response.status != 200) {
            return Json::array();
        }
        Json reply = support::parse_json(response.body);
        if (!reply.is_object() || !reply.contains("files")) {
            return Json::array();
        }
        return std::move(reply["files"]);
    } catch (const std::exception&) {
        return Json::array();
    }
}

Json APIClient::get_launch_parameters(const std::string& nickname) {
    Fields query{{"action", "execution_params"}, {"nickname", nickname}};
    for (auto& field : client_payload()) {
        query.push_back(std::move(field));
    }
    const auto response = session_.get(base_url_ + "/api.php", query, timeouts(10));
    if (response.status == 200) {
        return support::parse_json(response.body);
    }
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
    if (skin_path && !skin_path->empty()) {
        // The session refuses a file it cannot read (or a folder) before anything is sent.
        const support::http::FilePart skin{"skin", nickname + ".png", "image/png", *skin_path};
        response = session_.post_multipart(url, {{"nickname", nickname}}, {skin}, timeouts(45));
    } else if (skin_nick && !skin_nick->empty()) {
        response = session_.post_form(url, {{"nickname", nickname}, {"skin_nick", *skin_nick}},
                                      timeouts(45));
    } else {
        throw std::invalid_argument("Either skin_path or skin_nick must be provided");
    }
    support::http::raise_for_status(response);
    return support::parse_json(response.body);
}

std::string APIClient::get_skin_url(const std::string& nickname) {
    try {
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
    static APIClient instance;
    return instance;
}

}  // namespace vardeen
