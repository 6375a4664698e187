// The service control manager, the event log and the firewall's open ports.
// Failure: false (with the reason in 'error' where the caller shows it), -1 for a state that
// cannot be read, an invalid WaitEvent; never an exception.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace qor::platform {

// Current states as the service control manager reports them.
enum ServiceState : int {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
};
enum class ServiceStartType { Automatic = 2, Demand = 3, Disabled = 4 };

struct ServiceConfig {
  std::string name;
  std::string displayName;
  std::string imagePath;  // command line of the service program
  ServiceStartType startType = ServiceStartType::Automatic;
  bool interactive = false;  // allowed to interact with the desktop
};

struct ServiceStatus {
  int state = kServiceStopped;
  unsigned checkPoint = 0;
  unsigned waitHintMs = 0;
};

// Installs a service: its key HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name>
// gets ImagePath, DisplayName, Start, Type and ErrorControl. False (with error) for an
// empty name, a name with a backslash or slash, or a service that is already installed.
bool InstallService(const ServiceConfig& config, std::string* error = nullptr);
// Removes an installed service that is not running (stop it first).
bool DeleteService(const std::string& name, std::string* error = nullptr);
bool SetServiceDescription(const std::string& name, const std::string& description);
// Installed services in installation order: their names or their display names.
std::vector<std::string> ListServices(bool displayNames = false);
bool IsServiceInstalled(const std::string& name);  // without regard to case
// The service's current state; -1 when it is not installed.
int QueryServiceState(const std::string& name);
bool QueryServiceStatus(const std::string& name, ServiceStatus* status);
// Starts a stopped service: its image runs as a new process (own session, no console)
// with the service marker argument; the state is start-pending until the service reports.
bool StartService(const std::string& name, std::string* error = nullptr);
// Asks a running service to stop; the state is stop-pending until the service reports
// stopped or its process ends.
bool StopService(const std::string& name, std::string* error = nullptr);

// The service program's side. True when this process was started by the service control
// manager; 'name' receives the service name. Every service program's main asks first.
bool IsServiceProcess(int argc, char** argv, std::string* name);
// Reports this service's state (with check point and wait hint) to the manager.
void ReportServiceStatus(const std::string& name, int state, unsigned checkPoint = 0,
                         unsigned waitHintMs = 0);
// An event that is set when the manager asks this service to stop (invalid when this process
// is no service), for WaitForEvents; and whether that has happened (taking the request).
WaitEvent ServiceStopEvent();
bool ServiceStopRequested();

// The event log: syslog with the source as identity, and witness/eventlog.log
// (program, source, type, text).
enum class EventType { Information, Warning, Error };
void ReportEvent(const std::string& source, EventType type, const std::string& text);

// The firewall's globally open TCP ports, kept where Windows XP SP2 keeps them (the value
// "<port>:TCP" of HKLM ...\SharedAccess\Parameters\FirewallPolicy\StandardProfile
// \GloballyOpenPorts\List under the Services key); changes are recorded in
// witness/firewall.log (program, "open"/"close", port, protocol, name).
bool FirewallPortAllowed(const std::string& name, int port);
bool FirewallAddPort(const std::string& name, int port);  // scope local subnet, enabled
bool FirewallRemovePort(int port);

}  // namespace qor::platform
