/*
 * Answers backend requests under "/vardeen" from a table of canned replies, keyed by method and
 * path. reply and reply_action store entries under State's mutex, and install_routes registers one
 * HttpServer route each for GET and POST that looks a request up in that table. The table lives in
 * a State held by shared_ptr, and each route lambda keeps its own copy of that pointer. Since the
 * HttpServer member already listens once built, requests that arrive before install_routes runs
 * get HttpServer's plain 404.
 */
#include "fakes/fake_backend.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace fakes {
namespace {

// Both base_url and the routes use this prefix; the handler strips its length, so
// "/vardeen/api.php" is looked up as "/api.php".
constexpr const char* kPrefix = "/vardeen";

}  // namespace

Reply Reply::json(int status, std::string body) {
    return Reply{status, std::move(body), "application/json", {}};
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    return Reply{status, std::move(body), std::move(content_type), {}};
}

struct FakeBackend::State {
    std::mutex mutex;
    std::map<std::string, Reply> replies;  // "METHOD path" or "GET /api.php?action=..."

    // Returns a copy made under the lock, so the caller can use it after unlocking even if a test
    // replaces the entry at the same moment.
    std::optional<Reply> find(const std::string& key) {
        std::lock_guard lock(mutex);
        const auto it = replies.find(key);
        if (it == replies.end()) {
            return std::nullopt;
        }
        return it->second;
    }
};

FakeBackend::FakeBackend() : state_(std::make_shared<State>()) {
    install_routes();
}

FakeBackend::FakeBackend(const TlsFiles& tls) : state_(std::make_shared<State>()), server_(tls) {
    install_routes();
}

std::string FakeBackend::base_url() const {
    return server_.url(kPrefix);
}

void FakeBackend::reply(const std::string& method, const std::string& path, Reply reply) {
    std::lock_guard lock(state_->mutex);
    // Keys look like "POST /login"; a second reply for the same key overwrites the first.
    state_->replies[method + " " + path] = std::move(reply);
}

void FakeBackend::reply_action(const std::string& action, Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->replies["GET /api.php?action=" + action] = std::move(reply);
}

void FakeBackend::install_routes() {
    const std::string pattern = std::string(kPrefix) + "/.*";
    // Only GET and POST reach this table; any other method falls through to HttpServer's own 404.
    for (const char* method : {"GET", "POST"}) {
        server_.route(
            method, pattern,
            [state = state_, method = std::string(method)](const httplib::Request& req,
                                                           httplib::Response& res) {
                const std::string path = req.path.substr(std::string(kPrefix).size());
                std::optional<Reply> found;
                // GET /vardeen/api.php?action=launcher_config first tries "GET
                // /api.php?action=launcher_config" and only then the plain "GET /api.php" entry.
                if (method == "GET" && path == "/api.php" && req.has_param("action")) {
                    found = state->find("GET /api.php?action=" + req.get_param_value("action"));
                }
                if (!found) {
                    found = state->find(method + " " + path);
                }
                if (!found) {
                    // No body or content type is set, so an unlisted path answers 404 with an
                    // empty body.
                    res.status = 404;
                    return;
                }
                res.status = found->status;
                for (const auto& [name, value] : found->headers) {
                    res.set_header(name, value);
                }
                res.set_content(found->body, found->content_type);
            });
    }
}

}  // namespace fakes
