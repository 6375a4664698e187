// Operating-system identity, network identity, GUIDs, the clock and the date formats on Linux.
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

#include "platform/files.h"
#include "platform/posix/emulation/machine_root_p.h"
#include "platform/posix/internal_p.h"

namespace qor::platform {
namespace {

using posix::EnvOr;

// Joins the machine root and the relative path, creates any missing directories, and returns the
// path ending in a delimiter so callers can append file names directly.
std::string EnsuredRootDir(const std::string& relative) {
  const std::string dir = posix::MachineRoot() + relative;
  ForceDirectories(dir);
  return IncludeTrailingDelim(dir);
}

// Parses "a.b.c" leniently: missing or malformed numbers count as 0.
void ParseVersionNumbers(const std::string& text, int* major, int* minor, int* build) {
  int* parts[] = {major, minor, build};
  std::size_t pos = 0;
  for (int* part : parts) {
    *part = 0;
    // Once a piece had no dot, pos is past the end and the remaining parts stay 0; "6" gives 6, 0
    // and 0, and "" gives three zeros.
    if (pos > text.size()) continue;
    const auto dot = text.find('.', pos);
    const std::string piece = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    *part = std::atoi(piece.c_str());
    pos = dot == std::string::npos ? text.size() + 1 : dot + 1;
  }
}

}  // namespace

// Each call creates the directory under the machine root if it is missing.
std::string WindowsDir() { return EnsuredRootDir("Windows"); }
std::string SystemDir() { return EnsuredRootDir("Windows/System32"); }
std::string FontsDir() { return EnsuredRootDir("Windows/Fonts"); }

// The XDG base directory first; APPDATA for a user who keeps a Windows-style environment.
std::string UserConfigDirectory() {
  const std::string xdg = EnvOr("XDG_CONFIG_HOME", "");
  // A relative XDG_CONFIG_HOME is ignored, and the next source is tried.
  if (IsAbsolutePath(xdg)) return IncludeTrailingDelim(xdg);
  const std::string appData = EnvOr("APPDATA", "");
  if (!appData.empty()) return IncludeTrailingDelim(appData);
  const std::string home = EnvOr("HOME", "");
  if (!home.empty()) return IncludeTrailingDelim(home) + ".config/";
  // With none of XDG_CONFIG_HOME, APPDATA or HOME usable, the result is an empty string.
  return {};
}

OsVersion GetOsVersion() {
  OsVersion v;
  const std::string osText = EnvOr("QOR_OS", "");
  if (osText.empty()) {
    utsname u {};
    // Without a QOR_OS override the numbers come from the kernel release; if uname fails they keep
    // OsVersion's defaults, while the family is still NT and the service pack "Linux".
    if (::uname(&u) == 0) ParseVersionNumbers(u.release, &v.major, &v.minor, &v.build);
    v.family = OsFamily::NT;
    v.servicePack = "Linux";
    return v;
  }
  // family ":" major.minor.build [":" service-pack text, which may itself hold colons]
  const auto c1 = osText.find(':');
  const std::string family = posix::LowerAscii(posix::Trim(osText.substr(0, c1)));
  // The family is trimmed and lower-cased, so " NT " matches; "nt:5.1.2600:Service Pack 3" gives
  // NT, 5.1.2600 and "Service Pack 3", while "9x" alone gives Win9x with all numbers 0.
  v.family = family == "9x" ? OsFamily::Win9x : family == "nt" ? OsFamily::NT : OsFamily::Other;
  if (c1 != std::string::npos) {
    const auto c2 = osText.find(':', c1 + 1);
    ParseVersionNumbers(osText.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1),
                        &v.major, &v.minor, &v.build);
    // Everything after the second colon is kept whole, so the service-pack text may contain
    // colons.
    if (c2 != std::string::npos) v.servicePack = osText.substr(c2 + 1);
  }
  return v;
}

std::string ComputerName() {
  char buf[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the zeroed buffer keeps a terminating NUL even when the name is
  // truncated.
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string name = buf;
  // Only the part before the first dot is kept: "host.lan" gives "host", and a name without a dot
  // is returned whole.
  return name.substr(0, name.find('.'));
}

std::string UserName() {
  // The account of the effective user id wins; USER is used only when no passwd entry or name
  // exists.
  const passwd* pw = ::getpwuid(::geteuid());
  if (pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  return EnvOr("USER", "");
}

std::string MachineSourceAddress() { return EnvOr("QOR_MACHINE_ADDRESS", ""); }

bool LimitSocketSendBuffer(long long socket, int bytes) {
  // Linux doubles the value for its own bookkeeping; half of it is the data it holds.
  return ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

std::optional<std::string> LocalIPv4Address(std::string* error) {
  const auto fail = [error](const std::string& why) -> std::optional<std::string> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) != 0)
    return fail(std::string("Cannot read the host name: ") + std::strerror(errno));
  addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  // Only the first IPv4 result for this machine's own host name is used.
  const int rc = ::getaddrinfo(host, nullptr, &hints, &result);
  if (rc != 0 || result == nullptr)
    return fail(std::string("Host name ") + host + " does not resolve: " + ::gai_strerror(rc));
  char text[INET_ADDRSTRLEN] = {};
  const auto* addr = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  ::inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text);
  ::freeaddrinfo(result);
  return std::string(text);
}

bool EnumAdapterAddresses(std::vector<AdapterAddress>* out) {
  // Cleared first, so a failure of getifaddrs leaves the vector empty.
  out->clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // Only link-layer (AF_PACKET) entries carry hardware addresses; entries without an address are
    // skipped.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    // Only 6-byte hardware addresses are kept; the call returns true even when none are found.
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
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
  // continues until all 16 bytes are filled or another error occurs.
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
  // The high nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10: 0xAB at byte 6
  // gives 0x4B, and 0xFF at byte 8 gives 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[40];
  // The braced text has 38 characters, so it fits the 40-byte buffer with its NUL.
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

// An environment variable overrides each pattern; otherwise the fixed default is returned.
std::string ShortDateFormat() { return EnvOr("QOR_DATE_FORMAT", "dd.MM.yyyy"); }
std::string LongTimeFormat() { return EnvOr("QOR_TIME_FORMAT", "HH:mm:ss"); }

DateTime Now() {
  timeval tv {};
  ::gettimeofday(&tv, nullptr);
  std::tm local {};
  const std::time_t secs = tv.tv_sec;
  ::localtime_r(&secs, &local);
  const double day = static_cast<double>(EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + tv.tv_usec / 1e6;
  // The result counts days, and its fraction is the time of day: at 18:00:00.000 the seconds are
  // 64800, which adds 0.75 to EncodeDate's value for today.
  return day + seconds / 86400.0;
}

}  // namespace qor::platform
