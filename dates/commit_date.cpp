// Commit date grammar and formatting.
#include "dates/commit_date.h"

#include <cstdio>

namespace dates {
namespace {

// A cursor over the date text; every reader either consumes what it wants
// or reports failure.
struct Reader {
  std::string_view text;
  size_t at = 0;

  bool atEnd() const { return at == text.size(); }
  bool isDigit() const { return !atEnd() && text[at] >= '0' && text[at] <= '9'; }

  bool literal(char c) {
    if (atEnd() || text[at] != c) return false;
    ++at;
    return true;
  }

  // Exactly `count` digits.
  bool digits(int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (!isDigit()) return false;
      value = value * 10 + (text[at++] - '0');
    }
    return true;
  }

  // One or more spaces; a tab does not count.
  bool spaces() {
    if (!literal(' ')) return false;
    while (literal(' ')) {
    }
    return true;
  }
};

bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

Civil civilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

std::optional<CommitDate> ParseCommitDate(std::string_view text) {
  Reader r{text};
  int year, month, day, hour, minute, second;
  if (!r.digits(4, year) || !r.literal('-') || !r.digits(2, month) || !r.literal('-') ||
      !r.digits(2, day))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;

  if (!r.spaces() || !r.digits(1, hour)) return std::nullopt;
  if (r.isDigit()) hour = hour * 10 + (r.text[r.at++] - '0');
  if (!r.literal(':') || !r.digits(2, minute) || !r.literal(':') || !r.digits(2, second))
    return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

  int32_t nanoseconds = 0;
  if (r.literal('.') || r.literal(',')) {
    if (!r.isDigit()) return std::nullopt;
    // The first nine digits count; the scale reaches zero after them, so
    // any further digits are read and ignored.
    for (int32_t scale = 100'000'000; r.isDigit(); scale /= 10)
      nanoseconds += (r.text[r.at++] - '0') * scale;
  }

  if (!r.spaces()) return std::nullopt;
  int sign;
  if (r.literal('+')) sign = 1;
  else if (r.literal('-')) sign = -1;
  else return std::nullopt;
  int offsetHours, offsetMinutes;
  if (!r.digits(2, offsetHours) || !r.digits(2, offsetMinutes) || !r.atEnd()) return std::nullopt;
  if (offsetHours > 24 || offsetMinutes > 60) return std::nullopt;

  CommitDate date;
  date.offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
  date.nanoseconds = nanoseconds;
  date.unixSeconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                     second - date.offsetSeconds;
  return date;
}

std::string FormatDateTime(const CommitDate& date) {
  const int64_t local = date.unixSeconds + date.offsetSeconds;
  const int64_t days = floorDiv(local, 86400);
  const int64_t secondOfDay = local - days * 86400;
  const Civil civil = civilFromDays(days);
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02lld:%02lld:%02lld",
                             static_cast<long long>(civil.year), civil.month, civil.day,
                             static_cast<long long>(secondOfDay / 3600),
                             static_cast<long long>(secondOfDay / 60 % 60),
                             static_cast<long long>(secondOfDay % 60));
  return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace dates
