// SPDX-License-Identifier: MIT
// Commit date grammar and formatting.
#include "dates/commit_date.h"

#include <bit>
#include <cstdio>
#include <cstring>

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

namespace {

// A date's fields as written, before they are checked.
struct Fields {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  int32_t nanoseconds = 0;
  int sign = 1;
  int offsetHours = 0, offsetMinutes = 0;
};

// "YYYY-MM-DD<spaces>H[H]:MM:SS[(.|,)fraction]<spaces>(+|-)HHMM", and nothing more.
bool readFields(std::string_view text, Fields& f) {
  Reader r{text};
  if (!r.digits(4, f.year) || !r.literal('-') || !r.digits(2, f.month) || !r.literal('-') ||
      !r.digits(2, f.day))
    return false;
  if (!r.spaces() || !r.digits(1, f.hour)) return false;
  if (r.isDigit()) f.hour = f.hour * 10 + (r.text[r.at++] - '0');
  if (!r.literal(':') || !r.digits(2, f.minute) || !r.literal(':') || !r.digits(2, f.second))
    return false;

  if (r.literal('.') || r.literal(',')) {
    if (!r.isDigit()) return false;
    // The first nine digits count; the scale reaches zero after them, so
    // any further digits are read and ignored.
    for (int32_t scale = 100'000'000; r.isDigit(); scale /= 10)
      f.nanoseconds += (r.text[r.at++] - '0') * scale;
  }

  if (!r.spaces()) return false;
  if (r.literal('+')) f.sign = 1;
  else if (r.literal('-')) f.sign = -1;
  else return false;
  return r.digits(2, f.offsetHours) && r.digits(2, f.offsetMinutes) && r.atEnd();
}

std::optional<CommitDate> checked(const Fields& f) {
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month)) return std::nullopt;
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  if (f.offsetHours > 24 || f.offsetMinutes > 60) return std::nullopt;
  CommitDate date;
  date.offsetSeconds = f.sign * (f.offsetHours * 3600 + f.offsetMinutes * 60);
  date.nanoseconds = f.nanoseconds;
  date.unixSeconds = daysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 +
                     f.second - date.offsetSeconds;
  return date;
}

}  // namespace

namespace {

// The one layout flatpak writes, "YYYY-MM-DD HH:MM:SS +0000", as three
// words of eight bytes and a last byte: each byte either a digit or the
// character itself.
constexpr std::string_view kUsualLayout = "dddd-dd-dd dd:dd:dd +0000";

// Eight bytes of the layout as a word, the first in the lowest lane: each
// digit as `digit`, each other byte as `other`, or as itself when `other`
// is kItself.
constexpr int kItself = -1;
constexpr uint64_t wordOf(std::string_view bytes, unsigned char digit, int other) {
  uint64_t word = 0;
  for (size_t i = 0; i < 8; ++i) {
    const auto c = bytes[i] == 'd' ? digit : static_cast<unsigned char>(other == kItself ? bytes[i] : other);
    word |= static_cast<uint64_t>(c) << (8 * i);
  }
  return word;
}

// What each byte of a word of the layout must be: where the layout wants
// a digit, 0x30 to 0x39 (its high half 3, and still 3 with 6 added),
// elsewhere the byte itself.
struct WordLayout {
  uint64_t compared;  // the bits compared
  uint64_t want;      // their values
  uint64_t digits;    // the high halves of the digits
  uint64_t sixMore;   // 6 in each digit

  explicit constexpr WordLayout(std::string_view layout)
      : compared(wordOf(layout, 0xf0, 0xff)), want(wordOf(layout, 0x30, kItself)), digits(wordOf(layout, 0xf0, 0)),
        sixMore(wordOf(layout, 0x06, 0)) {}

  bool fits(uint64_t word) const {
    return (word & compared) == want && ((word + sixMore) & digits) == (want & digits);
  }
};

constexpr WordLayout kUsualWords[] = {WordLayout(kUsualLayout.substr(0, 8)), WordLayout(kUsualLayout.substr(8, 8)),
                                      WordLayout(kUsualLayout.substr(16, 8))};

int digitAt(std::string_view text, size_t at) { return text[at] - '0'; }
int twoDigits(std::string_view text, size_t at) { return digitAt(text, at) * 10 + digitAt(text, at + 1); }

// Whether the text is in that layout, its fields read into `f`; any other
// text, a neighbour of it or not, is for the whole grammar to read.
bool readUsualLayout(std::string_view text, Fields& f) {
  if (text.size() != kUsualLayout.size()) return false;
  uint64_t words[3];
  std::memcpy(words, text.data(), sizeof words);
  // The first byte in the lowest lane, as the layout's words are built.
  if constexpr (std::endian::native == std::endian::big)
    for (uint64_t& word : words) word = __builtin_bswap64(word);
  if (!kUsualWords[0].fits(words[0]) || !kUsualWords[1].fits(words[1]) || !kUsualWords[2].fits(words[2]) ||
      text[24] != kUsualLayout[24])
    return false;
  f.year = twoDigits(text, 0) * 100 + twoDigits(text, 2);
  f.month = twoDigits(text, 5);
  f.day = twoDigits(text, 8);
  f.hour = twoDigits(text, 11);
  f.minute = twoDigits(text, 14);
  f.second = twoDigits(text, 17);
  return true;
}

}  // namespace

std::optional<CommitDate> ParseCommitDate(std::string_view text) {
  Fields fields;
  if (!readUsualLayout(text, fields) && !readFields(text, fields)) return std::nullopt;
  return checked(fields);
}

std::string FormatDateTime(const CommitDate& date) {
  DateTimeBuffer buffer;
  return std::string(FormatDateTime(date, buffer));
}

std::string_view FormatDateTime(const CommitDate& date, DateTimeBuffer& buffer) {
  const int64_t local = date.unixSeconds + date.offsetSeconds;
  const int64_t days = floorDiv(local, 86400);
  const int64_t secondOfDay = local - days * 86400;
  const Civil civil = civilFromDays(days);
  const int hour = static_cast<int>(secondOfDay / 3600);
  const int minute = static_cast<int>(secondOfDay / 60 % 60);
  const int second = static_cast<int>(secondOfDay % 60);
  if (civil.year < 0 || civil.year > 9999) {
    // Only a date made by hand gets here: every date read from a history
    // has a four-digit year in its own offset.
    const int length = std::snprintf(buffer.data(), buffer.size(), "%04lld-%02d-%02d %02d:%02d:%02d",
                                     static_cast<long long>(civil.year), civil.month, civil.day,
                                     hour, minute, second);
    return {buffer.data(), static_cast<size_t>(length)};
  }
  // The digits by hand: snprintf would cost more than the rest of a line.
  char* out = buffer.data();
  auto put = [&out](int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
    out += width;
  };
  auto separator = [&out](char c) { *out++ = c; };
  put(civil.year, 4);
  separator('-');
  put(civil.month, 2);
  separator('-');
  put(civil.day, 2);
  separator(' ');
  put(hour, 2);
  separator(':');
  put(minute, 2);
  separator(':');
  put(second, 2);
  return {buffer.data(), static_cast<size_t>(out - buffer.data())};
}

}  // namespace dates
