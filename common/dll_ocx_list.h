// QORDllOcx.rif, the DLL/OCX registration list: one line per library, "\path|OsMask". The
// console's DLL/OCX editor and the version generator write it, the client reads it. OsMask
// says on which Windows families the library is registered.
// Failure: none; a mask that is not a number reads as -1 (applies nowhere).
#pragma once

#include <string>

namespace qor {

// Flags of OsMask: the console writes the sum of the selected ones.
inline constexpr int kOsMask9x = 1;         // Windows 95/98/ME
inline constexpr int kOsMaskNT5Up = 256;    // Windows 2000/XP/2003 and later
inline constexpr int kOsMaskNT4 = 65536;    // Windows NT 3.x/4.0
inline constexpr int kOsMaskAll = kOsMask9x + kOsMaskNT5Up + kOsMaskNT4;  // 65793

enum class OsKind { Win9x, NT4, NT5Up, Other };

struct DllOcxEntry {
  std::string path;  // \relative\to\the\application.dll
  int osMask = -1;
};

// Path before the first "|" (trimmed; empty when there is no "|"), mask after it (trimmed).
DllOcxEntry ParseDllOcxLine(const std::string& line);
std::string FormatDllOcxLine(const DllOcxEntry& entry);
// An entry applies when its mask is not -1 and the flag byte of the family is exactly 1.
bool OsMaskApplies(int osMask, OsKind os);
// The families of a mask as the DLL/OCX editor shows them ("Win9x/ME; WinNT4; ...").
std::string OsMaskText(int osMask);
// The OS selector's mask for the ticked boxes.
int OsMaskOf(bool win9x, bool winNT4, bool win2000Up);

}  // namespace qor
