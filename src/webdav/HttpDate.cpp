/*
 * Scans a date text for the first time, date and zone pieces it recognises, in any order and with
 * anything between them, and turns them into seconds since the epoch. The helpers test characters
 * against a small pattern language, read fixed-width numbers and map month names. parseHttpDate
 * checks the ranges and counts days with a proleptic Gregorian formula, so no local time zone
 * enters.
 */
#include "webdav/HttpDate.h"

#include <array>

namespace {

constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isTimeMark(char c) { return c == ':' || c == '.'; }
bool isDateMark(char c) { return c == '-' || c == '/'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Checks `text` at `pos` against a pattern: D digit, T ":" or ".", S "-" or "/", L letter, Z "+" or "-",
// " " a space.
bool matches(std::string_view text, size_t pos, std::string_view pattern) {
  // Relies on pos never passing text.size(), which the caller's loop keeps; a pattern longer than
  // the rest fails before any character is read.
  if (text.size() - pos < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = text[pos + i];
    bool ok = false;
    switch (pattern[i]) {
      case 'D': ok = isDigit(c); break;
      case 'T': ok = isTimeMark(c); break;
      case 'S': ok = isDateMark(c); break;
      case 'L': ok = isLetter(c); break;
      case 'Z': ok = c == '+' || c == '-'; break;
      default: ok = c == pattern[i]; break;
    }
    if (!ok) return false;
  }
  return true;
}

int number(std::string_view text, size_t pos, size_t digits) {
  int value = 0;
  // No digit check here, since callers confirm the positions with matches() first: "0837" read
  // with 4 digits gives 837.
  for (size_t i = 0; i < digits; ++i) value = value * 10 + (text[pos + i] - '0');
  return value;
}

// 1-based month of a case-insensitive three-letter name; 0 when none.
int monthOfName(std::string_view text, size_t pos) {
  // Called only after "LLL" matched, so three characters exist; "Nov" lowers to "nov" at index 10
  // and gives 11.
  for (size_t m = 0; m < kMonths.size(); ++m) {
    if (lower(text[pos]) == kMonths[m][0] && lower(text[pos + 1]) == kMonths[m][1] &&
        lower(text[pos + 2]) == kMonths[m][2]) {
      return static_cast<int>(m) + 1;
    }
  }
  return 0;
}

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1-12).
int64_t daysFromCivil(int64_t year, int month, int day) {
  // Moves January and February to the end of the previous year, so a leap day falls last in its
  // counted year.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // March counts as month 0 here: (153*m+2)/5 gives the day that month starts, e.g. November (m=8)
  // gives 245.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

int64_t parseHttpDate(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t adjustment = 0;
  bool haveTime = false, haveDate = false, haveZone = false;
  size_t pos = 0;
  // Each branch consumes its whole match and sets its flag, so only the first time, date and zone
  // count; anything else, such as a weekday or "GMT", is stepped over one character at a time.
  while (pos < text.size()) {
    if (!haveTime && matches(text, pos, "DDTDDTDD")) {
      hour = number(text, pos, 2);
      minute = number(text, pos + 3, 2);
      second = number(text, pos + 6, 2);
      haveTime = true;
      pos += 8;
    } else if (!haveDate && matches(text, pos, "DDDDSDDSDD")) {
      year = number(text, pos, 4);
      month = number(text, pos + 5, 2);
      day = number(text, pos + 8, 2);
      haveDate = true;
      pos += 10;
    } else if (!haveDate && matches(text, pos, "DDSDDSDDDD")) {
      day = number(text, pos, 2);
      month = number(text, pos + 3, 2);
      year = number(text, pos + 6, 4);
      haveDate = true;
      pos += 10;
    } else if (!haveDate && matches(text, pos, "DD LLL DDDD") && monthOfName(text, pos + 3) != 0) {
      day = number(text, pos, 2);
      month = monthOfName(text, pos + 3);
      year = number(text, pos + 7, 4);
      haveDate = true;
      pos += 11;
    } else if (!haveZone && matches(text, pos, "ZDDTDD")) {
      const int64_t offset = (number(text, pos + 1, 2) * 60 + number(text, pos + 4, 2)) * 60;
      // A positive offset means local time runs ahead of UTC, so it is subtracted: "+08:00" gives
      // 28800 seconds, and 10:20:30+08:00 becomes 02:20:30 UTC.
      adjustment = text[pos] == '+' ? -offset : offset;
      haveZone = true;
      pos += 6;
    } else {
      ++pos;
    }
  }
  // Without a time the fields stay 00:00:00; second 60 admits a leap second; the month is checked
  // before daysInMonth indexes its table.
  if (!haveDate || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 60) {
    return 0;
  }
  // "Sun, 06 Nov 1994 08:49:37 GMT" gives 9075 days, so 9075 * 86400 + 31777 = 784111777.
  return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second + adjustment;
}
