// The service control manager, the service program's side, the event log and the firewall's
// open ports on Windows.
#include "platform/services.h"

#include <atomic>
#include <mutex>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/win32/wide_p.h"
#include "platform/win32/windows_api_p.h"
#include "platform/win32/witness_p.h"

namespace qor::platform {
namespace {

using win32::Utf8;
using win32::Wide;

// The service manager starts the image path as registered; this argument at its end tells the
// program that it runs as a service (asking the dispatcher in any other process would hang
// under Wine).
constexpr const char* kServiceMarker = "--qor-platform-service";

// A service-manager handle closed with the object.
class ScHandle {
 public:
  // Takes ownership of the handle, which may be null; the destructor closes only a non-null one.
  explicit ScHandle(SC_HANDLE h) : h_(h) {}
  ~ScHandle() {
    if (h_) CloseServiceHandle(h_);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  explicit operator bool() const { return h_ != nullptr; }
  SC_HANDLE get() const { return h_; }

 private:
  SC_HANDLE h_;
};

// Reads GetLastError, so it must run right after the failing call. It always returns false, so
// callers can return it directly.
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + win32::ErrorText(GetLastError());
  return false;
}

SC_HANDLE OpenManager(DWORD access) { return OpenSCManagerW(nullptr, nullptr, access); }

// The manager handle is closed on return, while the service handle it opened stays with the
// caller. Returns null when either open fails.
SC_HANDLE OpenServiceHandle(const std::string& name, DWORD access) {
  ScHandle manager(OpenManager(SC_MANAGER_CONNECT));
  return manager ? OpenServiceW(manager.get(), Wide(name).c_str(), access) : nullptr;
}

std::wstring ServiceKey(const std::string& name) {
  return L"SYSTEM\\CurrentControlSet\\Services\\" + Wide(name);
}

// The system's test hooks (QOR_PLATFORM_ROOT, ...) of the installing process travel with the
// service in its key's Environment value, which the service manager gives to the service's
// process; a deployed workstation has none, and then nothing is written.
std::wstring TestHooksOfThisProcess() {
  // Walks the environment block, whose entries each end in a null and whose end is an empty entry.
  // It keeps those starting with QOR_ in any case, each with its own null, for example
  // "QOR_A=1\0QOR_B=2\0".
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  if (!strings) return block;
  for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1)
    if (_wcsnicmp(entry, L"QOR_", 4) == 0) block.append(entry).push_back(L'\0');
  FreeEnvironmentStringsW(strings);
  return block;
}

void KeepTestHooks(const std::string& name) {
  std::wstring block = TestHooksOfThisProcess();
  if (block.empty()) return;
  // The second null closes the REG_MULTI_SZ list. The write's result is not checked, so the
  // install succeeds without it.
  block.push_back(L'\0');
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, ServiceKey(name).c_str(), L"Environment", REG_MULTI_SZ, block.data(),
                  static_cast<DWORD>(block.size() * sizeof(wchar_t)));
}

// Wine's service manager leaves the Environment value out: the service takes the variables
// it does not have yet from there itself.
void TakeTestHooks(const std::string& name) {
  DWORD size = 0;
  const std::wstring key = ServiceKey(name);
  // The first call only learns the size in bytes; one spare zeroed wide character keeps a null
  // after the copied data.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Environment", RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return;
  std::wstring block(size / sizeof(wchar_t) + 1, L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Environment", RRF_RT_REG_MULTI_SZ, nullptr, block.data(),
                   &size) != ERROR_SUCCESS)
    return;
  for (const wchar_t* entry = block.c_str(); *entry; entry += wcslen(entry) + 1) {
    const wchar_t* equals = wcschr(entry, L'=');
    if (!equals || equals == entry) continue;
    const std::wstring variable(entry, equals);
    // Only variables this process lacks are taken, so values already given by the service manager
    // or inherited win.
    if (GetEnvironmentVariableW(variable.c_str(), nullptr, 0) == 0)
      SetEnvironmentValue(Utf8(variable), Utf8(equals + 1));
  }
}

bool ValidName(const std::string& name) {
  return !name.empty() && name.find_first_of("\\/") == std::string::npos;
}

// ---- the service program's side ---------------------------------------------------------

struct ServiceSide {
  // Guards name and status, which ServiceMain writes on the dispatcher thread and IsServiceProcess
  // reads on the main thread.
  std::mutex lock;
  SERVICE_STATUS_HANDLE status = nullptr;
  HANDLE stopEvent = nullptr;    // set by the manager's stop request
  HANDLE started = nullptr;      // set when ServiceMain runs or the dispatcher gives up
  HANDLE finished = nullptr;     // set when the program reports stopped
  std::string name;
  std::atomic<bool> isService{false};
};

ServiceSide& Side() {
  static ServiceSide side;
  return side;
}

// Runs on the dispatcher thread. Stop and shutdown only set stopEvent and report success; the
// program sees the request through ServiceStopRequested or ServiceStopEvent and must report the
// stop itself. Interrogate is accepted and every other control is refused.
DWORD WINAPI ControlHandler(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    SetEvent(Side().stopEvent);
    return NO_ERROR;
  }
  return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

// Called by the dispatcher with the service name as argv[0]. A failed handler registration leaves
// isService false; either way started is set, which releases IsServiceProcess.
void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  ServiceSide& side = Side();
  {
    std::lock_guard<std::mutex> guard(side.lock);
    side.name = argc > 0 ? Utf8(argv[0]) : std::string();
    side.status = RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : L"", ControlHandler, nullptr);
  }
  // Set before started is signalled, so the thread waiting in IsServiceProcess reads the final
  // value.
  side.isService = side.status != nullptr;
  SetEvent(side.started);
  // The program runs on its main thread; this one stays until it reports stopped.
  if (side.isService) WaitForSingleObject(side.finished, INFINITE);
}

DWORD WINAPI DispatcherThread(LPVOID) {
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(L""), ServiceMain}, {nullptr, nullptr}};
  StartServiceCtrlDispatcherW(table);  // returns at once when no manager started us
  // Also reached after a real service's ServiceMain returns. started is manual-reset and already
  // set by then, so this second set changes nothing.
  SetEvent(Side().started);
  return 0;
}

}  // namespace

bool InstallService(const ServiceConfig& config, std::string* error) {
  if (!ValidName(config.name)) {
    if (error) *error = "invalid service name \"" + config.name + "\"";
    return false;
  }
  ScHandle manager(OpenManager(SC_MANAGER_CREATE_SERVICE));
  if (!manager) return Fail(error, "the service control manager cannot be opened");
  DWORD type = SERVICE_WIN32_OWN_PROCESS;
  // Interactive services add SERVICE_INTERACTIVE_PROCESS to the own-process type, and startType is
  // passed to the manager unchanged.
  if (config.interactive) type |= SERVICE_INTERACTIVE_PROCESS;
  // The marker goes last: "C:\app\prog.exe -x" is registered as "C:\app\prog.exe -x
  // --qor-platform-service", which IsServiceProcess looks for.
  const std::string image = config.imagePath + " " + kServiceMarker;
  ScHandle service(CreateServiceW(manager.get(), Wide(config.name).c_str(), Wide(config.displayName).c_str(),
                                  SERVICE_ALL_ACCESS, type, static_cast<DWORD>(config.startType),
                                  SERVICE_ERROR_NORMAL, Wide(image).c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
  if (!service) return Fail(error, "the service " + config.name + " cannot be installed");
  KeepTestHooks(config.name);
  return true;
}

bool DeleteService(const std::string& name, std::string* error) {
  ScHandle service(OpenServiceHandle(name, DELETE | SERVICE_QUERY_STATUS));
  if (!service) return Fail(error, "the service " + name + " cannot be opened");
  SERVICE_STATUS status{};
  // Any state but stopped is refused, pending states included. If the status cannot be read,
  // deletion is still tried.
  if (::QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED) {
    if (error) *error = "the service " + name + " is running";
    return false;
  }
  if (!::DeleteService(service.get())) return Fail(error, "the service " + name + " cannot be removed");
  return true;
}

bool SetServiceDescription(const std::string& name, const std::string& description) {
  ScHandle service(OpenServiceHandle(name, SERVICE_CHANGE_CONFIG));
  if (!service) return false;
  std::wstring text = Wide(description);
  SERVICE_DESCRIPTIONW info{text.data()};
  return ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &info) != 0;
}

std::vector<std::string> ListServices(bool displayNames) {
  std::vector<std::string> names;
  ScHandle manager(OpenManager(SC_MANAGER_ENUMERATE_SERVICE));
  if (!manager) return names;
  DWORD needed = 0, count = 0, resume = 0;
  // The first call only sizes the buffer, and its failure is expected. The 1024 spare bytes cover
  // services added before the second call, and resume restarts from the beginning. If the list
  // still does not fit, the second call fails and an empty list is returned.
  EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed,
                        &count, &resume, nullptr);
  std::vector<BYTE> buffer(needed + 1024);
  resume = 0;
  if (!EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
                             static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr))
    return names;
  const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
  // Only SERVICE_WIN32 services are listed, not drivers. The name strings point into buffer, so
  // they are converted before it goes.
  for (DWORD i = 0; i < count; ++i)
    names.push_back(Utf8(displayNames ? entries[i].lpDisplayName : entries[i].lpServiceName));
  return names;
}

bool IsServiceInstalled(const std::string& name) {
  ScHandle service(OpenServiceHandle(name, SERVICE_QUERY_STATUS));
  return bool(service);
}

int QueryServiceState(const std::string& name) {
  ServiceStatus status;
  // Calls the string overload below. Returns -1 when the service cannot be opened or queried, and
  // the manager's raw state value otherwise.
  return QueryServiceStatus(name, &status) ? status.state : -1;
}

bool QueryServiceStatus(const std::string& name, ServiceStatus* status) {
  ScHandle service(OpenServiceHandle(name, SERVICE_QUERY_STATUS));
  SERVICE_STATUS s{};
  if (!service || !::QueryServiceStatus(service.get(), &s)) return false;
  status->state = static_cast<int>(s.dwCurrentState);
  status->checkPoint = s.dwCheckPoint;
  status->waitHintMs = s.dwWaitHint;
  return true;
}

bool StartService(const std::string& name, std::string* error) {
  ScHandle service(OpenServiceHandle(name, SERVICE_START));
  if (!service) return Fail(error, "the service " + name + " cannot be opened");
  if (!StartServiceW(service.get(), 0, nullptr)) return Fail(error, "the service " + name + " cannot be started");
  return true;
}

bool StopService(const std::string& name, std::string* error) {
  ScHandle service(OpenServiceHandle(name, SERVICE_STOP));
  if (!service) return Fail(error, "the service " + name + " cannot be opened");
  SERVICE_STATUS status{};
  // Sends the request and returns. Success means the manager accepted it, not that the service has
  // stopped yet.
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
    return Fail(error, "the service " + name + " cannot be stopped");
  return true;
}

// The dispatcher needs a thread of its own: it blocks while the service runs. Whether the
// manager started this process shows within a moment: ServiceMain is called, or the
// dispatcher returns at once with "not started as a service".
bool IsServiceProcess(int argc, char** argv, std::string* name) {
  ServiceSide& side = Side();
  // Without the marker as the last argument the dispatcher is never started, so an ordinary run
  // costs nothing.
  if (argc < 2 || std::string(argv[argc - 1]) != kServiceMarker) return false;
  // The events and the dispatcher thread are set up on the first marked call only; later calls
  // reuse its result.
  if (!side.started) {
    side.started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    side.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    side.finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, DispatcherThread, nullptr, 0, nullptr);
    if (!thread) return false;
    CloseHandle(thread);
    // The wait's result is ignored: if neither ServiceMain nor the dispatcher answers within 30
    // seconds, isService stays false.
    WaitForSingleObject(side.started, 30000);
  }
  if (side.isService) {
    std::lock_guard<std::mutex> guard(side.lock);
    // Runs under the lock, since side.name was written by ServiceMain's thread.
    TakeTestHooks(side.name);
    if (name) *name = side.name;
  }
  return side.isService;
}

// The name argument is unused, and outside a service nothing is sent. state goes to the manager as
// given, and stop and shutdown are accepted only while running. A stopped report sets finished,
// which lets ServiceMain return and the dispatcher end.
void ReportServiceStatus(const std::string&, int state, unsigned checkPoint, unsigned waitHintMs) {
  ServiceSide& side = Side();
  if (!side.isService) return;
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = static_cast<DWORD>(state);
  status.dwControlsAccepted = state == kServiceRunning ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwCheckPoint = checkPoint;
  status.dwWaitHint = waitHintMs;
  SetServiceStatus(side.status, &status);
  if (state == kServiceStopped) SetEvent(side.finished);
}

WaitEvent ServiceStopEvent() {
  if (!Side().isService) return {};
  // The handle stays owned by the service side. Closing it through CloseWaitEvent would also close
  // the one ServiceStopRequested polls, so DuplicateWaitEvent gives a caller a copy of its own.
  return WaitEvent{reinterpret_cast<std::intptr_t>(Side().stopEvent), true};
}

bool ServiceStopRequested() {
  return Side().isService && WaitForSingleObject(Side().stopEvent, 0) == WAIT_OBJECT_0;
}

void ReportEvent(const std::string& source, EventType type, const std::string& text) {
  const char* typeName = type == EventType::Error ? "error" : type == EventType::Warning ? "warning" : "information";
  // The witness line is written first, so the call is recorded even when no event source can be
  // registered.
  win32::WriteWitness("eventlog.log", {ProgramName(), source, typeName, text});
  HANDLE log = RegisterEventSourceW(nullptr, Wide(source).c_str());
  if (!log) return;
  const std::wstring message = Wide(text);
  // The text goes as the single insertion string; the event id and category are both 0.
  LPCWSTR strings[] = {message.c_str()};
  const WORD wtype = type == EventType::Error     ? EVENTLOG_ERROR_TYPE
                     : type == EventType::Warning ? EVENTLOG_WARNING_TYPE
                                                  : EVENTLOG_INFORMATION_TYPE;
  ::ReportEventW(log, wtype, 0, 0, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(log);
}

}  // namespace qor::platform
