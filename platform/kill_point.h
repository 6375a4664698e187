// Test hook for crash tests: every change a backend makes to the file system first passes
// KillPoint(). With QOR_TEST_KILL_AT=N in the environment the process ends abruptly (no
// destructor, no buffered output, exit code kKillPointExitCode) when the N-th change is
// about to happen; QOR_TEST_KILL_TRACE=FILE appends one line per change ("N what path").
// Without these variables KillPoint() only counts. Every backend calls it in the same places:
// each creation, write, rename, deletion, attribute change and lock of a file or directory.
//
// A second hook makes one change fail instead: with QOR_TEST_FAIL="what path" (the form of a
// trace line without its number, e.g. "delete /app/_$tmp$_/QORtransaction.dat") every
// change of that kind to that exact path reports failure and changes nothing, as when
// another program holds the file. The backends ask FailPoint() right after KillPoint() in
// DeleteFile, RenameFile, MoveFileReplacing and WriteFileAtomic.
//
// A third one is for benchmarks: with QOR_TEST_NO_FLUSH=1 the flushes that make an
// installation survive a power cut (FlushFile, FlushFiles, FlushDirectory, FileWriter::Flush
// and WriteBackEarly) do nothing, so the cost of durability can be shown beside its absence.
#pragma once

#include <string>

namespace qor::platform {

inline constexpr int kKillPointExitCode = 137;

void KillPoint(const char* what, const std::string& path);
// True when the test asks this change to fail (QOR_TEST_FAIL names it).
bool FailPoint(const char* what, const std::string& path);
// True when a benchmark asks the flushes to be left out (QOR_TEST_NO_FLUSH=1).
bool FlushesSkipped();

}  // namespace qor::platform
