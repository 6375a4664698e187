// The application of the client's tests on Windows, where a shell script cannot be one: it
// records its arguments in started.txt beside itself, as the script does (QOR_TEST_ARGV set:
// each in brackets). Versions differ by
// a marker appended to the file, which the loader ignores.
//   sample_app --hold FILE   holds FILE open (sharing reads and writes, not deletion, as an
//                            indexer does) for a minute instead
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 2;
  if (argc >= 3 && std::wstring(argv[1]) == L"--hold") {
    HANDLE held = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 3;
    Sleep(60000);
    return 0;
  }
  // Joined with blanks, or with QOR_TEST_ARGV set each in brackets (where one ends shows).
  const bool brackets = GetEnvironmentVariableW(L"QOR_TEST_ARGV", nullptr, 0) > 0;
  std::string args;
  for (int i = 1; i < argc; ++i)
    args += brackets ? "[" + Utf8(argv[i]) + "]" : (i > 1 ? " " : "") + Utf8(argv[i]);
  args += "\n";
  wchar_t self[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring started(self, n);
  started = started.substr(0, started.find_last_of(L"\\/") + 1) + L"started.txt";
  HANDLE out = CreateFileW(started.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  WriteFile(out, args.data(), static_cast<DWORD>(args.size()), &written, nullptr);
  CloseHandle(out);
  return 0;
}
