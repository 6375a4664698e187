// Libraries loaded at run time on Linux: dlopen.
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace qor::platform {

// On failure the result is empty and, when error is given, it receives dlerror's text or, if that
// is null, the library name with a fixed reason.
std::optional<SharedLibrary> LoadSharedLibrary(const std::string& name, std::string* error) {
  // RTLD_NOW resolves every symbol during load, so unresolved dependencies fail here rather than
  // at a first call.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) {
      const char* reason = ::dlerror();
      *error = reason != nullptr ? reason : name + ": cannot be loaded";
    }
    return std::nullopt;
  }
  return SharedLibrary{reinterpret_cast<std::intptr_t>(handle)};
}

LibraryFunction FindLibraryFunction(const SharedLibrary& library, const char* name) {
  // A native value of 0 means no library and gives nullptr without calling dlsym.
  if (library.native == 0) return nullptr;
  return reinterpret_cast<LibraryFunction>(::dlsym(reinterpret_cast<void*>(library.native), name));
}

}  // namespace qor::platform
