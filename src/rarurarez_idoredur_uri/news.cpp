#include "rarurarez_idoredur_uri/news.hpp"

#include <string>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/http.hpp"
#include "support/json.hpp"

namespace rarurarez_idoredur_uri {
namespace {

// The body of a GET of the feed, whatever the status: a reply that is not JSON fails in the
// decoder.
Json fetch_feed(const std::string& feed_path) {
    const std::string url = service_settings().vendor_news + feed_path;
    return support::parse_json(library_get(url).body, support::http::address_for_text(url));
}

}  // namespace

MinecraftNews get_minecraft_news() {
    MinecraftNews news(fetch_feed("/news.json"));
    for (const auto& entry : news.entries()) {
        entry.date();  // checks the form; the record keeps the text and converts on reading
    }
    return news;
}

JavaPatchNotes get_java_patch_notes() {
    return JavaPatchNotes(fetch_feed("/javaPatchNotes.json"));
}

}  // namespace rarurarez_idoredur_uri
