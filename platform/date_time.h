// Dates and times as the system holds them (days since 30 December 1899, the fraction being
// the time of day): the clock, arithmetic, and the machine's short date and long time forms.
// Failure: ParseShortDate returns false; nothing else can fail.
#pragma once

#include <string>

namespace qor::platform {

using DateTime = double;
DateTime Now();    // local time
DateTime Today();  // local date, time 00:00

// The machine's short date and long time format patterns, letters d, M, y, H, m, s: one
// letter without leading zero, two with; "yy" a two-digit year, "yyyy" four; text in single
// quotes literal (Linux: QOR_DATE_FORMAT / QOR_TIME_FORMAT, defaults "dd.MM.yyyy" and
// "HH:mm:ss").
std::string ShortDateFormat();
std::string LongTimeFormat();

std::string FormatShortDate(DateTime value);
std::string FormatLongTime(DateTime value);
std::string FormatDateTime(DateTime value);  // short date, blank, long time
// Parses a date in the short date format; false when it does not fit.
bool ParseShortDate(const std::string& text, DateTime* value);
struct DateParts { int year, month, day, hour, minute, second; };
DateParts DecodeDateTime(DateTime value);
DateTime EncodeDate(int year, int month, int day);

}  // namespace qor::platform
