/*
 * Runs the launcher's start-up check on a worker thread and reports it through the finished
 * signal. check_startup fetches the policy and refuses if its allowed entry is present but not
 * truthy. It then compares the running version against min_version and version, and writes the
 * mandatory and show_update flags into the policy. Last, it fetches the manifest and returns it
 * with the policy under manifest and config. Any exception from either fetch or from the checks
 * becomes a failed result carrying the exception's text.
 */
#include "vardeen/ui/startup_worker.hpp"

#include <climits>
#include <exception>
#include <string>

#include "rarurarez_idoredur_uri/helper.hpp"
#include "support/stop_scope.hpp"
#include "support/text.hpp"
#include "vardeen/api_client.hpp"
#include "vardeen/constants.hpp"

namespace vardeen::ui {

namespace {

// One piece of a version: optional blanks, an optional sign, digits, optional blanks.
bool parse_piece(std::string_view piece, long long& out) {
    // Blanks are trimmed before the sign is read. So " -3 " gives -3, but "- 3" fails on the blank
    // after the sign, and a lone sign fails too.
    piece = support::trim(piece);
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) {
        return false;
    }
    long long value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9') {
            return false;
        }
        // Saturates: a huge number still compares larger than any ordinary one.
        value = value > (LLONG_MAX - 9) / 10 ? LLONG_MAX : value * 10 + (c - '0');
    }
    // Once saturated, the value stays at LLONG_MAX because it exceeds the threshold; a negative
    // one ends at -LLONG_MAX.
    out = negative ? -value : value;
    return true;
}

}  // namespace

bool is_set(const Json& value) {
    return rarurarez_idoredur_uri::truthy(value);
}

bool has_set(const Json& record, const char* key) {
    if (!record.is_object()) {
        return false;
    }
    const auto found = record.find(key);
    return found != record.end() && is_set(*found);
}

// Null and booleans are spelled None, True and False, and strings come back without quotes.
// Everything else comes back as its JSON dump, so the number 3 gives "3".
std::string json_text(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return value.get<std::string>();
        case Json::value_t::null:
            return "None";
        case Json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        default:
            return value.dump();
    }
}

VersionTuple parse_version(const Json& v) {
    if (v.is_null() || v.is_array() || v.is_object() || v.is_binary()) {
        return {0};
    }
    const std::string text = json_text(v);
    const std::string_view whole = support::trim(text);
    VersionTuple result;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = whole.find('.', start);
        long long number = 0;
        // Every dot-separated piece must parse, or the whole result becomes {0}: "1..2" and "1.2b"
        // both give {0}. "1.2.10" gives {1, 2, 10}, and the number 1.5 gives {1, 5} through its
        // dump.
        if (!parse_piece(
                whole.substr(start, dot == std::string_view::npos ? whole.npos : dot - start),
                number)) {
            return {0};
        }
        result.push_back(number);
        if (dot == std::string_view::npos) {
            return result;
        }
        start = dot + 1;
    }
}

StartupResult check_startup(const std::function<Json()>& get_policy,
                            const std::function<Json()>& get_manifest,
                            std::string_view current_version) {
    try {
        Json policy = get_policy();
        if (!policy.is_object()) {
            throw std::runtime_error("the launcher policy is not a JSON object");
        }
        const auto allowed = policy.find("allowed");
        // An absent allowed key counts as allowed. Only a present value that is not truthy
        // refuses, using the server's message when one is given.
        if (allowed != policy.end() && !is_set(*allowed)) {
            const auto text = policy.find("disallow_message");
            return {false,
                    text != policy.end()
                        ? QString::fromStdString(json_text(*text))
                        : QString::fromUtf8("Доступ до лаунчера закрито сервером."),
                    Json::object()};
        }
        const VersionTuple current = parse_version(std::string(current_version));
        bool mandatory = false;
        bool show_update = false;
        // The minimum is checked first: below it, the update is both shown and mandatory, and
        // version is never read. Otherwise, with the minimum unset or met, version alone can show
        // an optional update.
        if (has_set(policy, "min_version") && current < parse_version(policy["min_version"])) {
            mandatory = true;
            show_update = true;
        } else if (has_set(policy, "version") && current < parse_version(policy["version"])) {
            show_update = true;
        }
        policy["mandatory"] = mandatory;
        policy["show_update"] = show_update;
        Json manifest = get_manifest();
        Json data = Json::object();
        data["config"] = std::move(policy);
        data["manifest"] = std::move(manifest);
        return {true, QString(), std::move(data)};
    } catch (const std::exception& error) {
        return {false, QString::fromStdString(error.what()), Json::object()};
    }
}

StartupWorker::StartupWorker()
    : StartupWorker(Sources{[] { return api_client().get_launcher_config(); },
                            [] { return api_client().get_manifest(); }}) {}

StartupWorker::StartupWorker(Sources sources) : sources_(std::move(sources)) {
    // Registered so the JSON payload can travel through queued signal connections across threads.
    qRegisterMetaType<nlohmann::ordered_json>();
}

StartupWorker::~StartupWorker() {
    // Asks the running check to stop, then blocks until run has returned.
    requestInterruption();
    wait();
}

void StartupWorker::run() {
    // Quitting during the check ends its requests at once, and nobody hears of the outcome.
    const support::StopScope scope([this] { return isInterruptionRequested(); });
    StartupResult result = check_startup(sources_.policy, sources_.manifest, VERSION);
    if (isInterruptionRequested()) {
        return;
    }
    Q_EMIT finished(result.success, result.message, result.data);
}

}  // namespace vardeen::ui
