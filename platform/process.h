// Processes, waits, the command line and the program's own identity.
// Failure: an invalid Process, WaitResult::Failed, false or an empty result; never an
// exception.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qor::platform {

enum class ShowMode { Normal, Hidden };

struct StartOptions {
  ShowMode show = ShowMode::Normal;
  bool newConsole = false;        // a console of its own
  bool detached = false;          // outlives the starter's terminal session (its end, hang-up)
  std::string workingDirectory;   // empty: the caller's
};

enum class WaitResult { Ended, Timeout, Abandoned, Failed };

struct ProcessPrivate;  // the operating system's handle, defined by each implementation

// A started child process. Destroying the handle does not end the process.
class Process {
 public:
  Process();
  explicit Process(std::unique_ptr<ProcessPrivate> d);
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  ~Process();
  bool Valid() const;
  // The system's process id (for logs and ProcessAlive); 0 for an invalid handle.
  int Id() const;
  // Waits at most timeoutMs (negative: without limit).
  WaitResult Wait(int timeoutMs);
  // Exit code after Wait returned Ended (a process ended from outside has a non-zero code;
  // -1 when it cannot be known); -1 otherwise.
  int ExitCode() const;
  void Kill();

 private:
  std::unique_ptr<ProcessPrivate> d_;
};

// Splits a Windows command line by the C runtime's rules: double quotes group text, and a
// backslash is special only in a run before a quote (2n backslashes and a quote: n and the
// quote groups; 2n+1: n and a literal quote); the program's name (first word) knows no
// escapes. An unquoted first word that is not an existing file is extended blank by blank
// until it names one, as CreateProcess does for paths with blanks.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// One argument as SplitCommandLine (and the C runtime, and CommandLineToArgvW) gives it
// back: unchanged when it holds no blank, tab or quote and is not empty, quoted otherwise.
std::string QuoteArgument(const std::string& arg);
// The arguments quoted and joined with single blanks.
std::string JoinArguments(const std::vector<std::string>& args);

// Starts a command line (program path and parameters) as a new process without waiting.
// The system programs "regedit.exe" and "regsvr32.exe" are served by the platform layer.
// An invalid Process is returned when the program cannot be started.
Process StartProcess(const std::string& commandLine, const StartOptions& options = {});
Process StartProcessArgs(const std::vector<std::string>& argv, const StartOptions& options = {});

int CurrentProcessId();
// Sets a variable of this process's environment, which child processes inherit; an empty
// value removes it.
bool SetEnvironmentValue(const std::string& name, const std::string& value);
bool ProcessAlive(int processId);
void SleepMs(int ms);
// Milliseconds from an arbitrary fixed point (monotonic).
long long TickCountMs();

// Something another program can set (a stop request, a posted message): an operating
// system handle this process owns; it stays valid while its source (the service, the window)
// lives.
struct WaitEvent {
  std::intptr_t native = 0;
  bool valid = false;
};
// A second handle of the same event, owned by the caller, who releases it with
// CloseWaitEvent (an event loop that closes what it waits on gets this one and leaves the
// event's source its own). Empty when the event is invalid or the system refuses.
std::optional<WaitEvent> DuplicateWaitEvent(const WaitEvent& event);
void CloseWaitEvent(const WaitEvent& event);
// Waits until one of the events is set and returns its index; -1 after timeoutMs
// (negative: without limit), or at once when no event is valid or the wait fails.
int WaitForEvents(const std::vector<WaitEvent>& events, int timeoutMs);

// Opens a document with the shell's "open" action, 'program' being the name to record
// (empty: ProgramName()). False when the file is missing; a URL ("mailto:...") is handed on.
bool ShellOpen(const std::string& program, const std::string& file);

// The program name shown and recorded for this process (set once by each program's entry;
// default: the executable's file name).
void SetProgramName(const std::string& name);
const std::string& ProgramName();

// From now on a write to a pipe whose reader has gone fails with an error instead of ending
// the process (the programs write their screens to whatever they were given).
void IgnoreClosedPipes();

// Command line arguments of this process as given (without the program path).
// Set once by the program's entry; used by the platform's system-program dispatch.
void SetProgramArguments(int argc, char** argv);
// When the process was started by the platform layer as one of its system programs
// (registry import, registrar), runs it and returns true with the exit code filled in;
// every program's main calls it first.
bool RunPlatformHelper(int argc, char** argv, int* exitCode);

}  // namespace qor::platform
