// Machine root, operating-system identity, network identity, GUIDs and dates on Linux.
#include "platform/system.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <limits.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "platform/files.h"
#include "platform/posix/internal.h"

namespace qor::platform {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

std::string EnsuredRootDir(const std::string& relative) {
  const std::string dir = MachineRoot() + relative;
  ForceDirectories(dir);
  return IncludeTrailingDelim(dir);
}

// Parses "a.b.c" leniently: missing or malformed numbers count as 0.
void ParseVersionNumbers(const std::string& text, int* major, int* minor, int* build) {
  int* parts[] = {major, minor, build};
  std::size_t pos = 0;
  for (int* part : parts) {
    *part = 0;
    if (pos > text.size()) continue;
    const auto dot = text.find('.', pos);
    const std::string piece = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    *part = std::atoi(piece.c_str());
    pos = dot == std::string::npos ? text.size() + 1 : dot + 1;
  }
}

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

std::string ShortDateFormat() { return EnvOr("QOR_DATE_FORMAT", "dd.MM.yyyy"); }
std::string LongTimeFormat() { return EnvOr("QOR_TIME_FORMAT", "HH:mm:ss"); }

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

std::string MachineRoot() {
  std::string root = EnvOr("QOR_PLATFORM_ROOT", "");
  if (root.empty()) {
    std::string state = EnvOr("XDG_STATE_HOME", "");
    if (state.empty()) {
      std::string home = EnvOr("HOME", "");
      if (home.empty()) {
        const passwd* pw = ::getpwuid(::geteuid());
        home = pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/tmp";
      }
      state = IncludeTrailingDelim(home) + ".local/state";
    }
    root = IncludeTrailingDelim(state) + "qor-platform";
  }
  root = IncludeTrailingDelim(root);
  if (!DirectoryExists(root)) ForceDirectories(root);
  return root;
}

std::string WindowsDir() { return EnsuredRootDir("Windows"); }
std::string SystemDir() { return EnsuredRootDir("Windows/System32"); }
std::string FontsDir() { return EnsuredRootDir("Windows/Fonts"); }

OsVersion GetOsVersion() {
  OsVersion v;
  const std::string osText = EnvOr("QOR_OS", "");
  if (osText.empty()) {
    utsname u {};
    if (::uname(&u) == 0) ParseVersionNumbers(u.release, &v.major, &v.minor, &v.build);
    v.family = OsFamily::NT;
    v.servicePack = "Linux";
    return v;
  }
  // family ":" major.minor.build [":" service-pack text, which may itself hold colons]
  const auto c1 = osText.find(':');
  const std::string family = posix::LowerAscii(posix::Trim(osText.substr(0, c1)));
  v.family = family == "9x" ? OsFamily::Win9x : family == "nt" ? OsFamily::NT : OsFamily::Other;
  if (c1 != std::string::npos) {
    const auto c2 = osText.find(':', c1 + 1);
    ParseVersionNumbers(osText.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1),
                        &v.major, &v.minor, &v.build);
    if (c2 != std::string::npos) v.servicePack = osText.substr(c2 + 1);
  }
  return v;
}

std::string ComputerName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string name = buf;
  return name.substr(0, name.find('.'));
}

std::string UserName() {
  const passwd* pw = ::getpwuid(::geteuid());
  if (pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  return EnvOr("USER", "");
}

std::string LocalIPv4Address() {
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0)
    throw std::runtime_error(std::string("Cannot read the host name: ") + std::strerror(errno));
  addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  const int rc = ::getaddrinfo(host, nullptr, &hints, &result);
  if (rc != 0 || result == nullptr)
    throw std::runtime_error(std::string("Host name ") + host + " does not resolve: " + ::gai_strerror(rc));
  char text[INET_ADDRSTRLEN] = {};
  const auto* addr = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  ::inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text);
  ::freeaddrinfo(result);
  return text;
}

bool EnumAdapterAddresses(std::vector<AdapterAddress>* out) {
  out->clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (ll->sll_halen != 6) continue;
    AdapterAddress address {};
    std::memcpy(address.bytes, ll->sll_addr, 6);
    out->push_back(address);
  }
  ::freeifaddrs(list);
  return true;
}

std::string CreateGuidText() {
  unsigned char b[16] = {};
  std::size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof b) {  // no kernel randomness: fall back to /dev/urandom
    FILE* f = std::fopen("/dev/urandom", "rb");
    if (f != nullptr) {
      got = std::fread(b, 1, sizeof b, f);
      std::fclose(f);
    }
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[40];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

DateTime Now() {
  timeval tv {};
  ::gettimeofday(&tv, nullptr);
  std::tm local {};
  const std::time_t secs = tv.tv_sec;
  ::localtime_r(&secs, &local);
  const double day = static_cast<double>(EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + tv.tv_usec / 1e6;
  return day + seconds / 86400.0;
}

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
  const std::string text = posix::Trim(input);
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
