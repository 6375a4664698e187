/*
 * Reads, writes and tests the "path|mask" lines of the DLL/OCX list. A mask holds one flag byte
 * per Windows family, and an entry applies to a family only when that byte is exactly 1. OsMaskOf
 * builds a mask from the ticked boxes, and OsMaskText shows it back.
 */
#include "common/dll_ocx_list.h"

#include <climits>

#include "common/ini.h"
#include "common/text.h"

namespace qor {

DllOcxEntry ParseDllOcxLine(const std::string& line) {
  DllOcxEntry e;
  const auto bar = line.find('|');
  if (bar != std::string::npos) e.path = Trim(line.substr(0, bar));
  long long mask = 0;
  const std::string maskText = Trim(bar == std::string::npos ? line : line.substr(bar + 1));
  // A mask that is missing, is not a number or lies outside int keeps -1, which applies nowhere.
  if (ParseInteger(maskText, &mask) && mask >= INT_MIN && mask <= INT_MAX) e.osMask = static_cast<int>(mask);
  return e;
}

std::string FormatDllOcxLine(const DllOcxEntry& entry) { return entry.path + "|" + std::to_string(entry.osMask); }

bool OsMaskApplies(int osMask, OsKind os) {
  if (osMask == -1) return false;
  const unsigned m = static_cast<unsigned>(osMask);
  switch (os) {
    case OsKind::Win9x: return (m & 0xFF) == 1;
    case OsKind::NT4: return (m >> 16) == 1;
    case OsKind::NT5Up: return ((m >> 8) & 0xFF) == 1;
    case OsKind::Other: break;
  }
  return false;
}

std::string OsMaskText(int osMask) {
  std::string text;
  // Each family after the first is written with a leading "; ", so the mask 65536 alone gives ";
  // WinNT4".
  if (OsMaskApplies(osMask, OsKind::Win9x)) text += "Win9x/ME";
  if (OsMaskApplies(osMask, OsKind::NT4)) text += "; WinNT4";
  if (OsMaskApplies(osMask, OsKind::NT5Up)) text += "; Win2000/XP/2003 ->";
  return text;
}

int OsMaskOf(bool win9x, bool winNT4, bool win2000Up) {
  return (win9x ? kOsMask9x : 0) + (winNT4 ? kOsMaskNT4 : 0) + (win2000Up ? kOsMaskNT5Up : 0);
}

}  // namespace qor
