// What the registry import and the DLL/OCX registration share: the lines of their list
// files, and one system program started hidden and waited for, with its status lines.
#pragma once

#include <string>
#include <vector>

namespace qor::client::actions {

// The lines of a list file as written (CR LF, a lone CR or LF; no trimming; no empty last
// line for a final break).
std::vector<std::string> ReadListLines(const std::string& path);

// The status texts of one run; each is followed by the item's name.
struct ListRunTexts {
  const char* cantCreate;  // "... FAIL can`t create process - "
  const char* ended;       // "... - " [OK]
  const char* abandoned;   // "... FAIL(abandoned) - " [FAILED]
  const char* timeout;     // "... FAIL(timeout) - " [FAILED]
};

// How long a system program of the list actions may take.
inline constexpr int kListProgramWaitMs = 7000;

// Starts commandLine hidden and waits at most kListProgramWaitMs, writing the status lines;
// false when it failed (not started, abandoned, timed out). A program that times out is left
// running; its exit code is not examined.
bool RunListedProgram(const std::string& commandLine, const std::string& item, const ListRunTexts& texts);

}  // namespace qor::client::actions
