/*
 * Parses and prints the ISO 8601 dates and times used by DateTime and NewsEntry. A Cursor walks
 * the text left to right, and read_date, read_offset and parse_date_time chain its reads, giving
 * up at the first mismatch. On that failure parse throws InvalidValueError and try_parse returns
 * no value. A DateTime holds a local wall-clock time to the microsecond plus an optional offset in
 * minutes; utc needs that offset, and to_string writes the same shape back out. local_at turns an
 * instant into this machine's local time with no offset.
 */
#include "rarurarez_idoredur_uri/types.hpp"

#include <cstdio>
#include <ctime>

#include "rarurarez_idoredur_uri/exceptions.hpp"

namespace rarurarez_idoredur_uri {

namespace {

using std::chrono::microseconds;

// A cursor over an ISO 8601 text; every read either consumes what it expects or reports false.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }

    bool take(char c) {
        if (peek() != c) {
            return false;
        }
        ++pos_;
        return true;
    }

    // Exactly `count` decimal digits.
    bool digits(std::size_t count, int& out) {
        // pos_ never passes size, so the subtraction cannot wrap. A short tail fails before any
        // indexing, and pos_ moves only on success.
        if (text_.size() - pos_ < count) {
            return false;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        pos_ += count;
        out = value;
        return true;
    }

    // 1 to 9 digits of a fraction of a second, as microseconds (further digits truncated).
    bool fraction(microseconds& out) {
        std::size_t count = 0;
        long long micros = 0;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
            // Only the first six digits count, and shorter fractions are padded below: ".5" gives
            // 500000 µs and ".1234567" gives 123456 µs.
            if (count < 6) {
                micros = micros * 10 + (peek() - '0');
            }
            ++count;
            ++pos_;
        }
        // More than nine digits is rejected even though the loop has already consumed them all.
        if (count == 0 || count > 9) {
            return false;
        }
        for (std::size_t i = count; i < 6; ++i) {
            micros *= 10;
        }
        out = microseconds(micros);
        return true;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool read_date(Cursor& in, std::chrono::year_month_day& out) {
    int y = 0;
    int m = 0;
    int d = 0;
    if (!in.digits(4, y) || !in.take('-') || !in.digits(2, m) || !in.take('-') ||
        !in.digits(2, d)) {
        return false;
    }
    out = std::chrono::year_month_day(std::chrono::year(y), std::chrono::month(unsigned(m)),
                                      std::chrono::day(unsigned(d)));
    // year_month_day takes out-of-range fields as they are, so ok() is what rejects month 13 or
    // 2023-02-29.
    return out.ok();
}

bool read_offset(Cursor& in, std::optional<std::chrono::minutes>& out) {
    if (in.take('Z') || in.take('z')) {
        out = std::chrono::minutes(0);
        return true;
    }
    int sign = 0;
    if (in.take('+')) {
        sign = 1;
    } else if (in.take('-')) {
        sign = -1;
    } else {
        // With no sign, out stays unset, so the parsed DateTime has no offset and utc returns
        // nothing.
        return true;  // no offset
    }
    int hours = 0;
    int minutes = 0;
    if (!in.digits(2, hours)) {
        return false;
    }
    // Accepts "+05:30", "+0530" and a bare "+05" only at the end of the text. For example, "-0130"
    // gives -90 minutes, while "+05x" fails because neither ':' nor two digits follow.
    if (in.take(':')) {
        if (!in.digits(2, minutes)) {
            return false;
        }
    } else if (!in.at_end() && !in.digits(2, minutes)) {
        return false;
    }
    if (hours > 23 || minutes > 59) {
        return false;
    }
    out = std::chrono::minutes(sign * (hours * 60 + minutes));
    return true;
}

std::optional<DateTime> parse_date_time(std::string_view text) {
    Cursor in(text);
    std::chrono::year_month_day date;
    if (!read_date(in, date)) {
        return std::nullopt;
    }
    DateTime result;
    auto time_of_day = microseconds(0);
    // A date alone is valid and means midnight with no offset.
    if (!in.at_end()) {
        if (!(in.take('T') || in.take('t') || in.take(' '))) {
            return std::nullopt;
        }
        int hour = 0;
        int minute = 0;
        int second = 0;
        if (!in.digits(2, hour) || !in.take(':') || !in.digits(2, minute)) {
            return std::nullopt;
        }
        auto fraction = microseconds(0);
        // Seconds are optional and a fraction may only follow them. "12:30.5" therefore fails
        // later, because the '.' is left over after read_offset.
        if (in.take(':')) {
            if (!in.digits(2, second)) {
                return std::nullopt;
            }
            if ((in.take('.') || in.take(',')) && !in.fraction(fraction)) {
                return std::nullopt;
            }
        }
        // A leap second (60) is rejected.
        if (hour > 23 || minute > 59 || second > 59) {
            return std::nullopt;
        }
        time_of_day = std::chrono::hours(hour) + std::chrono::minutes(minute) +
                      std::chrono::seconds(second) + fraction;
        // An offset can only follow a time, and any text left after it fails the parse.
        if (!read_offset(in, result.offset) || !in.at_end()) {
            return std::nullopt;
        }
    }
    result.local = std::chrono::local_days(date) + time_of_day;
    return result;
}

std::string two(long long value) {
    char buffer[24];  // room for any long long
    std::snprintf(buffer, sizeof buffer, "%02lld", value);
    return buffer;
}

// The instant as a local wall-clock time of this machine, without an offset.
DateTime local_at(std::chrono::sys_time<microseconds> instant) {
    // Flooring rather than truncating keeps instant - whole nonnegative for instants before the
    // epoch, and that sub-second part is added back after the calendar fields.
    const auto whole = std::chrono::floor<std::chrono::seconds>(instant);
    const auto seconds = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm parts{};
#ifdef _WIN32
    // localtime_s takes its arguments in the reverse order of localtime_r.
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    const std::chrono::year_month_day date(std::chrono::year(parts.tm_year + 1900),
                                           std::chrono::month(unsigned(parts.tm_mon + 1)),
                                           std::chrono::day(unsigned(parts.tm_mday)));
    DateTime result;
    result.local = std::chrono::local_days(date) + std::chrono::hours(parts.tm_hour) +
                   std::chrono::minutes(parts.tm_min) + std::chrono::seconds(parts.tm_sec) +
                   (instant - whole);
    return result;
}

}  // namespace

DateTime DateTime::parse(std::string_view text) {
    if (auto parsed = parse_date_time(text)) {
        return *parsed;
    }
    throw InvalidValueError("Invalid isoformat string: '" + std::string(text) + "'");
}

std::optional<DateTime> DateTime::try_parse(std::string_view text) {
    return parse_date_time(text);
}

DateTime DateTime::local_epoch() {
    // The epoch shown in this machine's time zone, so the value depends on the zone, e.g.
    // 1969-12-31T19:00:00 at UTC-5.
    return local_at({});
}

DateTime DateTime::local_now() {
    return local_at(std::chrono::floor<microseconds>(std::chrono::system_clock::now()));
}

std::optional<std::chrono::sys_time<std::chrono::microseconds>> DateTime::utc() const {
    if (!offset) {
        return std::nullopt;
    }
    // Subtracting the offset gives UTC: 12:00 at +02:00 becomes 10:00.
    return std::chrono::sys_time<microseconds>(local.time_since_epoch() - *offset);
}

std::string DateTime::to_string() const {
    const auto day = std::chrono::floor<std::chrono::days>(local);
    const std::chrono::year_month_day date(day);
    // local - day is less than one day and nonnegative, because day is floored, so hh_mm_ss splits
    // it into clock fields.
    const std::chrono::hh_mm_ss<microseconds> time(local - day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02lld:%02lld:%02lld", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()),
                  static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    std::string out = buffer;
    // The fraction is written only when nonzero and always as six digits. The output, seconds
    // included, is a form parse accepts, so text and value round-trip to the microsecond.
    if (const auto micros = time.subseconds().count(); micros != 0) {
        std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(micros));
        out += buffer;
    }
    if (offset) {
        const auto total = offset->count();
        const auto magnitude = total < 0 ? -total : total;
        // The sign comes from the total and the digits from its magnitude: -90 prints "-01:30",
        // and a zero offset prints "+00:00" rather than "Z".
        out += total < 0 ? '-' : '+';
        out += two(magnitude / 60) + ":" + two(magnitude % 60);
    }
    return out;
}

std::chrono::year_month_day parse_calendar_date(std::string_view text) {
    Cursor in(text);
    std::chrono::year_month_day date;
    // Unlike DateTime::parse, any trailing text, a time included, makes this throw.
    if (!read_date(in, date) || !in.at_end()) {
        throw InvalidValueError("Invalid isoformat string: '" + std::string(text) + "'");
    }
    return date;
}

std::chrono::year_month_day NewsEntry::date() const {
    // Throws InvalidValueError when the "date" text is malformed or carries more than a calendar
    // date.
    return parse_calendar_date(get<std::string>("date"));
}

}  // namespace rarurarez_idoredur_uri
