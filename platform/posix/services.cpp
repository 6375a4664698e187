// An emulated service control manager, the event log and the firewall's open ports.
//
// A service is its registry key (as on Windows) plus runtime/services/<name>.status,
// "state<TAB>checkpoint<TAB>waithint<TAB>pid<TAB>starttime", and the control FIFO
// runtime/services/<name>.control that the running service holds open. A service whose
// process has ended is stopped, whatever it reported last.
#include "platform/services.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/files.h"
#include "platform/posix/emulation/emulation.h"
#include "platform/posix/internal_p.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"

// The process environment is handed to posix_spawn so the service inherits it.
extern char** environ;

namespace qor::platform {
namespace {

using posix::RootDir;
using posix::RootLock;

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
// Put into argv[1] of the service process, followed by the service name, so IsServiceProcess can
// recognize a start by StartService.
constexpr const char* kServiceMarker = "--qor-platform-service=";
constexpr unsigned kPendingWaitHintMs = 2000;

std::string ServiceKey(const std::string& name) { return std::string(kServicesKey) + "\\" + name; }

// File names are made from the lower-case name: service names compare without case.
std::string StatusPath(const std::string& name) {
  // Example: "MySvc" and "mysvc" both use "mysvc.status", in step with the case-blind registry
  // key.
  return RootDir("runtime/services") + posix::LowerAscii(name) + ".status";
}
std::string ControlPath(const std::string& name) {
  return RootDir("runtime/services") + posix::LowerAscii(name) + ".control";
}

struct StatusRecord {
  ServiceStatus status;
  int pid = 0;
  unsigned long long startTime = 0;
};

// A missing file or a line without exactly five fields gives a default record.
StatusRecord ReadStatusRecord(const std::string& name) {
  StatusRecord r;
  std::string text;
  if (!posix::ReadFile(StatusPath(name), &text)) return r;
  std::vector<std::string> f;
  std::size_t start = 0;
  // The record is one line; Trim removes its final newline before the split on tabs.
  const std::string line = posix::Trim(text);
  while (true) {
    const auto tab = line.find('\t', start);
    f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  if (f.size() != 5) return r;
  // Example: "4\t0\t2000\t1234\t987654" gives state 4, checkpoint 0, wait hint 2000, pid 1234,
  // start time 987654.
  r.status.state = std::atoi(f[0].c_str());
  r.status.checkPoint = static_cast<unsigned>(std::strtoul(f[1].c_str(), nullptr, 10));
  r.status.waitHintMs = static_cast<unsigned>(std::strtoul(f[2].c_str(), nullptr, 10));
  r.pid = std::atoi(f[3].c_str());
  r.startTime = std::strtoull(f[4].c_str(), nullptr, 10);
  // The process is gone: the service has stopped.
  if (r.status.state != kServiceStopped &&
      (r.pid <= 0 || posix::ProcessStartTime(r.pid) != r.startTime)) {
    r = StatusRecord();
  }
  return r;
}

bool WriteStatusRecord(const std::string& name, const StatusRecord& r) {
  // The runtime file is replaced whole, so a concurrent reader sees either the old record or the
  // new one, never half a line.
  return posix::ReplaceRuntimeFile(StatusPath(name), std::to_string(r.status.state) + "\t" +
                                                         std::to_string(r.status.checkPoint) + "\t" +
                                                         std::to_string(r.status.waitHintMs) + "\t" +
                                                         std::to_string(r.pid) + "\t" +
                                                         std::to_string(r.startTime) + "\n");
}

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

bool ValidServiceName(const std::string& name) {
  // The name becomes part of a file name and a registry path, so separators are refused; the
  // length is capped at 256 characters.
  return !name.empty() && name.find_first_of("\\/") == std::string::npos && name.size() <= 256;
}

// This process as a service: its name and the read end of its control FIFO.
struct OwnService {
  // Guards the other fields, as the stop event and stop requests may be read from different
  // threads.
  std::mutex mutex;
  std::string name;
  // Opened read-write: the open does not block waiting for a writer, and reads see no end of file
  // when a writer closes.
  int controlFd = -1;
  // Once set it stays set; further reads only drain the FIFO.
  bool stopRequested = false;
};

OwnService& Own() {
  static OwnService own;
  return own;
}

// Starts the image detached from the caller: a session of its own, no terminal, standard
// streams on /dev/null, working directory the system directory (as services.exe does).
int SpawnServiceImage(const std::vector<std::string>& argvIn) {
  // posix_spawn takes non-const char pointers, so the arguments are copied into strings it may
  // point into.
  std::vector<std::string> argv = argvIn;
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // SETSIGMASK and SETSIGDEF clear the blocked set and reset SIGPIPE, SIGINT and SIGTERM to
  // default, so ignored or blocked signals of the caller do not carry over.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string dir = SystemDir();
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  // posix_spawn does no PATH search: argv[0] must already be a path, as StartService provides.
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

}  // namespace

bool InstallService(const ServiceConfig& config, std::string* error) {
  if (!ValidServiceName(config.name)) {
    SetError(error, "The name is invalid.");
    return false;
  }
  if (IsServiceInstalled(config.name)) {
    SetError(error, "The specified service already exists.");
    return false;
  }
  const std::string key = ServiceKey(config.name);
  // The writes stop at the first failure; config.interactive only chooses between the two Type
  // values.
  const bool ok =
      RegWriteDword(RegRoot::LocalMachine, key, "Type", config.interactive ? 0x110u : 0x10u) &&
      RegWriteDword(RegRoot::LocalMachine, key, "Start", static_cast<std::uint32_t>(config.startType)) &&
      RegWriteDword(RegRoot::LocalMachine, key, "ErrorControl", 1) &&
      RegWriteString(RegRoot::LocalMachine, key, "ImagePath", config.imagePath) &&
      RegWriteString(RegRoot::LocalMachine, key, "DisplayName",
                     config.displayName.empty() ? config.name : config.displayName) &&
      RegWriteString(RegRoot::LocalMachine, key, "ObjectName", "LocalSystem");
  if (!ok) {
    SetError(error, "Cannot write the service's registry key.");
    // A partly written key is removed so that no half-installed service is listed.
    RegDeleteKey(RegRoot::LocalMachine, key);
    return false;
  }
  RootLock lock("services", true);
  ::unlink(StatusPath(config.name).c_str());
  return true;
}

bool DeleteService(const std::string& name, std::string* error) {
  if (!IsServiceInstalled(name)) {
    SetError(error, "The specified service does not exist as an installed service.");
    return false;
  }
  // As on Windows, a running service stays running; it is gone once it has stopped.
  if (!RegDeleteKey(RegRoot::LocalMachine, ServiceKey(name))) {
    SetError(error, "Cannot remove the service's registry key.");
    return false;
  }
  return true;
}

bool SetServiceDescription(const std::string& name, const std::string& description) {
  return IsServiceInstalled(name) &&
         RegWriteString(RegRoot::LocalMachine, ServiceKey(name), "Description", description);
}

std::vector<std::string> ListServices(bool displayNames) {
  std::vector<std::string> names;
  for (const auto& key : RegEnumKeys(RegRoot::LocalMachine, kServicesKey)) {
    const auto image = RegReadString(RegRoot::LocalMachine, ServiceKey(key), "ImagePath");
    // Only keys with an ImagePath are listed; with displayNames a missing DisplayName falls back
    // to the key name.
    if (!image) continue;  // a key without an image is no service (SharedAccess settings)
    if (displayNames)
      names.push_back(RegReadString(RegRoot::LocalMachine, ServiceKey(key), "DisplayName").value_or(key));
    else
      names.push_back(key);
  }
  return names;
}

bool IsServiceInstalled(const std::string& name) {
  return ValidServiceName(name) &&
         RegReadString(RegRoot::LocalMachine, ServiceKey(name), "ImagePath").has_value();
}

int QueryServiceState(const std::string& name) {
  ServiceStatus status;
  // -1 stands for a service that is not installed.
  return QueryServiceStatus(name, &status) ? status.state : -1;
}

bool QueryServiceStatus(const std::string& name, ServiceStatus* status) {
  if (!IsServiceInstalled(name)) return false;
  // The shared lock keeps the read from meeting a status write that is in progress.
  RootLock lock("services", false);
  *status = ReadStatusRecord(name).status;
  return true;
}

bool StartService(const std::string& name, std::string* error) {
  if (!IsServiceInstalled(name)) {
    SetError(error, "The specified service does not exist as an installed service.");
    return false;
  }
  const auto start = RegReadDword(RegRoot::LocalMachine, ServiceKey(name), "Start");
  // A missing Start value does not count as disabled.
  if (start && *start == static_cast<std::uint32_t>(ServiceStartType::Disabled)) {
    SetError(error, "The service cannot be started because it is disabled.");
    return false;
  }
  const std::string image = RegReadString(RegRoot::LocalMachine, ServiceKey(name), "ImagePath").value_or("");
  auto argv = SplitCommandLine(image);
  if (argv.empty() || !FileExists(NativePath(argv[0]))) {
    SetError(error, "The system cannot find the file specified: " + image);
    return false;
  }
  argv[0] = NativePath(argv[0]);
  // Example: ImagePath "svc -v" for service S gives argv {native path of svc,
  // "--qor-platform-service=S", "-v"}.
  argv.insert(argv.begin() + 1, kServiceMarker + name);
  // Under the lock, so that the service's first report cannot come before start-pending.
  RootLock lock("services", true);
  // Any state but stopped, including a pending one, refuses a second start.
  if (ReadStatusRecord(name).status.state != kServiceStopped) {
    SetError(error, "An instance of the service is already running.");
    return false;
  }
  // The lock is held through the spawn and the write below; the new process's ReportServiceStatus
  // takes the same lock and so waits until start-pending is recorded.
  const int pid = SpawnServiceImage(argv);
  if (pid <= 0) {
    SetError(error, "The service process could not be started.");
    return false;
  }
  StatusRecord r;
  r.status = ServiceStatus{kServiceStartPending, 0, kPendingWaitHintMs};
  r.pid = pid;
  r.startTime = posix::ProcessStartTime(pid);
  if (r.startTime == 0) r.startTime = 1;  // already ended: the next query says stopped
  WriteStatusRecord(name, r);
  return true;
}

bool StopService(const std::string& name, std::string* error) {
  if (!IsServiceInstalled(name)) {
    SetError(error, "The specified service does not exist as an installed service.");
    return false;
  }
  StatusRecord r;
  {
    RootLock lock("services", true);
    r = ReadStatusRecord(name);
    // Only a running service accepts a stop; a pending state gets the "cannot accept control
    // messages" error.
    if (r.status.state != kServiceRunning) {
      SetError(error, r.status.state == kServiceStopped ? "The service has not been started."
                                                        : "The service cannot accept control messages at this time.");
      return false;
    }
    r.status = ServiceStatus{kServiceStopPending, 0, kPendingWaitHintMs};
    // Stop-pending is written before the request is sent, and the lock is released first so the
    // service can report its own state.
    WriteStatusRecord(name, r);
  }
  // The control request goes through the FIFO the service holds; a service that holds none
  // is asked with SIGTERM.
  const int fd = ::open(ControlPath(name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  bool sent = false;
  if (fd >= 0) {
    const char stop = 1;
    // The byte's value is not read back: ServiceStopRequested takes any byte as a stop request.
    sent = ::write(fd, &stop, 1) == 1;
    ::close(fd);
  }
  // SIGTERM goes to the recorded pid when no byte reached the service; true is returned as soon as
  // the request is sent, not when the service has stopped.
  if (!sent) ::kill(r.pid, SIGTERM);
  return true;
}

bool IsServiceProcess(int argc, char** argv, std::string* name) {
  if (argc < 2) return false;
  const std::string marker = argv[1];
  if (marker.rfind(kServiceMarker, 0) != 0) return false;
  // The service name is everything after the marker prefix in argv[1].
  const std::string service = marker.substr(std::char_traits<char>::length(kServiceMarker));
  if (name != nullptr) *name = service;
  std::lock_guard<std::mutex> guard(Own().mutex);
  // The FIFO is set up only on the first call in a process; later calls just return the name.
  if (Own().controlFd < 0) {
    const std::string fifo = ControlPath(service);
    ::unlink(fifo.c_str());
    // If mkfifo or open fails, controlFd stays -1 and StopService falls back to SIGTERM.
    if (::mkfifo(fifo.c_str(), 0600) == 0)
      Own().controlFd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    Own().name = service;
  }
  return true;
}

void ReportServiceStatus(const std::string& name, int state, unsigned checkPoint, unsigned waitHintMs) {
  RootLock lock("services", true);
  StatusRecord r;
  r.status = ServiceStatus{state, checkPoint, waitHintMs};
  // A stopped record carries pid 0 and start time 0; any other state records this process, so
  // readers can see it end.
  if (state != kServiceStopped) {
    r.pid = CurrentProcessId();
    r.startTime = posix::ProcessStartTime(r.pid);
  }
  WriteStatusRecord(name, r);
}

WaitEvent ServiceStopEvent() {
  std::lock_guard<std::mutex> guard(Own().mutex);
  // The FIFO descriptor is returned as it is, not a duplicate; it becomes readable when a stop
  // byte arrives, which suits WaitForEvents.
  return WaitEvent{Own().controlFd, Own().controlFd >= 0};
}

bool ServiceStopRequested() {
  std::lock_guard<std::mutex> guard(Own().mutex);
  if (Own().controlFd >= 0) {
    char buf[64];
    while (::read(Own().controlFd, buf, sizeof buf) > 0) Own().stopRequested = true;
  }
  return Own().stopRequested;
}

void ReportEvent(const std::string& source, EventType type, const std::string& text) {
  static std::mutex logMutex;
  static std::string ident;  // openlog keeps the pointer
  // Any type other than Error or Warning is logged as information.
  const char* typeName = type == EventType::Error ? "error" : type == EventType::Warning ? "warning" : "information";
  {
    // The mutex keeps openlog, syslog and closelog of different threads from mixing identities, as
    // they share ident.
    std::lock_guard<std::mutex> guard(logMutex);
    ident = source;
    ::openlog(ident.c_str(), LOG_PID, LOG_DAEMON);
    ::syslog(type == EventType::Error ? LOG_ERR : type == EventType::Warning ? LOG_WARNING : LOG_INFO, "%s",
             text.c_str());
    ::closelog();
  }
  // Each event is also appended to the witness log with the program name and its type name.
  posix::WriteWitness("eventlog.log", {ProgramName(), source, typeName, text});
}

}  // namespace qor::platform
