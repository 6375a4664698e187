// The Shell Link (.lnk) binary format, written by portable code so every platform produces
// the same bytes for the same shortcut: a header (icon index, show command), a LinkInfo
// naming the target as a local path, and the strings (description, working directory,
// arguments, icon location) in UTF-16. Times are left zero: the file depends only on what
// the shortcut says.
#pragma once

#include <string>

namespace qor::client::actions {

// What one shortcut file holds; texts are UTF-8, paths as they are to be opened.
struct ShellLink {
  std::string target;
  std::string arguments;
  std::string description;
  std::string workingDir;
  std::string iconFile;  // empty: the target's own icon
  int iconIndex = 0;
  int showCommand = 1;   // SW_SHOWNORMAL
};

// The bytes of the .lnk file.
std::string ShellLinkBytes(const ShellLink& link);
// Writes them (whole or not at all); false when the file cannot be written.
bool SaveShellLink(const ShellLink& link, const std::string& path);

}  // namespace qor::client::actions
