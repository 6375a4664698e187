// Processes, waits and the system programs served by the platform layer, on Linux.
#include "platform/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/files.h"
#include "platform/posix/internal.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/ui.h"

extern char** environ;

namespace qor::platform {
namespace {

constexpr const char* kHelperMarker = "--qor-platform-helper=";

// Where the registrar records a registered server: one value per file, named by its path.
constexpr const char* kRegistrarKey = "QORPlatform\\Registrar\\Servers";

std::vector<std::string>& ProgramArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

std::string BaseNameOfProgram(const std::string& program) {
  const auto cut = program.find_last_of("/\\");
  return cut == std::string::npos ? program : program.substr(cut + 1);
}

std::string DirOfProgram(const std::string& program) {
  const auto cut = program.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : program.substr(0, cut);
}

// "regedit" or "regsvr32" when argv[0] names one of the system programs the layer serves:
// by its bare name, or in the machine's Windows or system directory, or at any path where
// no such file exists (a Windows path written into a batch or list file).
std::string SystemProgramOf(const std::string& program) {
  const std::string base = posix::LowerAscii(BaseNameOfProgram(program));
  std::string helper;
  if (base == "regedit" || base == "regedit.exe") helper = "regedit";
  if (base == "regsvr32" || base == "regsvr32.exe") helper = "regsvr32";
  if (helper.empty()) return {};
  const std::string dir = NativePath(DirOfProgram(program));
  if (dir.empty() || !FileExists(NativePath(program))) return helper;
  const std::string d = IncludeTrailingDelim(dir);
  if (d == WindowsDir() || d == SystemDir()) return helper;
  return {};
}

int RunRegedit(const std::vector<std::string>& args) {
  bool silent = false;
  std::vector<std::string> files;
  for (const auto& a : args) {
    if (a.size() == 2 && (a[0] == '/' || a[0] == '-')) {
      if (a[1] == 's' || a[1] == 'S') silent = true;
      continue;
    }
    files.push_back(a);
  }
  if (files.empty()) {
    if (!silent) MessageBox("Registry Editor", "No registry file was given.", MsgIcon::Error);
    return 1;
  }
  int code = 0;
  for (const auto& file : files) {
    std::string error;
    const std::string path = NativePath(file);
    if (!RegImportFile(path, &error)) {
      code = 1;
      if (!silent)
        MessageBox("Registry Editor", "Cannot import " + file + ": " + error, MsgIcon::Error);
    } else if (!silent) {
      MessageBox("Registry Editor",
                 "Information in " + file + " has been successfully entered into the registry.",
                 MsgIcon::Information);
    }
  }
  return code;
}

int RunRegsvr32(const std::vector<std::string>& args) {
  bool silent = false, unregister = false;
  std::string file;
  for (const auto& a : args) {
    // Switches: /s /u /n /c and /i or /i:text; anything else is the file.
    const bool isSwitch = (a.size() == 2 || (a.size() > 2 && a[2] == ':')) && (a[0] == '/' || a[0] == '-');
    if (isSwitch) {
      const char opt = static_cast<char>(a[1] | 0x20);
      if (opt == 's') silent = true;
      if (opt == 'u') unregister = true;
      continue;
    }
    if (file.empty()) file = a;
  }
  const std::string path = NativePath(file);
  if (file.empty() || !FileExists(path)) {
    if (!silent)
      MessageBox("RegSvr32", "LoadLibrary(\"" + file + "\") failed - The specified module could not be found.",
                 MsgIcon::Error);
    return 3;  // the registrar's code for a module that cannot be loaded
  }
  const std::string abs = posix::AbsolutePath(path);
  bool ok;
  if (unregister) {
    ok = !RegKeyExists(RegRoot::ClassesRoot, kRegistrarKey) ||
         RegReadString(RegRoot::ClassesRoot, kRegistrarKey, abs) == std::nullopt ||
         RegDeleteValue(RegRoot::ClassesRoot, kRegistrarKey, abs);
  } else {
    ok = RegWriteString(RegRoot::ClassesRoot, kRegistrarKey, abs, FormatDateTime(Now()));
  }
  const std::string entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  if (!silent) {
    MessageBox("RegSvr32", entry + " in " + file + (ok ? " succeeded." : " failed."),
               ok ? MsgIcon::Information : MsgIcon::Error);
  }
  return ok ? 0 : 5;
}

WaitResult WaitWithPidfd(int pid, int timeoutMs) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return WaitResult::Failed;
  pollfd p {fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
  } while (rc < 0 && errno == EINTR);  // an interrupted wait starts again; close enough
  ::close(fd);
  if (rc < 0) return WaitResult::Failed;
  return rc == 0 ? WaitResult::Timeout : WaitResult::Ended;
}

}  // namespace

WaitResult Process::Wait(int timeoutMs) {
  if (!Valid()) return WaitResult::Failed;
  if (reaped_) return WaitResult::Ended;
  const long long deadline = timeoutMs < 0 ? -1 : TickCountMs() + timeoutMs;
  int delay = 1;
  while (true) {
    int status = 0;
    const pid_t rc = ::waitpid(pid_, &status, WNOHANG);
    if (rc == pid_) {
      reaped_ = true;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return WaitResult::Ended;
    }
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 && errno == ECHILD) {
      // Not our child (a process found by id): its end is seen, its exit code is not.
      if (!ProcessAlive(pid_)) {
        reaped_ = true;
        return WaitResult::Ended;
      }
      const long long left = deadline < 0 ? -1 : deadline - TickCountMs();
      if (deadline >= 0 && left <= 0) return WaitResult::Timeout;
      const WaitResult r = WaitWithPidfd(pid_, static_cast<int>(left));
      if (r != WaitResult::Failed) {
        if (r == WaitResult::Ended) reaped_ = true;
        return r;
      }
    } else if (rc < 0) {
      return WaitResult::Failed;
    }
    const long long now = TickCountMs();
    if (deadline >= 0 && now >= deadline) return WaitResult::Timeout;
    // Short sleeps growing to 10 ms: a quick child is seen at once, a slow one costs little.
    int sleep = delay;
    if (deadline >= 0 && now + sleep > deadline) sleep = static_cast<int>(deadline - now);
    SleepMs(sleep);
    if (delay < 10) delay *= 2;
  }
}

void Process::Kill() {
  if (Valid() && !reaped_) ::kill(pid_, SIGKILL);
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  struct Word {
    std::string text;
    bool quoted = false;
    std::size_t begin = 0, end = 0;  // span in the command line
  };
  std::vector<Word> words;
  std::size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < commandLine.size()) {
    while (i < commandLine.size() && blank(commandLine[i])) ++i;
    if (i >= commandLine.size()) break;
    Word w;
    w.begin = i;
    bool inQuotes = false;
    while (i < commandLine.size() && (inQuotes || !blank(commandLine[i]))) {
      if (commandLine[i] == '"') {
        inQuotes = !inQuotes;
        w.quoted = true;
      } else {
        w.text += commandLine[i];
      }
      ++i;
    }
    w.end = i;
    words.push_back(std::move(w));
  }
  std::vector<std::string> argv;
  std::size_t first = 0;
  if (!words.empty() && !words[0].quoted && !FileExists(NativePath(words[0].text))) {
    // "C:\Program Files\App\app.exe -x": extend the unquoted program word blank by blank.
    for (std::size_t k = 1; k < words.size() && !words[k].quoted; ++k) {
      const std::string candidate = commandLine.substr(words[0].begin, words[k].end - words[0].begin);
      if (FileExists(NativePath(candidate)) || FileExists(NativePath(candidate + ExeSuffix()))) {
        argv.push_back(candidate);
        first = k + 1;
        break;
      }
    }
  }
  for (std::size_t k = first; k < words.size(); ++k) argv.push_back(words[k].text);
  return argv;
}

Process StartProcess(const std::string& commandLine, const StartOptions& options) {
  const auto argv = SplitCommandLine(commandLine);
  if (argv.empty()) return Process();
  return StartProcessArgs(argv, options);
}

Process StartProcessArgs(const std::vector<std::string>& argvIn, const StartOptions& options) {
  if (argvIn.empty() || argvIn[0].empty()) return Process();
  std::vector<std::string> argv = argvIn;
  const std::string helper = SystemProgramOf(argv[0]);
  std::string program;
  if (!helper.empty()) {
    // The registry importer and the registrar are this very executable in a hidden mode.
    program = ExeFilePath();
    argv[0] = program;
    argv.insert(argv.begin() + 1, kHelperMarker + helper);
  } else {
    program = NativePath(argv[0]);
    if (!FileExists(program) && FileExists(program + ExeSuffix())) program += ExeSuffix();
    argv[0] = program;
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  if (options.newConsole) flags |= POSIX_SPAWN_SETSID;  // a console of its own: a new session
  posix_spawnattr_setflags(&attr, flags);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, NativePath(options.workingDirectory).c_str());
  // ShowMode::Hidden has no meaning without windows; the child runs the same either way.
  pid_t pid = -1;
  int rc;
  if (program.find('/') != std::string::npos) {
    rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  } else if (FileExists(program)) {
    // A bare name is looked for in the current directory first, then along PATH.
    rc = ::posix_spawn(&pid, ("./" + program).c_str(), &actions, &attr, args.data(), environ);
  } else {
    rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    errno = rc;
    return Process();
  }
  return Process(pid);
}

int CurrentProcessId() { return static_cast<int>(::getpid()); }

bool ProcessAlive(int pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  return posix::ProcessStartTime(pid) != 0;  // a zombie has ended
}

void SleepMs(int ms) {
  if (ms <= 0) return;
  timespec t {ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

long long TickCountMs() {
  timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool ShellOpen(const std::string& program, const std::string& file) {
  // A URL ("mailto:...", "http://...") is handed on as it is; a file must exist.
  const auto colon = file.find(':');
  const bool url = colon != std::string::npos && colon >= 2 &&
                   file.find_first_of("/\\") > colon;
  if (!url && !FileExists(NativePath(file)) && !DirectoryExists(NativePath(file))) return false;
  WriteWitness("shell-open.log", {program.empty() ? ProgramName() : program, file});
  return true;
}

void SetProgramArguments(int argc, char** argv) {
  auto& args = ProgramArguments();
  args.clear();
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
}

bool RunPlatformHelper(int argc, char** argv, int* exitCode) {
  if (argc < 2) return false;
  const std::string marker = argv[1];
  if (marker.rfind(kHelperMarker, 0) != 0) return false;
  const std::string helper = marker.substr(std::char_traits<char>::length(kHelperMarker));
  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
  int code = 1;
  try {
    if (helper == "regedit") {
      SetProgramName("regedit.exe");
      code = RunRegedit(args);
    } else if (helper == "regsvr32") {
      SetProgramName("regsvr32.exe");
      code = RunRegsvr32(args);
    }
  } catch (const std::exception&) {
    code = 1;
  }
  if (exitCode != nullptr) *exitCode = code;
  return true;
}

}  // namespace qor::platform
