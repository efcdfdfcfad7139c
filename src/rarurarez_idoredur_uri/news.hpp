#pragma once
// The game vendor's two public feeds: the launcher news and the Java edition's patch notes.
// Both are fetched anew on every call (no cache) from the launcher-content host of the
// service settings; the caller's thread blocks until the reply is read.

#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// The news feed as decoded. Every entry's `date` has been checked to be a calendar date
// "YYYY-MM-DD", which NewsEntry::date() hands out. Throws the transport or JSON error,
// MissingKeyError without `entries` or an entry's `date`, and InvalidValueError for a date of
// another form (a time of day included).
MinecraftNews get_minecraft_news();

// The patch-notes feed exactly as decoded. Throws the transport or JSON error.
JavaPatchNotes get_java_patch_notes();

}  // namespace rarurarez_idoredur_uri
