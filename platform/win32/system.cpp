// Machine identity, system version, network identity, system directories and the clock on
// Windows.
#include "platform/system.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>

#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/win32/wide_p.h"
#include "platform/win32/windows_api_p.h"

namespace qor::platform {
namespace {

using win32::Utf8;
using win32::Wide;

// The getter fills a MAX_PATH buffer. It returns 0 on failure and the needed size when the buffer
// is too small, so both cases give an empty string rather than a cut path. FontsDir relies on the
// trailing delimiter added here, since it appends "Fonts\\" directly.
std::string DirWith(UINT (*get)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH];
  const UINT n = get(buffer, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::string() : IncludeTrailingDelim(Utf8(std::wstring(buffer, n)));
}

// An unset or empty variable and a value needing 512 or more wchar_t all give an empty string, so
// callers cannot tell them apart.
std::string Env(const wchar_t* name) {
  wchar_t value[512];
  const DWORD n = GetEnvironmentVariableW(name, value, 512);
  return n == 0 || n >= 512 ? std::string() : Utf8(std::wstring(value, n));
}

// GetLocaleInfoW counts the terminating null, hence n - 1 characters. A count of 0 (failure) or 1
// (empty value) yields the fallback.
std::string LocaleText(LCTYPE type, const char* fallback) {
  wchar_t buffer[128];
  const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 128);
  return n > 1 ? Utf8(std::wstring(buffer, n - 1)) : fallback;
}

}  // namespace

std::string WindowsDir() { return DirWith(GetWindowsDirectoryW); }
std::string SystemDir() { return DirWith(GetSystemDirectoryW); }

// When the shell gives no answer, the Fonts folder under WindowsDir is used. If WindowsDir is
// empty too, the result is the relative "Fonts\\".
std::string FontsDir() {
  wchar_t path[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK)
    return IncludeTrailingDelim(Utf8(path));
  return WindowsDir() + "Fonts\\";
}

// An empty shell answer counts as failure as well. Then APPDATA is tried, and an empty string
// means neither source gave a folder.
std::string UserConfigDirectory() {
  wchar_t path[MAX_PATH];
  if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK && path[0] != L'\0')
    return IncludeTrailingDelim(Utf8(path));
  const std::string appData = Env(L"APPDATA");
  return appData.empty() ? std::string() : IncludeTrailingDelim(appData);
}

// GetVersionEx lies to programs without a manifest; the kernel's own call tells the truth.
OsVersion GetOsVersion() {
  // If both version calls fail, v is returned with only its family set to NT.
  OsVersion v;
  v.family = OsFamily::NT;
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  const auto rtl = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  // RtlGetVersion returns 0 on success. When ntdll lacks it or it fails, GetVersionExW is asked
  // instead, with the size set again so the fallback sees a valid structure.
  if (rtl == nullptr || rtl(&info) != 0) {
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return v;
  }
  v.family = info.dwPlatformId == VER_PLATFORM_WIN32_NT ? OsFamily::NT
             : info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? OsFamily::Win9x
                                                                : OsFamily::Other;
  v.major = static_cast<int>(info.dwMajorVersion);
  v.minor = static_cast<int>(info.dwMinorVersion);
  // Only the low 16 bits are kept as the build, e.g. 0x040A08AE gives 0x08AE = 2222.
  v.build = static_cast<int>(info.dwBuildNumber & 0xFFFF);
  v.servicePack = Utf8(info.szCSDVersion);
  return v;
}

std::string ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  // On success size holds the length without the terminating null, so exactly the name's
  // characters are converted.
  return GetComputerNameW(name, &size) ? Utf8(std::wstring(name, size)) : std::string();
}

// A real machine's connections leave from wherever the system routes them.
std::string MachineSourceAddress() { return {}; }

bool LimitSocketSendBuffer(long long socket, int bytes) {
  return ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                      sizeof bytes) == 0;
}

std::string UserName() {
  wchar_t name[257];
  DWORD size = 257;
  // GetUserNameW's size counts the terminating null, hence size - 1. The buffer holds a
  // 256-character name plus the null.
  return GetUserNameW(name, &size) && size > 0 ? Utf8(std::wstring(name, size - 1)) : std::string();
}

// Winsock is started just for this call, and every successful WSAStartup is paired with the
// WSACleanup below on each branch. Only the first IPv4 address that getaddrinfo lists for the host
// name is returned, in dotted form.
std::optional<std::string> LocalIPv4Address(std::string* error) {
  const auto fail = [error](const std::string& why) -> std::optional<std::string> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return fail("Windows Sockets cannot start");
  char host[256];
  std::optional<std::string> result;
  if (gethostname(host, sizeof host) != 0) {
    result = fail("the host name cannot be read");
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) {
      result = fail(std::string("the host name ") + host + " does not resolve");
    } else {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr, text, sizeof text);
      freeaddrinfo(list);
      result = std::string(text);
    }
  }
  WSACleanup();
  return result;
}

// On ERROR_BUFFER_OVERFLOW, size holds the needed byte count; the buffer grows to it and the query
// runs once more. The buffer keeps its size for later retries.
static ULONG QueryAdapters(std::vector<unsigned char>* buffer) {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = static_cast<ULONG>(buffer->size());
  ULONG rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer->data()), &size);
  if (rc == ERROR_BUFFER_OVERFLOW) {
    buffer->resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer->data()), &size);
  }
  return rc;
}

bool EnumAdapterAddresses(std::vector<AdapterAddress>* out) {
  out->clear();
  std::vector<unsigned char> buffer(16 * 1024);
  // The query can fail for a while when the network stack is busy (seen under Wine with many
  // processes and a service starting: ERROR_PATH_NOT_FOUND for a few hundred ms): ask again
  // for up to five seconds before giving up.
  ULONG rc = QueryAdapters(&buffer);
  // ERROR_NO_DATA ends the loop at once, since retrying cannot make adapters appear. Any other
  // error is retried every 50 ms until the 5000 ms deadline.
  const ULONGLONG end = GetTickCount64() + 5000;
  while (rc != NO_ERROR && rc != ERROR_NO_DATA && GetTickCount64() < end) {
    Sleep(50);
    rc = QueryAdapters(&buffer);
  }
  if (rc == ERROR_NO_DATA) return true;  // no adapter at all (a fresh Wine prefix may report that)
  if (rc != NO_ERROR) {
    // The query's code becomes the thread's last error, so the caller can read it with
    // GetLastError.
    SetLastError(rc);
    return false;
  }
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    // Loopback adapters and addresses that are not 6 bytes long are skipped. out keeps the
    // system's adapter order.
    if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->PhysicalAddressLength != 6) continue;
    AdapterAddress address;
    std::copy_n(a->PhysicalAddress, 6, address.bytes);
    out->push_back(address);
  }
  return true;
}

std::string CreateGuidText() {
  GUID g;
  if (CoCreateGuid(&g) != S_OK) return {};
  char text[40];
  // Braced form with upper-case hex: 38 characters plus the null fit the 40-byte buffer.
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// The user's settings, unless a test fixes the patterns (QOR_DATE_FORMAT, QOR_TIME_FORMAT).
std::string ShortDateFormat() {
  // A set environment variable wins over the user's locale. The built-in pattern applies only when
  // the locale text is empty.
  const std::string fixed = Env(L"QOR_DATE_FORMAT");
  return fixed.empty() ? LocaleText(LOCALE_SSHORTDATE, "dd.MM.yyyy") : fixed;
}

std::string LongTimeFormat() {
  const std::string fixed = Env(L"QOR_TIME_FORMAT");
  return fixed.empty() ? LocaleText(LOCALE_STIMEFORMAT, "HH:mm:ss") : fixed;
}

DateTime Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  // The time of day becomes a fraction of a day added to the date's value, e.g. 12:00:00.000 gives
  // 43200 / 86400 = 0.5.
  const double seconds = t.wHour * 3600.0 + t.wMinute * 60.0 + t.wSecond + t.wMilliseconds / 1000.0;
  return EncodeDate(t.wYear, t.wMonth, t.wDay) + seconds / 86400.0;
}

}  // namespace qor::platform
