// Libraries loaded at run time on Windows: LoadLibraryEx.
#include "platform/shared_library.h"

#include "platform/win32/wide_p.h"
#include "platform/win32/windows_api_p.h"

namespace qor::platform {

// Loads the library by its name converted to UTF-16. On failure it returns nullopt and, when error
// is not null, stores the name, ": " and the system's text for the last error.
std::optional<SharedLibrary> LoadSharedLibrary(const std::string& name, std::string* error) {
  HMODULE module = LoadLibraryExW(win32::Wide(name).c_str(), nullptr, 0);
  if (module == nullptr) {
    if (error != nullptr) *error = name + ": " + win32::ErrorText(GetLastError());
    return std::nullopt;
  }
  return SharedLibrary{reinterpret_cast<std::intptr_t>(module)};
}

LibraryFunction FindLibraryFunction(const SharedLibrary& library, const char* name) {
  // A native handle of 0 stands for no library, so null comes back without asking the system.
  if (library.native == 0) return nullptr;
  return reinterpret_cast<LibraryFunction>(GetProcAddress(reinterpret_cast<HMODULE>(library.native), name));
}

}  // namespace qor::platform
