// Libraries loaded while the program runs: for a dependency that is seldom needed and costly
// to have loaded from the start (the listeners' libcurl, for their rare mails).
// Failure: an empty optional with the loader's reason in 'error', or a null function; never
// an exception.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qor::platform {

// A loaded library. It stays loaded until the process ends.
struct SharedLibrary {
  std::intptr_t native = 0;  // the backend's handle
};

// Any exported function: cast it to its real type before calling it.
using LibraryFunction = void (*)();

// Loads a library by the name the system's loader searches for ("libcurl.so.4" here,
// "libcurl-4.dll" on Windows), with all its references bound at once; its symbols stay its
// own (libraries loaded later do not bind to them).
std::optional<SharedLibrary> LoadSharedLibrary(const std::string& name, std::string* error = nullptr);
// The library's exported function of that name; null when it has none.
LibraryFunction FindLibraryFunction(const SharedLibrary& library, const char* name);

}  // namespace qor::platform
