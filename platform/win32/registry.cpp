// The registry on Windows: the machine's own, through the advapi32 calls.
#include "platform/registry.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/win32/wide_p.h"
#include "platform/win32/windows_api_p.h"

namespace qor::platform {
namespace {

using win32::Utf8;
using win32::Wide;

HKEY RootKey(RegRoot root) {
  switch (root) {
    case RegRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
  }
  return HKEY_CURRENT_USER;
}

// "\Software\X\" and "Software\X" name the same key.
std::wstring KeyPath(const std::string& key) {
  // Leading and trailing backslashes are trimmed: in "\Software\X\" first is 1 and last is 10,
  // giving "Software\X". A key of only backslashes, or an empty key, gives an empty path.
  std::size_t first = key.find_first_not_of('\\');
  if (first == std::string::npos) return {};
  std::size_t last = key.find_last_not_of('\\');
  return Wide(key.substr(first, last - first + 1));
}

// An open key, closed with the object.
class Key {
 public:
  // With create set, RegCreateKeyExW opens the key or makes it along with every missing parent;
  // otherwise the key must already exist. An empty path opens the root itself.
  Key(RegRoot root, const std::string& key, REGSAM access, bool create = false) {
    const std::wstring path = KeyPath(key);
    LONG rc;
    if (create)
      rc = RegCreateKeyExW(RootKey(root), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                           nullptr, &key_, nullptr);
    else
      rc = RegOpenKeyExW(RootKey(root), path.c_str(), 0, access, &key_);
    // On failure the handle is cleared, so the destructor closes nothing and the bool test reports
    // false.
    if (rc != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A value's type and bytes; empty type 0 when missing.
bool QueryValue(HKEY key, const std::wstring& name, DWORD* type, std::wstring* data) {
  // The first call only asks for the size in bytes; a missing value returns false here.
  DWORD size = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
  // The buffer is one wide character larger than reported, and the whole buffer size is offered on
  // the second call. The result is then cut to the bytes returned and trailing nulls are dropped:
  // a REG_SZ "ab" stored as 6 bytes gives 3 characters, then "ab". A value that grew by more than
  // one character between the calls makes the second call fail.
  std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS)
    return false;
  buffer.resize(size / sizeof(wchar_t));
  while (!buffer.empty() && buffer.back() == L'\0') buffer.pop_back();
  *data = buffer;
  return true;
}

// REG_DWORD data is copied into dword as raw bytes, at most four and fewer if the buffer holds
// less. Every other type, binary included, becomes text through Utf8.
RegValue MakeValue(const std::wstring& name, DWORD type, const std::wstring& data) {
  RegValue v;
  v.name = Utf8(name);
  if (type == REG_DWORD) {
    v.isDword = true;
    std::memcpy(&v.dword, data.data(), std::min<std::size_t>(sizeof v.dword, data.size() * sizeof(wchar_t)));
  } else {
    v.text = Utf8(data);
  }
  return v;
}

}  // namespace

bool RegKeyExists(RegRoot root, const std::string& key) { return bool(Key(root, key, KEY_READ)); }

bool RegCreateKey(RegRoot root, const std::string& key) { return bool(Key(root, key, KEY_WRITE, true)); }

bool RegDeleteKey(RegRoot root, const std::string& key) {
  const std::wstring path = KeyPath(key);
  if (path.empty()) return false;  // never a whole root
  return RegDeleteTreeW(RootKey(root), path.c_str()) == ERROR_SUCCESS;  // the key and below
}

// REG_EXPAND_SZ text comes back as stored, with its %references% not expanded. Any other type
// gives nullopt.
std::optional<std::string> RegReadString(RegRoot root, const std::string& key, const std::string& name) {
  Key k(root, key, KEY_READ);
  DWORD type = 0;
  std::wstring data;
  if (!k || !QueryValue(k.get(), Wide(name), &type, &data)) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  return Utf8(data);
}

std::optional<std::uint32_t> RegReadDword(RegRoot root, const std::string& key, const std::string& name) {
  Key k(root, key, KEY_READ);
  if (!k) return std::nullopt;
  DWORD value = 0, type = 0, size = sizeof value;
  // size is fixed at four bytes, so a larger value fails the query, and a value of another type is
  // refused.
  if (RegQueryValueExW(k.get(), Wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD)
    return std::nullopt;
  return value;
}

bool RegWriteString(RegRoot root, const std::string& key, const std::string& name, const std::string& value) {
  Key k(root, key, KEY_WRITE, true);
  const std::wstring data = Wide(value);
  // The byte count includes the terminating null, as REG_SZ data expects: "ab" is written as 6
  // bytes.
  return k && RegSetValueExW(k.get(), Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool RegWriteDword(RegRoot root, const std::string& key, const std::string& name, std::uint32_t value) {
  Key k(root, key, KEY_WRITE, true);
  const DWORD data = value;
  return k && RegSetValueExW(k.get(), Wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                             sizeof data) == ERROR_SUCCESS;
}

bool RegDeleteValue(RegRoot root, const std::string& key, const std::string& name) {
  Key k(root, key, KEY_WRITE);
  return k && RegDeleteValueW(k.get(), Wide(name).c_str()) == ERROR_SUCCESS;
}

std::vector<RegValue> RegEnumValues(RegRoot root, const std::string& key) {
  std::vector<RegValue> out;
  Key k(root, key, KEY_READ);
  if (!k) return out;
  // Indexes run until the first error, normally ERROR_NO_MORE_ITEMS. A value whose data cannot
  // then be read is skipped without ending the walk.
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    // nameLen is reset on each pass because RegEnumValueW overwrites it with the name's length.
    // The buffer fits the longest registry value name.
    DWORD nameLen = 16384, type = 0;
    if (RegEnumValueW(k.get(), i, name, &nameLen, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
    std::wstring data;
    if (QueryValue(k.get(), std::wstring(name, nameLen), &type, &data))
      out.push_back(MakeValue(std::wstring(name, nameLen), type, data));
  }
  return out;
}

std::vector<std::string> RegEnumKeys(RegRoot root, const std::string& key) {
  std::vector<std::string> out;
  Key k(root, key, KEY_READ);
  if (!k) return out;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLen = 256;
    if (RegEnumKeyExW(k.get(), i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.push_back(Utf8(std::wstring(name, nameLen)));
  }
  return out;
}

// Windows' own importer does the work, as the actions' "regedit /s" does.
bool RegImportFile(const std::string& path, std::string* error) {
  if (!FileExists(path)) {
    if (error) *error = "file not found: " + path;
    return false;
  }
  Process p = StartProcessArgs({"regedit.exe", "/s", path}, StartOptions{ShowMode::Hidden, false, {}});
  // Failing to start, not ending within 60 seconds, or exiting nonzero all count as failure. A
  // regedit that times out is left running, since the Process only closes its handle.
  if (!p.Valid() || p.Wait(60000) != WaitResult::Ended || p.ExitCode() != 0) {
    if (error) *error = "regedit could not import " + path;
    return false;
  }
  return true;
}

std::string ShellFolder(const std::string& name) {
  // Windows keeps the current values in this key; the shell fills it when asked by CSIDL.
  struct Known { const char* name; int csidl; };
  static const Known kKnown[] = {
      {"Desktop", CSIDL_DESKTOPDIRECTORY}, {"AppData", CSIDL_APPDATA}, {"SendTo", CSIDL_SENDTO},
      {"Start Menu", CSIDL_STARTMENU}, {"Programs", CSIDL_PROGRAMS}, {"Startup", CSIDL_STARTUP},
      {"Fonts", CSIDL_FONTS}, {"Personal", CSIDL_PERSONAL}, {"Favorites", CSIDL_FAVORITES},
      {"Local AppData", CSIDL_LOCAL_APPDATA}, {"Common Desktop", CSIDL_COMMON_DESKTOPDIRECTORY},
      {"Common Programs", CSIDL_COMMON_PROGRAMS}, {"Common Start Menu", CSIDL_COMMON_STARTMENU},
      {"Common Startup", CSIDL_COMMON_STARTUP}, {"Common AppData", CSIDL_COMMON_APPDATA},
  };
  // Names match case-insensitively, and CSIDL_FLAG_CREATE makes the folder if it does not exist.
  // If the lookup fails, the name falls through to the checks below.
  for (const Known& k : kKnown) {
    if (_stricmp(k.name, name.c_str()) != 0) continue;
    wchar_t path[MAX_PATH];
    if (SHGetFolderPathW(nullptr, k.csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK)
      return Utf8(path);
  }
  if (_stricmp(name.c_str(), "Quick Launch") == 0) {
    // Built under AppData and created on demand. The path is returned even if ForceDirectories
    // fails.
    const std::string appData = ShellFolder("AppData");
    if (appData.empty()) return {};
    const std::string dir = IncludeTrailingDelim(appData) + "Microsoft\\Internet Explorer\\Quick Launch";
    ForceDirectories(dir);
    return dir;
  }
  // Any other name is read from the shell-folders key: under HKLM when it starts with "Common " in
  // any case, and under HKCU otherwise. A missing value gives an empty string.
  const bool common = _strnicmp(name.c_str(), "Common ", 7) == 0;
  return RegReadString(common ? RegRoot::LocalMachine : RegRoot::CurrentUser, kShellFoldersKey, name)
      .value_or(std::string());
}

}  // namespace qor::platform
