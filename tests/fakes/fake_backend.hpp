#pragma once
// An in-process stand-in for the launcher's backend, served under "/vardeen" on a loopback port.
//
//   fakes::FakeBackend backend;
//   backend.reply_action("launcher_config", fakes::Reply::json(200, R"({"allowed":true})"));
//   backend.reply("GET", "/versions.json", fakes::Reply::json(200, R"({"files":[]})"));
//   vardeen::APIClient client(backend.base_url());
//
// A route without a canned reply answers 404 with an empty body. Replies may be changed at any
// time; every request is recorded (see HttpServer).

#include <memory>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"

namespace fakes {

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    httplib::Headers headers;  // extra headers, e.g. Set-Cookie

    static Reply json(int status, std::string body);
    static Reply text(int status, std::string body, std::string content_type = "text/html");
};

class FakeBackend {
  public:
    FakeBackend();
    explicit FakeBackend(const TlsFiles& tls);
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    // The base address every backend path is appended to: scheme, 127.0.0.1:<port>, "/vardeen".
    std::string base_url() const;

    // The reply to `method` base_url() + `path` (path starts with "/").
    void reply(const std::string& method, const std::string& path, Reply reply);
    // The reply to GET /api.php whose query field `action` is `action` (takes precedence over a
    // plain reply for "/api.php").
    void reply_action(const std::string& action, Reply reply);

    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    RecordedRequest last_request() const { return server_.last_request(); }
    HttpServer& server() { return server_; }

  private:
    struct State;
    void install_routes();

    std::shared_ptr<State> state_;
    HttpServer server_;
};

}  // namespace fakes
