// Date arithmetic, formatting and parsing of the system's date values, the same everywhere;
// the clock and the format patterns come from the machine (system.h).
#include "platform/date_time.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/text_ascii.h"

namespace qor::platform {
namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int* year, int* month, int* day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(y + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

constexpr long long kDelphiEpochFromUnix = 25569;  // days from 1899-12-30 to 1970-01-01

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

std::string Number(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

// Formats with the letters d, M, y, H (h), m, s; a run of one letter gives the number without
// leading zeros, two letters two digits; "yy" is the two-digit year, "yyyy" the full year.
// Text in single quotes is copied as it stands.
std::string FormatWith(const std::string& format, const DateParts& p) {
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (c == '\'') {
      const auto end = format.find('\'', i + 1);
      out += format.substr(i + 1, (end == std::string::npos ? format.size() : end) - i - 1);
      i = end == std::string::npos ? format.size() : end + 1;
      continue;
    }
    std::size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    const int width = run >= 2 ? 2 : 1;
    switch (c) {
      case 'd': out += Number(p.day, width); break;
      case 'M': out += Number(p.month, width); break;
      case 'y': out += run <= 2 ? Number(p.year % 100, 2) : Number(p.year, 4); break;
      case 'H':
      case 'h': out += Number(p.hour, width); break;
      case 'm': out += Number(p.minute, width); break;
      case 's': out += Number(p.second, width); break;
      default: out += format.substr(i, run); break;
    }
    i += run;
  }
  return out;
}

}  // namespace

DateTime Today() { return std::floor(Now()); }

DateParts DecodeDateTime(DateTime value) {
  // Whole milliseconds, so that 0.99999999 of a day does not read as 23:59:59 plus a rounding.
  const double dayPart = std::trunc(value);
  long long ms = std::llround(std::fabs(value - dayPart) * 86400000.0);
  long long day = static_cast<long long>(dayPart);
  if (ms >= 86400000LL) {
    ms -= 86400000LL;
    day += value < 0 ? -1 : 1;
  }
  DateParts p {};
  CivilFromDays(day - kDelphiEpochFromUnix, &p.year, &p.month, &p.day);
  const long long secs = ms / 1000;
  p.hour = static_cast<int>(secs / 3600);
  p.minute = static_cast<int>(secs / 60 % 60);
  p.second = static_cast<int>(secs % 60);
  return p;
}

DateTime EncodeDate(int year, int month, int day) {
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                             kDelphiEpochFromUnix);
}

std::string FormatShortDate(DateTime value) { return FormatWith(ShortDateFormat(), DecodeDateTime(value)); }
std::string FormatLongTime(DateTime value) { return FormatWith(LongTimeFormat(), DecodeDateTime(value)); }
std::string FormatDateTime(DateTime value) { return FormatShortDate(value) + " " + FormatLongTime(value); }

bool ParseShortDate(const std::string& input, DateTime* value) {
  const std::string format = ShortDateFormat();
  const std::string text = text::Trim(input);
  int year = -1, month = -1, day = -1;
  std::size_t t = 0;
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (c == '\'') {
      const auto end = format.find('\'', i + 1);
      const std::string literal = format.substr(i + 1, (end == std::string::npos ? format.size() : end) - i - 1);
      if (text.compare(t, literal.size(), literal) != 0) return false;
      t += literal.size();
      i = end == std::string::npos ? format.size() : end + 1;
      continue;
    }
    std::size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    if (c == 'd' || c == 'M' || c == 'y') {
      // One letter: one or two digits; "dd"/"MM"/"yy": exactly two; "yyyy": exactly four.
      const std::size_t minDigits = run == 1 ? 1 : (c == 'y' && run > 2 ? 4 : 2);
      const std::size_t maxDigits = run == 1 ? 2 : minDigits;
      std::size_t n = 0;
      while (n < maxDigits && t + n < text.size() && text[t + n] >= '0' && text[t + n] <= '9') ++n;
      if (n < minDigits) return false;
      int number = std::atoi(text.substr(t, n).c_str());
      t += n;
      if (c == 'd') day = number;
      if (c == 'M') month = number;
      if (c == 'y') {
        if (n <= 2) number += number < 50 ? 2000 : 1900;
        year = number;
      }
    } else {
      const std::string literal = format.substr(i, run);
      if (text.compare(t, literal.size(), literal) != 0) return false;
      t += literal.size();
    }
    i += run;
  }
  if (t != text.size() || year < 1 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return false;
  *value = EncodeDate(year, month, day);
  return true;
}

}  // namespace qor::platform
