/*
 * Converts between the text forms of archive dates and whole UTC seconds since 1970, doing the
 * calendar arithmetic itself, so the machine's time zone plays no part. Both parsers fill a
 * CivilTime and pass it to ToSeconds, which checks the ranges and writes the result. The
 * formatters go the other way through CivilFromSeconds. No state is kept, and a failed parse
 * leaves *seconds as it was.
 */
#include "browser/archive/archive_date.h"

#include <cstdio>

namespace browser::archive {

namespace {

// The defaults name the start of a period, so "2024-05" with its missing fields means
// 2024-05-01T00:00:00.
struct CivilTime {
    int64_t year = 0;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // January and February count as the end of the year before, which puts a leap day last in its
    // year: 2024-02-29 is reckoned in 2023.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1 and yoe 399, never a negative yoe.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Months count from March as 0, and (153 * mp + 2) / 5 is the number of days before month mp:
    // 31 for April (155 / 5), 61 for May (308 / 5).
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 the number from 0000-03-01 to
    // 1970-01-01.
    return era * 146097 + doe - 719468;
}

CivilTime CivilFromSeconds(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // The remainder takes the sign of the dividend. For -1 the division gives day 0 and rest -1,
    // which becomes day -1 and 86399, or 1969-12-31T23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Leap days are taken out before dividing by 365. Day 1460 is the leap day ending the fourth
    // year: (1460 - 1) / 365 is 3, where 1460 / 365 would already be 4.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    CivilTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Undoes the March-based year: January and February belong to the next calendar year.
    t.year = yoe + era * 400 + (t.month <= 2);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

bool IsLeap(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Hour, minute and second are tested only from above, since the parsers fill them from Digits
// results already known not to be negative.
bool ToSeconds(const CivilTime& t, int64_t* seconds) {
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be in range before it indexes kMonthDays below.
    if (t.year < 1000 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 ||
        t.minute > 59 || t.second > 60) {
        return false;
    }
    // February has 29 days in 2024 and 2000, but 28 in 1900.
    const int days = kMonthDays[t.month - 1] + (t.month == 2 && IsLeap(t.year) ? 1 : 0);
    if (t.day > days)
        return false;
    // A leap second counts as the last second of its minute.
    const int second = t.second == 60 ? 59 : t.second;
    *seconds =
        DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + second;
    return true;
}

// `count` decimal digits at `at`, or -1.
int64_t Digits(std::string_view text, size_t at, size_t count) {
    // This test lets the loop index without checking the length again.
    if (at + count > text.size())
        return -1;
    int64_t v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

}  // namespace

bool ParseIsoDate(std::string_view text, int64_t* seconds) {
    // YYYY-MM-DDThh:mm:ss[.fraction]Z; WARC also allows a date of lesser precision.
    CivilTime t;
    t.year = Digits(text, 0, 4);
    if (t.year < 0)
        return false;
    size_t at = 4;
    // Reads a separator and two digits, and moves `at` only on success. A malformed part thus
    // stays unread and fails the final length test: "2024-05-" stops at 7 of 8 characters.
    const auto part = [&](char separator, int* field) {
        if (at >= text.size() || text[at] != separator)
            return false;
        const int64_t v = Digits(text, at + 1, 2);
        if (v < 0)
            return false;
        *field = static_cast<int>(v);
        at += 3;
        return true;
    };
    // The chain stops at the first part not there, leaving later fields at their defaults. A
    // fraction is looked for only after the seconds.
    if (part('-', &t.month) && part('-', &t.day) && part('T', &t.hour) && part(':', &t.minute) &&
        part(':', &t.second) && at < text.size() && text[at] == '.') {
        ++at;
        const size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == digits)
            return false;
    }
    // The Z may be left out, but an offset such as "+02:00" remains unread and is refused.
    if (at < text.size() && text[at] == 'Z')
        ++at;
    return at == text.size() && ToSeconds(t, seconds);
}

bool ParseTimestamp14(std::string_view text, int64_t* seconds) {
    // An even length from 4 to 14 means at most five pairs after the year, which is the size of
    // `fields`.
    if (text.size() < 4 || text.size() > 14 || text.size() % 2 != 0)
        return false;
    CivilTime t;
    t.year = Digits(text, 0, 4);
    int* fields[] = {&t.month, &t.day, &t.hour, &t.minute, &t.second};
    for (size_t i = 0; 4 + 2 * i < text.size(); ++i) {
        const int64_t v = Digits(text, 4 + 2 * i, 2);
        if (v < 0)
            return false;
        *fields[i] = static_cast<int>(v);
    }
    // A malformed year is -1 here.
    return t.year >= 0 && ToSeconds(t, seconds);
}

bool ParseArchiveDate(std::string_view text, int64_t* seconds) {
    // "2024" fits both forms and means the same in each.
    return ParseTimestamp14(text, seconds) || ParseIsoDate(text, seconds);
}

std::string IsoDate(int64_t seconds) {
    const CivilTime t = CivilFromSeconds(seconds);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                  static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

// Years above 9999 make the text longer than 14 digits, and ParseTimestamp14 will not read it
// back.
std::string Timestamp14(int64_t seconds) {
    const CivilTime t = CivilFromSeconds(seconds);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld%02d%02d%02d%02d%02d", static_cast<long long>(t.year),
                  t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

}  // namespace browser::archive
