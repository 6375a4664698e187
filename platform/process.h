// Processes and waits.
#pragma once

#include <string>
#include <vector>

namespace qor::platform {

enum class ShowMode { Normal, Hidden };

struct StartOptions {
  ShowMode show = ShowMode::Normal;
  bool newConsole = false;        // a console of its own (a new session here)
  std::string workingDirectory;   // empty: the caller's
};

enum class WaitResult { Ended, Timeout, Abandoned, Failed };

// A started child process. Destroying the handle does not end the process.
class Process {
 public:
  Process() = default;
  explicit Process(int pid) : pid_(pid) {}
  bool Valid() const { return pid_ > 0; }
  int Pid() const { return pid_; }
  // Waits at most timeoutMs (negative: without limit).
  WaitResult Wait(int timeoutMs);
  // Exit code after Wait returned Ended (128 + signal number for a killed child; -1 for a
  // process that is not our child); -1 otherwise.
  int ExitCode() const { return exitCode_; }
  void Kill();

 private:
  int pid_ = -1;
  int exitCode_ = -1;
  bool reaped_ = false;
};

// Splits a Windows command line: double quotes only group text, a backslash has no special
// meaning. An unquoted first word that is not an existing file is extended blank by blank
// until it names one, as CreateProcess does for paths with blanks.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Starts a command line (program path and parameters) as a new process without waiting.
// The system programs "regedit.exe" and "regsvr32.exe" are served by the platform layer.
// An invalid Process is returned when the program cannot be started.
Process StartProcess(const std::string& commandLine, const StartOptions& options = {});
Process StartProcessArgs(const std::vector<std::string>& argv, const StartOptions& options = {});

int CurrentProcessId();
bool ProcessAlive(int pid);
void SleepMs(int ms);
// Milliseconds from an arbitrary fixed point (monotonic).
long long TickCountMs();

// Opens a document with the shell's "open" action; recorded in the witness log
// shell-open.log as (program, file), program being the name to record (empty:
// ProgramName()). Returns false when the file is missing; a URL ("mailto:...") is recorded.
bool ShellOpen(const std::string& program, const std::string& file);

// Command line arguments of this process as given (without the program path).
// Set once by the program's entry; used by the platform's system-program dispatch.
void SetProgramArguments(int argc, char** argv);
// When the process was started by the platform layer as one of its system programs
// (registry import, registrar), runs it and returns true with the exit code filled in;
// every program's main calls it first.
bool RunPlatformHelper(int argc, char** argv, int* exitCode);

}  // namespace qor::platform
