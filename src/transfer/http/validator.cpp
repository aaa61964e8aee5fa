/*
 * Turns the three HTTP date forms into seconds since 1970 and, with those and strong entity tags,
 * decides what can name a version of a file and whether a later answer names the same one.
 * resumeValidator takes the validator from one response's head, and versionMismatch holds a later
 * answer against it. The date parsers run their steps through a DateReader, which remembers a
 * failure, so they ask once at the end whether all of them fitted; secondsOf then refuses dates
 * and times that do not exist.
 */
#include "transfer/http/validator.h"

#include "transfer/text/textrules.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu",
                                                       "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDayNames = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the date's parts off the front of the text, each step failing for
// good once one does not fit.
class DateReader {
  public:
    // Keeps a view, not a copy: the text must outlive the reader.
    explicit DateReader(std::string_view text) : m_text(text) {}

    bool literal(std::string_view expected) {
        m_ok = m_ok && m_text.starts_with(expected);
        if (m_ok)
            m_text.remove_prefix(expected.size());
        return m_ok;
    }
    // Gives the index of the name found, so "Mar" gives 2 and months count from 0, or -1 once the
    // reader has failed. The first fitting name wins, so no name may begin with an earlier one.
    template <std::size_t N> int oneOf(const std::array<std::string_view, N>& names) {
        for (std::size_t i = 0; m_ok && i < N; ++i)
            if (m_text.starts_with(names[i])) {
                m_text.remove_prefix(names[i].size());
                return static_cast<int>(i);
            }
        m_ok = false;
        return -1;
    }
    // Takes exactly `count` digits or removes nothing; after a failure the value is only what was
    // read so far and must not be used.
    int digits(std::size_t count) {
        int value = 0;
        for (std::size_t i = 0; m_ok && i < count; ++i) {
            m_ok = i < m_text.size() && m_text[i] >= '0' && m_text[i] <= '9';
            if (m_ok)
                value = value * 10 + (m_text[i] - '0');
        }
        if (m_ok)
            m_text.remove_prefix(count);
        return value;
    }
    bool atEnd() const { return m_ok && m_text.empty(); }
    bool ok() const { return m_ok; }
    std::string_view rest() const { return m_text; }

  private:
    std::string_view m_text;
    bool m_ok = true;
};

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 0 to 11, as it indexes the table unchecked.
int daysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 1 && isLeapYear(year) ? 29 : kDays[month];
}

// Days from 1970-01-01 to the date; `month` counts from 0.
int64_t daysSinceEpoch(int year, int month, int day) {
    // The civil calendar counted in eras of 400 years from 1 March.
    const int y = month < 2 ? year - 1 : year;
    // Division truncates towards zero, so a negative year is moved down first: January of year 0
    // has y = -1, which gives era -1 and yearOfEra 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    // March becomes 0 and February 11, which puts the leap day last in the year, where it shifts
    // no other month.
    const int shiftedMonth = (month + 10) % 12;
    // The fraction gives the days before the month: 31 for April (155 / 5), 61 for May (308 / 5).
    const int dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 of them lie between 0000-03-01 and 1970-01-01, which
    // therefore comes out as 0.
    return static_cast<int64_t>(era) * 146097 + dayOfEra - 719468;
}

struct Clock {
    int hour, minute, second;
};

Clock readTime(DateReader& reader) {
    Clock time{};
    time.hour = reader.digits(2);
    reader.literal(":");
    time.minute = reader.digits(2);
    reader.literal(":");
    time.second = reader.digits(2);
    return time;
}

// The month is tested first, because daysInMonth may not be called with the -1 of a failed oneOf.
std::optional<int64_t> secondsOf(int year, int month, int day, const Clock& time) {
    // 60 is a leap second (RFC 9110, 5.6.7).
    if (month < 0 || day < 1 || day > daysInMonth(year, month) || time.hour > 23 ||
        time.minute > 59 || time.second > 60)
        return std::nullopt;
    // A leap second counts as the first second of the next minute: 23:59:60 equals 00:00:00 of the
    // following day.
    return daysSinceEpoch(year, month, day) * 86400 + time.hour * 3600 + time.minute * 60 +
           time.second;
}

// IMF-fixdate, or with `rfc850` the obsolete form with a long day name,
// dashes and a two-digit year.
std::optional<int64_t> parseGmtDate(std::string_view text, bool rfc850) {
    DateReader reader(text);
    reader.oneOf(rfc850 ? kLongDayNames : kDayNames);
    reader.literal(", ");
    const std::string_view separator = rfc850 ? "-" : " ";
    const int day = reader.digits(2);
    reader.literal(separator);
    const int month = reader.oneOf(kMonths);
    reader.literal(separator);
    int year = reader.digits(rfc850 ? 2 : 4);
    if (rfc850)
        year += year >= 70 ? 1900 : 2000;
    reader.literal(" ");
    const Clock time = readTime(reader);
    reader.literal(" GMT");
    // Text left over after "GMT" refuses the date just as a failed step does.
    return reader.atEnd() ? secondsOf(year, month, day, time) : std::nullopt;
}

std::optional<int64_t> parseAsctime(std::string_view text) {
    DateReader reader(text);
    reader.oneOf(kDayNames);
    reader.literal(" ");
    const int month = reader.oneOf(kMonths);
    reader.literal(" ");
    // The day: two digits, or a space and one.
    int day = 0;
    // Looks ahead through rest(), since a literal that did not fit would fail the reader for good.
    if (reader.ok() && reader.rest().starts_with(' ')) {
        reader.literal(" ");
        day = reader.digits(1);
    } else {
        day = reader.digits(2);
    }
    reader.literal(" ");
    const Clock time = readTime(reader);
    reader.literal(" ");
    const int year = reader.digits(4);
    return reader.atEnd() ? secondsOf(year, month, day, time) : std::nullopt;
}

std::string shown(const std::optional<std::string>& value, std::string_view name) {
    return value ? std::string(name) + ": " + *value : "no " + std::string(name);
}

} // namespace

// The size test keeps a lone quote from serving as both ends; the empty tag `""` passes, and a
// weak one fails at its leading W.
bool isStrongEntityTag(std::string_view value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return false;
    for (const char c : value.substr(1, value.size() - 2)) {
        // Where char is signed, bytes from 0x80 on would be negative and wrongly fall below 0x21.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte == '"' || byte == 0x7F)
            return false;
    }
    return true;
}

std::optional<int64_t> parseHttpDate(std::string_view text) {
    if (const auto seconds = parseGmtDate(text, false))
        return seconds;
    if (const auto seconds = parseGmtDate(text, true))
        return seconds;
    return parseAsctime(text);
}

std::optional<Validator> resumeValidator(const ResponseHead& head) {
    if (const auto etag = head.value("ETag")) {
        if (isStrongEntityTag(*etag))
            return Validator{Validator::Kind::EntityTag, *etag};
        return std::nullopt;
    }
    const std::string modifiedText = head.value("Last-Modified").value_or("");
    const auto modified = parseHttpDate(modifiedText);
    const auto date = parseHttpDate(head.value("Date").value_or(""));
    // A difference of exactly 60 seconds is enough, 59 is not, and a Date earlier than
    // Last-Modified fails too.
    if (modified && date && *date - *modified >= kStrongDateSeconds)
        return Validator{Validator::Kind::Date, modifiedText};
    return std::nullopt;
}

std::optional<std::string> versionMismatch(const Validator& validator, const ResponseHead& answer) {
    if (validator.kind == Validator::Kind::EntityTag) {
        const auto etag = answer.value("ETag");
        if (etag && *etag == validator.text)
            return std::nullopt;
        return shown(etag, "ETag") + " where " + validator.text + " was asked for";
    }
    const auto modified = answer.value("Last-Modified");
    const auto seconds = parseHttpDate(modified.value_or(""));
    // Compared as seconds, so the same moment written in another date form still matches. Without
    // the first test, two unreadable dates would count as equal, both being empty.
    if (seconds && seconds == parseHttpDate(validator.text))
        return std::nullopt;
    return shown(modified, "Last-Modified") + " where " + validator.text + " was asked for";
}
