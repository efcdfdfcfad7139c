/*
 * Tests the HTTP support layer in two parts: pure helpers for form, query and address encoding,
 * then Session run against local fakes::HttpServer instances. Session tests register handlers
 * first, then send requests and check both sides: what the caller gets back or catches, and what
 * the server recorded (requests, their count, how many connections were made). Servers are scoped,
 * so destroying one leaves an address whose port no longer answers. One Session is often shared by
 * several threads to show that connections, cookies and default headers are pooled per session.
 * Other tests pin time-outs, stop requests, body-size bounds, TLS trust and redirect rules.
 */
#include "support/http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "support/stream_check.hpp"
#include "test_paths.hpp"

namespace {

using support::http::Fields;
using support::http::Session;
using support::http::StatusError;
using support::http::StreamHandlers;
using support::http::Timeouts;
using support::http::TransportError;

// Only default_headers is set; every other option keeps its default, so such a session differs
// from a plain Session only in the headers it sends.
support::http::SessionOptions with_headers(Fields headers) {
    support::http::SessionOptions options;
    options.default_headers = std::move(headers);
    return options;
}

// A text type lets the server compress the body, which DecodesCompressedBodies relies on; the drip
// test below avoids this type for the same reason.
void reply_text(httplib::Response& res, const std::string& text) {
    res.set_content(text, "text/plain");
}

TEST(FormEncoding, EncodesLikeAFormPost) {
    // A space becomes "+" and a literal "+" becomes "%2B", so the server cannot read a plus back
    // as a blank; unreserved characters pass through unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a b", "a+b"},
        {"Jo+hn", "Jo%2Bhn"},
        {"a&b=c", "a%26b%3Dc"},
        {"Петро", "%D0%9F%D0%B5%D1%82%D1%80%D0%BE"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"/?#%", "%2F%3F%23%25"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(support::http::form_encode(value), expected) << value;
    }
    // with_query joins with "?" or, when the address already has a query, with "&"; empty fields
    // leave the address as it was.
    EXPECT_EQ(support::http::with_query("http://h/p", {{"a", "1"}, {"b c", "2"}}),
              "http://h/p?a=1&b+c=2");
    EXPECT_EQ(support::http::with_query("http://h/p?x=0", {{"a", "1"}}), "http://h/p?x=0&a=1");
    EXPECT_EQ(support::http::with_query("http://h/p", {}), "http://h/p");
}

TEST(FormEncoding, DecodesWhatItEncodesAndToleratesLooseText) {
    const Fields fields = {{"a b", "Jo+hn"}, {"x", "a&b=c"}, {"name", "Петро"}, {"e", ""}};
    // A round trip through encode_fields and decode_fields must give back the same fields, in the
    // same order, empty values included.
    EXPECT_EQ(support::http::decode_fields(support::http::encode_fields(fields)), fields);
    // Loose text is accepted rather than rejected: empty pairs are skipped, a name without "="
    // gets an empty value, only the first "=" splits, and bad percent escapes stay as literal text
    // while hex case does not matter.
    const std::vector<std::pair<std::string, Fields>> cases = {
        {"", {}},
        {"&&a=1&", {{"a", "1"}}},
        {"flag&b=", {{"flag", ""}, {"b", ""}}},
        {"k=v=w", {{"k", "v=w"}}},
        {"p=%2b%2B%zz%4", {{"p", "++%zz%4"}}},
        {"u=%C3%A9%FF%C3", {{"u", "\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD"}}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(support::http::decode_fields(text), expected) << text;
    }
}

TEST(AddressEncoding, EncodesWhatABrowserEncodesOnce) {
    // A "%" followed by two hex digits counts as already encoded and is kept; any other "%"
    // becomes "%25". Delimiters, brackets, port and fragment of a well-formed address are left
    // alone.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://host/files/My Mod.jar", "https://host/files/My%20Mod.jar"},
        {"https://host/files/My%20Mod.jar", "https://host/files/My%20Mod.jar"},
        {"https://host/Мод.jar", "https://host/%D0%9C%D0%BE%D0%B4.jar"},
        {"https://host/a\"<>\\^`{|}\tb", "https://host/a%22%3C%3E%5C%5E%60%7B%7C%7D%09b"},
        {"https://host/100%.jar?x=%zz&y=%4", "https://host/100%25.jar?x=%25zz&y=%254"},
        {"https://[::1]:8080/a-b_c.~/x?q=1&r=a+b#top",
         "https://[::1]:8080/a-b_c.~/x?q=1&r=a+b#top"},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(support::http::browser_encoded(url), expected) << url;
        // Encoding the expected form again must not change it, so applying the function twice
        // never turns "%20" into "%2520".
        EXPECT_EQ(support::http::browser_encoded(expected), expected) << expected;
    }
}

TEST(AddressEncoding, TextsShowAnAddressWithoutItsQuery) {
    // The second case shows the cut is made at the earlier of "?" and "#", so a "?" inside the
    // fragment does not survive.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://host/vardeen/api.php?action=x&hwid=abc", "https://host/vardeen/api.php"},
        {"https://host/page#part?no", "https://host/page"},
        {"http://127.0.0.1:8080/a/b", "http://127.0.0.1:8080/a/b"},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(support::http::address_for_text(url), expected) << url;
    }
}

// A request's query carries the player's name and machine id: no error text shows it, while the
// error still names the whole address to the code that catches it.
TEST(Session, ErrorTextsLeaveOutTheQuery) {
    // A 404 from this server yields a response that raise_for_status turns into a StatusError.
    fakes::HttpServer server;
    server.get("/missing", [](const auto&, auto& res) { res.status = 404; });
    std::string gone_url;
    {
        // This server is gone once the scope closes, so its address names a port nobody listens on
        // and the request fails in transport.
        fakes::HttpServer gone;
        gone_url = gone.url("/api.php");
    }
    const Fields query = {{"nickname", "Mykola_77"}, {"hwid", "fa5da503"}};
    Session session;
    try {
        session.get(gone_url, query);
        FAIL() << "no TransportError";
    } catch (const TransportError& error) {
        // The exception keeps the full address with the query for the caller, while its text shows
        // only the address up to the query.
        EXPECT_EQ(error.url(), support::http::with_query(gone_url, query));
        const std::string text = error.what();
        EXPECT_TRUE(text.starts_with("Request to " + gone_url + " failed: ")) << text;
        EXPECT_EQ(text.find("Mykola_77"), std::string::npos) << text;
        EXPECT_EQ(text.find("fa5da503"), std::string::npos) << text;
    }
    try {
        support::http::raise_for_status(session.get(server.url("/missing"), query));
        FAIL() << "no StatusError";
    } catch (const StatusError& error) {
        // Exact equality shows that the status error text carries no query either.
        EXPECT_EQ(std::string(error.what()), "HTTP status 404 for " + server.url("/missing"));
    }
}

// A "+" in a nickname must arrive as "+", a blank as a blank, in query and form alike.
TEST(Session, QueryAndFormValuesArriveUnchanged) {
    // The server decodes the parameters itself, so equality here checks the session's encoding end
    // to end for both GET and a form POST.
    fakes::HttpServer server;
    server.get("/q", [](const auto&, auto& res) { reply_text(res, "ok"); });
    server.post("/f", [](const auto&, auto& res) { reply_text(res, "ok"); });
    const Fields fields = {{"nickname", "Jo+hn Doe"}, {"x", "a&b=c"}, {"name", "Петро"}};
    Session session;
    session.get(server.url("/q"), fields);
    session.post_form(server.url("/f"), fields);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2U);
    for (const auto& request : requests) {
        for (const auto& [name, value] : fields) {
            EXPECT_EQ(request.param(name), value) << request.method << " " << name;
        }
    }
    // The POST is the second request because the two calls run one after the other.
    EXPECT_EQ(requests[1].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(Session, DefaultHeadersAreSentAndRequestHeadersWin) {
    fakes::HttpServer server;
    server.get("/h", [](const auto&, auto& res) { reply_text(res, "ok"); });
    // Header names are compared without regard to case: "x-kind" replaces the default "X-Kind"
    // instead of adding a second header.
    Session session(with_headers({{"User-Agent", "Vardeen/1.1.4"}, {"X-Kind", "one"}}));
    session.set_default_header("x-kind", "two");

    session.get(server.url("/h"));
    auto request = server.last_request();
    EXPECT_EQ(request.header("User-Agent"), "Vardeen/1.1.4");
    EXPECT_EQ(request.header("X-Kind"), "two");
    EXPECT_EQ(request.headers.count("X-Kind"), 1U);

    // A header given with a single request overrides the session default of the same name, again
    // regardless of case, and is sent once.
    session.get(server.url("/h"), {}, {}, {{"user-agent", "rarurarez-idoredur-uri/0.1"}});
    request = server.last_request();
    EXPECT_EQ(request.headers.count("User-Agent"), 1U);
    EXPECT_EQ(request.header("User-Agent"), "rarurarez-idoredur-uri/0.1");

    // A value from outside cannot smuggle in a header of its own.
    EXPECT_THROW(session.get(server.url("/h"), {}, {}, {{"X-Name", "a\r\nX-Admin: 1"}}),
                 std::invalid_argument);
    // Only the two earlier requests arrived: a value containing CR LF is refused with
    // invalid_argument before anything is sent.
    EXPECT_EQ(server.request_count(), 2U);
}

// A cookie set through one connection is sent on another one of the same session.
TEST(Session, CookiesAreKeptForTheSessionAcrossConnections) {
    fakes::HttpServer server;
    std::promise<void> release_slow;
    std::shared_future<void> slow_released = release_slow.get_future().share();
    server.get("/slow", [&](const auto&, auto& res) {
        slow_released.wait();
        reply_text(res, "slow");
    });
    server.get("/login", [](const auto&, auto& res) {
        res.set_header("Set-Cookie", "sid=abc123; Path=/");
        reply_text(res, "ok");
    });
    server.get("/check", [](const auto&, auto& res) { reply_text(res, "ok"); });
    Session session;
    // The slow request keeps one connection busy until released, so the login below has to use
    // another connection.
    std::thread slow([&] { session.get(server.url("/slow")); });
    // Waits until the slow request has reached the server, so it leaves before the login and
    // carries no cookie.
    while (server.request_count() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    session.get(server.url("/login"));
    release_slow.set_value();
    slow.join();
    // By now both connections are free again; the check is asserted below to travel on a
    // connection other than the login's, so the cookie comes from the session, not from that
    // connection.
    session.get(server.url("/check"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_NE(requests[2].remote_port, requests[1].remote_port);  // not the login's connection
    EXPECT_EQ(requests[2].header("Cookie"), "sid=abc123");
    EXPECT_FALSE(requests[0].has_header("Cookie"));

    // A separate session has its own cookies and sends none it did not receive.
    Session other;
    other.get(server.url("/check"));
    EXPECT_FALSE(server.last_request().has_header("Cookie"));
}

TEST(Session, FollowsRedirects) {
    fakes::HttpServer server;
    server.get("/old", [](const auto&, auto& res) { res.set_redirect("/new"); });
    server.get("/new", [](const auto&, auto& res) { reply_text(res, "moved here"); });
    Session session;
    const auto response = session.get(server.url("/old"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "moved here");
    // After a redirect, response.url names the address that finally answered, not the one
    // requested.
    EXPECT_EQ(response.url, server.url("/new"));
}

TEST(Session, DecodesCompressedBodies) {
    // 20000 characters is enough for the server to compress; the Accept-Encoding header chosen per
    // request selects the codec.
    const std::string text(20000, 'x');
    fakes::HttpServer server;
    server.get("/text", [&](const auto&, auto& res) { reply_text(res, text); });
    Session session;
    for (const std::string encoding : {"gzip", "br"}) {
        const auto response =
            session.get(server.url("/text"), {}, {}, {{"Accept-Encoding", encoding}});
        // The Content-Encoding header stays visible in the response, while the body has already
        // been decoded.
        EXPECT_EQ(response.header("Content-Encoding"), encoding);
        EXPECT_EQ(response.body, text) << encoding;
    }
}

TEST(Session, StatusFailuresAreReturnedUntilRaised) {
    fakes::HttpServer server;
    server.get("/missing", [](const auto&, auto& res) {
        res.status = 404;
        reply_text(res, "no such page");
    });
    Session session;
    // A status failure is not thrown by get: status and body come back for the caller to inspect,
    // and raise_for_status turns them into a StatusError.
    const auto response = session.get(server.url("/missing"));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "no such page");
    try {
        support::http::raise_for_status(response);
        FAIL() << "no StatusError";
    } catch (const StatusError& error) {
        EXPECT_EQ(error.status(), 404);
        EXPECT_EQ(error.url(), server.url("/missing"));
        EXPECT_NE(std::string(error.what()).find(server.url("/missing")), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("404"), std::string::npos);
    }
}

TEST(Session, ClosedPortIsATransportErrorNamingTheAddress) {
    std::string url;
    {
        fakes::HttpServer gone;
        url = gone.url("/x");
    }
    Session session;
    try {
        session.get(url);
        FAIL() << "no TransportError";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.url(), url);
        EXPECT_NE(std::string(error.what()).find(url), std::string::npos);
    }
}

// The read time-out is per wait: a server that stops sending is given up on although it keeps
// the connection open, before headers or in the middle of the body, on a reused connection too.
// A stall lasts a minute, and the request must end while it still holds: given up by the client,
// not ended by the server, however slowly a busy machine runs the test.
TEST(Session, ReadStallIsATransportError) {
    fakes::HttpServer server;
    std::atomic<int> stalls_ended{0};
    // Each stall lasts until the server stops (at the end of the test) or a minute passes, so
    // stalls_ended can only rise if the server ended the wait.
    const auto stall = [&] {
        server.wait_for_stop(std::chrono::seconds(60));
        ++stalls_ended;
    };
    server.get("/fast", [](const auto&, auto& res) { reply_text(res, "fast"); });
    server.get("/before-headers", [&](const auto&, auto& res) {
        stall();
        reply_text(res, "late");
    });
    server.get("/mid-body", [&](const auto&, auto& res) {
        // The announced length of 1000 is never reached: after three bytes the provider stalls and
        // then ends the response.
        res.set_content_provider(1000, "application/octet-stream",
                                 [&](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write("abc", 3);
                                     stall();
                                     return false;
                                 });
    });
    Session session;
    // The second value is the read time-out, 1 s, checked per wait; the first is a separate,
    // longer limit.
    const Timeouts quick{std::chrono::seconds(2), std::chrono::seconds(1)};
    for (const std::string path : {"/before-headers", "/mid-body"}) {
        // A quick request first leaves an idle connection that the stalled request can reuse.
        session.get(server.url("/fast"));
        EXPECT_THROW(session.get(server.url(path), {}, quick), TransportError) << path;
        // Zero means the client gave up while the server was still stalling.
        EXPECT_EQ(stalls_ended, 0) << path;
    }
    // Fewer connections than requests shows that at least one stalled request ran on a reused
    // connection.
    EXPECT_LT(server.connection_count(), server.request_count());
}

// A caller can end a streamed transfer that is waiting for data, without waiting for the
// read time-out.
TEST(Session, StopEndsAStreamThatWaitsForData) {
    fakes::HttpServer server;
    server.get("/mid-body", [&](const auto&, auto& res) {
        res.set_content_provider(1000, "application/octet-stream",
                                 [&](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write("abc", 3);
                                     server.wait_for_stop(std::chrono::seconds(60));
                                     return false;
                                 });
    });
    Session session;
    std::atomic<bool> stop{false};
    StreamHandlers handlers;
    // The first chunk asks to stop; both time-outs are a minute, so the stream has to end through
    // should_stop while it waits for the rest of the 1000 bytes.
    handlers.on_data = [&](std::string_view) { stop = true; };
    handlers.should_stop = [&] { return stop.load(); };
    EXPECT_THROW(session.stream_get(server.url("/mid-body"), handlers,
                                    {std::chrono::seconds(60), std::chrono::seconds(60)}),
                 support::http::TransferStopped);
}

// A slow body that keeps moving is not cut off by the read time-out.
TEST(Session, SlowButSteadyBodyIsNotCutOff) {
    // Pieces a twentieth of the time-out apart (room for a busy machine to run late between
    // two), twice the time-out in all whatever the load: only a bound on the whole exchange
    // cuts it off.
    static constexpr std::chrono::milliseconds kReadTimeout{2000};
    // 40 pieces of 2 bytes, 100 ms apart (2000 / 20), take 4000 ms in all: twice the read
    // time-out, yet each single wait stays well under it.
    static constexpr std::size_t kPieces = 40;
    fakes::HttpServer server;
    server.get("/drip", [](const auto&, auto& res) {
        // Not a text type: the server would compress text and hold the pieces back.
        res.set_chunked_content_provider("application/octet-stream",
                                         [](size_t offset, httplib::DataSink& sink) {
                                             // offset counts bytes already sent; at 2 bytes a
                                             // piece it reaches 80, that is 2 * kPieces, after the
                                             // 40th piece and the body ends.
                                             if (offset >= 2 * kPieces) {
                                                 sink.done();
                                                 return true;
                                             }
                                             std::this_thread::sleep_for(kReadTimeout / 20);
                                             sink.write("ab", 2);
                                             return true;
                                         });
    });
    Session session;
    const auto response =
        session.get(server.url("/drip"), {}, {std::chrono::seconds(10), kReadTimeout});
    std::string expected;
    for (std::size_t i = 0; i < kPieces; ++i) {
        expected += "ab";
    }
    EXPECT_EQ(response.body, expected);
}

TEST(Session, StreamedGetDeliversChunksAndProgress) {
    std::string body;
    // Comma-separated counters until at least 300000 bytes, so the body arrives in several chunks
    // and its content shows any lost or reordered piece.
    for (int i = 0; body.size() < 300000; ++i) {
        body += std::to_string(i) + ",";
    }
    fakes::HttpServer server;
    server.get("/big",
               [&](const auto&, auto& res) { res.set_content(body, "application/octet-stream"); });
    server.get("/gone", [](const auto&, auto& res) {
        res.status = 404;
        reply_text(res, "not here");
    });
    Session session;

    std::string received;
    std::uint64_t last_progress = 0;
    std::optional<std::uint64_t> announced;
    StreamHandlers handlers;
    handlers.on_data = [&](std::string_view chunk) { received.append(chunk); };
    // Progress must rise strictly with each call and end at the body size; total is the length the
    // server announced.
    handlers.on_progress = [&](std::uint64_t done, std::optional<std::uint64_t> total) {
        EXPECT_GT(done, last_progress);
        last_progress = done;
        announced = total;
    };
    const auto response = session.stream_get(server.url("/big"), handlers);
    EXPECT_EQ(response.status, 200);
    // A streamed body goes only to on_data; the response itself carries an empty body.
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(received, body);
    EXPECT_EQ(last_progress, body.size());
    EXPECT_EQ(announced, body.size());

    // The default header check accepts only 200: the 404 body never reaches the sink.
    received.clear();
    // The status still comes back, but nothing reaches on_data.
    EXPECT_EQ(session.stream_get(server.url("/gone"), handlers).status, 404);
    EXPECT_TRUE(received.empty());
}

TEST(Session, SinkExceptionAbortsTheStreamAndReachesTheCaller) {
    struct DiskFull : std::runtime_error {
        DiskFull() : std::runtime_error("disk full") {}
    };
    fakes::HttpServer server;
    server.get("/big", [](const auto&, auto& res) {
        res.set_content(std::string(1 << 20, 'z'), "application/octet-stream");
    });
    Session session;
    StreamHandlers handlers;
    // The exception thrown in the sink leaves the stream and reaches the caller with its own type,
    // not wrapped.
    handlers.on_data = [](std::string_view) { throw DiskFull(); };
    EXPECT_THROW(session.stream_get(server.url("/big"), handlers), DiskFull);
    // The session is still fine afterwards.
    EXPECT_EQ(session.get(server.url("/big")).body.size(), std::size_t{1} << 20);
}

TEST(Session, PostsMultipartWithAFilePart) {
    test_support::TempDir dir;
    // The length 15 is given so the string keeps the embedded NUL and the bytes after it.
    const std::string png("\x89PNG\r\n\x1a\n\0binary", 15);
    test_support::write_text(dir / "skin.png", png);
    fakes::HttpServer server;
    server.post("/upload",
                [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
    Session session;
    const auto response =
        session.post_multipart(server.url("/upload"), {{"nickname", "Петро"}},
                               {{"skin", "Петро.png", "image/png", dir / "skin.png"}});
    EXPECT_EQ(response.status, 200);
    const auto request = server.last_request();
    // The server lists every multipart part in files, so the plain text field shows up there
    // beside the file part.
    ASSERT_EQ(request.files.count("skin"), 1U);
    const auto& file = request.files.find("skin")->second;
    EXPECT_EQ(file.filename, "Петро.png");
    EXPECT_EQ(file.content_type, "image/png");
    EXPECT_EQ(file.content, png);
    // Without an Expect header the body goes out at once instead of waiting for a "100 Continue"
    // reply.
    EXPECT_FALSE(request.has_header("Expect"));  // no wait for "100 Continue"
    ASSERT_EQ(request.files.count("nickname"), 1U);
    EXPECT_EQ(request.files.find("nickname")->second.content, "Петро");

    // A missing file fails before anything is sent.
    server.clear_requests();
    EXPECT_THROW(session.post_multipart(server.url("/upload"), {},
                                        {{"skin", "a.png", "image/png", dir / "missing.png"}}),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(server.request_count(), 0U);
}

TEST(Session, PostsJson) {
    fakes::HttpServer server;
    server.post("/json", [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
    Session session;
    // ordered_json keeps insertion order, so "b" comes before "a" in the body.
    session.post_json(server.url("/json"), nlohmann::ordered_json{{"b", 1}, {"a", "ж"}});
    const auto request = server.last_request();
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, R"({"b": 1, "a": "\u0436"})");
}

TEST(Session, TlsIsVerifiedAgainstTheNamedBundle) {
    test_support::TempDir dir;
    // make_tls_files yields the server's certificate files and the CA certificate that signed
    // them, which the system store does not contain.
    const auto tls = fakes::make_tls_files(dir.path());
    fakes::HttpServer server(tls);
    server.get("/secure", [](const auto&, auto& res) { reply_text(res, "secret"); });

    Session system_store;
    // Verification fails against the system store and is reported as a TransportError.
    EXPECT_THROW(system_store.get(server.url("/secure")), TransportError);

    support::http::SessionOptions options;
    options.ca_bundle = tls.ca_cert;
    Session bundled(options);
    EXPECT_EQ(bundled.get(server.url("/secure")).body, "secret");
}

// A session that keeps no cookies sends one only on the rest of the request whose answer set it
// (a redirect that sets it, then its target), never on a later request.
TEST(Session, WithoutKeptCookiesACookieLastsOneRequest) {
    fakes::HttpServer server;
    server.get("/login", [](const auto&, auto& res) {
        res.set_header("Set-Cookie", "sid=abc123; Path=/");
        res.set_redirect("/check");
    });
    server.get("/check", [](const auto&, auto& res) { reply_text(res, "ok"); });
    support::http::SessionOptions options;
    options.keep_cookies = false;
    // With keep_cookies off, a cookie lasts only for the request whose answer set it, redirects
    // included.
    Session session(options);
    // Each round makes four requests: login, its redirect to /check, a plain /check, and a /check
    // from another thread.
    for (int round = 0; round < 2; ++round) {
        session.get(server.url("/login"));
        session.get(server.url("/check"));
        std::thread([&] { session.get(server.url("/check")); }).join();
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 8U);
    for (std::size_t k = 0; k < requests.size(); ++k) {
        // Only the redirect target (indexes 1 and 5) carries the cookie; header() returns an empty
        // string when the header is absent.
        const bool redirected = k % 4 == 1;
        EXPECT_EQ(requests[k].header("Cookie"), redirected ? "sid=abc123" : "") << k;
    }
}

// The peers' sockets are close-on-exec: a child started while the body arrives (or later, while
// the connection waits for the next request) does not keep the connection open.
TEST(Session, ConnectionsAreClosedOnExec) {
    fakes::HttpServer server;
    server.get("/body", [](const auto&, auto& res) { reply_text(res, std::string(100000, 'b')); });
    Session session;
    // The descriptor flags of this process's sockets connected to the server.
    const auto connections = [&server] {
        std::vector<int> flags;
        std::error_code error;
        for (std::filesystem::directory_iterator it("/proc/self/fd", error), end;
             !error && it != end; it.increment(error)) {
            // Each entry of /proc/self/fd is named by its descriptor number.
            const int fd = std::atoi(it->path().filename().c_str());
            sockaddr_in peer{};
            socklen_t size = sizeof peer;
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
                peer.sin_family == AF_INET && ntohs(peer.sin_port) == server.port()) {
                flags.push_back(::fcntl(fd, F_GETFD));
            }
        }
        return flags;
    };
    std::vector<int> while_arriving;
    StreamHandlers handlers;
    handlers.on_data = [&](std::string_view) {
        if (while_arriving.empty()) {
            // The snapshot is taken at the first chunk, while the connection is still receiving
            // the body.
            while_arriving = connections();
        }
    };
    session.stream_get(server.url("/body"), handlers);
    ASSERT_EQ(while_arriving.size(), 1U);
    // The single client connection must already carry FD_CLOEXEC while data flows.
    EXPECT_NE(while_arriving.front() & FD_CLOEXEC, 0);
}

TEST(Session, ManyThreadsShareOneSession) {
    fakes::HttpServer server;
    server.get("/echo", [](const auto& req, auto& res) {
        res.set_header("Set-Cookie", "n=" + req.get_param_value("n"));
        reply_text(res, req.get_param_value("n"));
    });
    // Eight threads send 25 requests each, 200 in all; n = t * 100 + i is unique because i stays
    // below 100.
    Session session(with_headers({{"User-Agent", "Vardeen/1.1.4"}}));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                const std::string n = std::to_string(t * 100 + i);
                const auto response = session.get(server.url("/echo"), {{"n", n}});
                // A body other than the thread's own n would mean replies were crossed between
                // threads sharing the session.
                if (response.status != 200 || response.body != n) {
                    ++wrong;
                }
                if (t % 2 == 0) {
                    // Even-numbered threads change a default header while other requests are in
                    // flight, and each reply sets a cookie, so both are written concurrently.
                    session.set_default_header("X-Thread", std::to_string(t));
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(server.request_count(), 200U);
}

TEST(Session, ReusesConnectionsAcrossRequestsAndThreads) {
    fakes::HttpServer server;
    server.get("/a", [](const auto&, auto& res) { reply_text(res, "a"); });
    Session session;
    // Requests alternate between this thread and a fresh thread, ten in all.
    for (int i = 0; i < 5; ++i) {
        session.get(server.url("/a"));
        std::thread([&] { session.get(server.url("/a")); }).join();
    }
    EXPECT_EQ(server.request_count(), 10U);
    // One connection for all ten: it goes back to the session's pool after each request and is
    // taken up by whichever thread asks next.
    EXPECT_EQ(server.connection_count(), 1U);
}

// A session that outlives the server (as the process-wide one does) keeps its connection open;
// the server must still stop at once rather than wait for it to go idle.
TEST(Session, TestServerStopsPromptlyWhileASessionKeepsItsConnection) {
    test_support::TempDir dir;
    const auto tls = fakes::make_tls_files(dir.path());
    support::http::SessionOptions options;
    options.ca_bundle = tls.ca_cert;
    // One session serves both servers in turn and keeps its connection to each one open.
    Session session(options);
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "https" : "http");
        auto server = secure ? std::make_unique<fakes::HttpServer>(tls)
                             : std::make_unique<fakes::HttpServer>();
        // An idle connection is kept a minute here (before any is made), so that a stop that
        // waits for it stands far apart from one stretched by a busy machine.
        server->raw().set_keep_alive_timeout(60);
        server->get("/a", [](const auto&, auto& res) { reply_text(res, "a"); });
        EXPECT_EQ(session.get(server->url("/a")).body, "a");
        EXPECT_EQ(session.get(server->url("/a")).body, "a");
        EXPECT_EQ(server->connection_count(), 1U);
        const auto start = std::chrono::steady_clock::now();
        // Destroying the server stops it; it must finish well within the 60 s keep-alive, though
        // the session still holds the connection.
        server.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

TEST(Session, BodiesKeptInMemoryAreBounded) {
    // 64 KiB is 65536 bytes, the figure the error text below must name.
    constexpr std::uint64_t kBound = 64 * 1024;
    fakes::HttpServer server;
    server.get("/endless", fakes::endless_body(server));
    server.get("/announced", [](const auto&, auto& res) {
        res.set_content(std::string(kBound + 1, 'a'), "application/octet-stream");
    });
    server.get("/exact", [](const auto&, auto& res) {
        res.set_content(std::string(kBound, 'a'), "application/octet-stream");
    });
    server.get("/endless-refusal", [&server](const auto& req, auto& res) {
        fakes::endless_body(server)(req, res);
        res.status = 404;
    });
    support::http::SessionOptions options;
    // The bound applies to bodies the session keeps in memory, and to refused streamed bodies,
    // which are read and dropped.
    options.max_body_size = kBound;
    Session session(options);
    const struct {
        const char* path;
        bool streamed;
        long status;  // 0: SizeLimitExceeded
    } cases[] = {
        {"/endless", false, 0},
        {"/announced", false, 0},
        {"/exact", false, 200},
        // A refused streamed body is read and dropped only up to the bound.
        {"/endless-refusal", true, 404},
        // A streamed body that is taken goes to the caller, unbounded here.
        {"/announced", true, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.streamed ? " streamed" : ""));
        std::uint64_t handed_on = 0;
        StreamHandlers handlers;
        handlers.on_data = [&](std::string_view chunk) { handed_on += chunk.size(); };
        try {
            // Each case either returns a status or throws SizeLimitExceeded; status 0 in the table
            // means the throw is expected.
            const auto response = c.streamed ? session.stream_get(server.url(c.path), handlers)
                                             : session.get(server.url(c.path));
            EXPECT_EQ(response.status, c.status);
            // Expected sizes: /exact in memory gives 65536 bytes, so the bound itself is allowed;
            // /announced streamed gives 65537; refusals hand on 0.
            EXPECT_EQ(c.streamed ? handed_on : response.body.size(),
                      c.status == 200 ? kBound + (c.streamed ? 1 : 0) : 0);
        } catch (const support::SizeLimitExceeded& error) {
            EXPECT_EQ(c.status, 0) << error.what();
            // The address in the text has no query, so it is the whole requested address.
            EXPECT_EQ(std::string(error.what()),
                      "The answer from " + server.url(c.path) + " is larger than 65536 bytes");
        }
    }
}

TEST(Session, HttpsIsNotLedToPlainHttpByARedirect) {
    test_support::TempDir dir;
    const auto tls = fakes::make_tls_files(dir.path());
    fakes::HttpServer secure(tls);
    fakes::HttpServer plain;
    // Both servers serve the same /file, so only the redirect decides where the request ends.
    for (fakes::HttpServer* server : {&secure, &plain}) {
        server->get("/file", [](const auto&, auto& res) { reply_text(res, "content"); });
    }
    secure.get("/to-plain",
               [&plain](const auto&, auto& res) { res.set_redirect(plain.url("/file")); });
    secure.get("/to-secure",
               [&secure](const auto&, auto& res) { res.set_redirect(secure.url("/file")); });
    plain.get("/to-plain",
              [&plain](const auto&, auto& res) { res.set_redirect(plain.url("/file")); });
    plain.get("/to-secure",
              [&secure](const auto&, auto& res) { res.set_redirect(secure.url("/file")); });
    support::http::SessionOptions options;
    options.ca_bundle = tls.ca_cert;
    Session session(options);
    const struct {
        fakes::HttpServer* from;
        const char* path;
        bool followed;
    } cases[] = {
        {&secure, "/to-plain", false},
        {&secure, "/to-secure", true},
        {&plain, "/to-plain", true},
        {&plain, "/to-secure", true},
    };
    for (const auto& c : cases) {
        const std::string url = c.from->url(c.path);
        SCOPED_TRACE(url);
        // The count is reset for each case so a refused redirect can be shown to have sent nothing
        // to the plain server.
        plain.clear_requests();
        // The same rule must hold for streamed and in-memory requests alike.
        for (const bool streamed : {false, true}) {
            try {
                const auto response =
                    streamed ? session.stream_get(url, StreamHandlers{}) : session.get(url);
                EXPECT_TRUE(c.followed);
                EXPECT_EQ(response.status, 200);
            } catch (const TransportError& error) {
                EXPECT_FALSE(c.followed) << error.what();
                // The text names the refused target address, with no query.
                EXPECT_EQ(std::string(error.what()), "Request to " + url +
                                                         " failed: refused to follow a redirect "
                                                         "from https to " +
                                                         plain.url("/file"));
            }
        }
        if (!c.followed) {
            // Zero shows the refusal comes before any connection to the plain server.
            EXPECT_EQ(plain.request_count(), 0u);
        }
    }
}

}  // namespace
