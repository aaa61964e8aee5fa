/*
 * Turns date text into a point in time in one pass. parseCookieDate cuts the text at delimiters
 * and offers each token to the time, day, month and year readers in that order, skipping those
 * whose field is already filled. Only when all four fields are found and pass the range checks are
 * they joined, through daysFromCivil, into seconds since 1970.
 */
#include "transfer/http/cookiedate.h"

#include "transfer/text/textrules.h"

#include <array>
#include <cstdint>

namespace {

bool isDelimiter(char c) {
    const auto u = static_cast<unsigned char>(c);
    // The colon (0x3A) is left out of the ranges, so "08:49:37" stays one token.
    return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) ||
           (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

struct Number {
    int value;
    std::size_t digits;
};

// minDigits to maxDigits digits at the start of the token, then anything
// that is not a digit.
std::optional<Number> leadingDigits(std::string_view token, std::size_t minDigits,
                                    std::size_t maxDigits) {
    Number number{0, 0};
    while (number.digits < token.size() && isDigit(token[number.digits])) {
        number.value = number.value * 10 + (token[number.digits] - '0');
        // One digit too many fails the whole token: "1994" is no day, and stays free for the year.
        // This also keeps the value small enough for an int.
        if (++number.digits > maxDigits)
            return std::nullopt;
    }
    if (number.digits < minDigits)
        return std::nullopt;
    return number;
}

std::optional<int> leadingNumber(std::string_view token, std::size_t minDigits,
                                 std::size_t maxDigits) {
    const auto number = leadingDigits(token, minDigits, maxDigits);
    return number ? std::optional<int>(number->value) : std::nullopt;
}

struct TimeOfDay {
    int hour, minute, second;
};

// hms-time = 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT, anything after.
std::optional<TimeOfDay> timeToken(std::string_view token) {
    std::array<int, 3> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto field = leadingDigits(token, 1, 2);
        if (!field)
            return std::nullopt;
        fields[i] = field->value;
        token.remove_prefix(field->digits);
        if (i < 2) {
            if (token.empty() || token.front() != ':')
                return std::nullopt;
            token.remove_prefix(1);
        }
    }
    return TimeOfDay{fields[0], fields[1], fields[2]};
}

std::optional<int> monthToken(std::string_view token) {
    constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() < 3)
        return std::nullopt;
    for (std::size_t m = 0; m < kMonths.size(); ++m)
        if (equalsNoCase(token.substr(0, 3), kMonths[m]))
            return static_cast<int>(m) + 1;
    return std::nullopt;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, int month, int day) {
    // Years are counted from March, so a leap day comes last and shifts no other day; January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // For 6 November 1994 this is (153 * 8 + 2) / 5 + 6 - 1 = 250; with era 4 and year 394 of it,
    // the result is day 9075.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

} // namespace

std::optional<CookieTime> parseCookieDate(std::string_view text) {
    std::optional<TimeOfDay> time;
    std::optional<int> day, month, year;
    while (!text.empty()) {
        while (!text.empty() && isDelimiter(text.front()))
            text.remove_prefix(1);
        std::size_t length = 0;
        while (length < text.size() && !isDelimiter(text[length]))
            ++length;
        const std::string_view token = text.substr(0, length);
        text.remove_prefix(length);
        if (token.empty())
            continue;
        // The time must be tried before the day, which would take "08:49:37" as 8. A failed try
        // leaves the field empty for a later token.
        if (!time && (time = timeToken(token)))
            continue;
        if (!day && (day = leadingNumber(token, 1, 2)))
            continue;
        if (!month && (month = monthToken(token)))
            continue;
        if (!year)
            year = leadingNumber(token, 2, 4);
    }
    if (!time || !day || !month || !year)
        return std::nullopt;
    int fullYear = *year;
    if (fullYear >= 70 && fullYear <= 99)
        fullYear += 1900;
    else if (fullYear <= 69)
        fullYear += 2000;
    // The month needs no check, since monthToken gives only 1 to 12. Three-digit years get no
    // century and fail here.
    if (*day < 1 || *day > 31 || fullYear < 1601 || time->hour > 23 || time->minute > 59 ||
        time->second > 59)
        return std::nullopt;
    const int64_t seconds = daysFromCivil(fullYear, *month, *day) * 86400 + time->hour * 3600 +
                            time->minute * 60 + time->second;
    return CookieTime(std::chrono::seconds(seconds));
}
