/*
 * Derives the tests' witness directory from QOR_PLATFORM_ROOT and appends time-stamped records
 * there, so that several programs can log into one file. RecordWitness is the platform-wide entry
 * point and only forwards to WriteWitness.
 */
#include "platform/win32/witness_p.h"

#include <cstdio>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/win32/wide_p.h"
#include "platform/win32/windows_api_p.h"
#include "platform/witness.h"

namespace qor::platform::win32 {

std::string WitnessDir() {
  wchar_t value[4096];
  const DWORD n = GetEnvironmentVariableW(L"QOR_PLATFORM_ROOT", value, 4096);
  // A variable that is unset, or 4096 characters or longer, yields no directory, which turns
  // witness logging off.
  if (n == 0 || n >= 4096) return {};
  return IncludeTrailingDelim(NativePath(Utf8(std::wstring(value, n)))) + "witness\\";
}

void WriteWitness(const std::string& file, const std::vector<std::string>& fields) {
  const std::string dir = WitnessDir();
  // When the directory cannot be created, the record is dropped without notice.
  if (dir.empty() || !ForceDirectories(dir)) return;
  SYSTEMTIME t;
  GetLocalTime(&t);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
  const std::string line = WitnessLine(stamp, fields);
  // Several programs append at once: a whole line per write, the file opened for appending.
  const std::wstring path = Wide(dir + file);
  // Up to 50 attempts 10 ms apart (about half a second) while another writer holds the file. Any
  // other open error drops the record.
  for (int attempt = 0; attempt < 50; ++attempt) {
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(h);
      return;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) return;
    Sleep(10);
  }
}

}  // namespace qor::platform::win32

namespace qor::platform {

void RecordWitness(const std::string& file, const std::vector<std::string>& fields) {
  win32::WriteWitness(file, fields);
}

}  // namespace qor::platform
