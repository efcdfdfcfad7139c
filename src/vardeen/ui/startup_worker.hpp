#pragma once
// The one-shot start-up check: may this launcher run, and is an update mandatory, optional or
// not needed? Runs on a thread of its own and hands exactly one result to the window thread.

#include <functional>
#include <string_view>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QThread>
#include <nlohmann/json.hpp>

namespace vardeen::ui {

using Json = nlohmann::ordered_json;
using VersionTuple = std::vector<long long>;

// A backend value counts as set when it is present and none of null, false, 0, "", [] or {}.
bool is_set(const Json& value);
// The key is present in `record` and its value is set.
bool has_set(const Json& record, const char* key);
// A backend value as text: a text as it is, numbers in decimal, true/false as "True"/"False",
// null as "None", anything else as JSON.
std::string json_text(const Json& value);

// "1.1.4" -> (1, 1, 4); blanks around the whole text and around each number, and a leading
// sign, are accepted; anything unreadable gives (0).
VersionTuple parse_version(const Json& v);

struct StartupResult {
    bool success = false;
    QString message;
    Json data = Json::object();  // on success: "config" (the policy) and "manifest"
};

// The check itself: the policy from `get_policy`, the decision written into it as `mandatory`
// and `show_update`, the manifest from `get_manifest`. Never throws.
StartupResult check_startup(const std::function<Json()>& get_policy,
                            const std::function<Json()>& get_manifest,
                            std::string_view current_version);

class StartupWorker : public QThread {
    Q_OBJECT

  public:
    struct Sources {
        std::function<Json()> policy;
        std::function<Json()> manifest;
    };

    // Asks the process-wide backend client.
    StartupWorker();
    explicit StartupWorker(Sources sources);
    // Stops the check (its requests end at once, no result is sent) and waits for it.
    ~StartupWorker() override;

  Q_SIGNALS:
    // The single result; emitted on the worker thread as its last act (not when stopped).
    void finished(bool success, const QString& message, const nlohmann::ordered_json& data);

  protected:
    void run() override;

  private:
    Sources sources_;
};

}  // namespace vardeen::ui
