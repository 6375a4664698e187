// The firewall's open ports live where the Windows XP SP2 firewall keeps them (the firewall
// reads the list when its service starts); each change is witnessed for the tests.
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/witness.h"

namespace qor::platform {
namespace {

constexpr const char* kOpenPortsKey =
    "SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\"
    "StandardProfile\\GloballyOpenPorts\\List";

}  // namespace

bool FirewallPortAllowed(const std::string& name, int port) {
  (void)name;  // the firewall answers for the port, whoever opened it
  const auto value = RegReadString(RegRoot::LocalMachine, kOpenPortsKey, std::to_string(port) + ":TCP");
  return value && value->find(":Enabled:") != std::string::npos;
}

bool FirewallAddPort(const std::string& name, int port) {
  if (port <= 0 || port > 65535) return false;
  const std::string p = std::to_string(port);
  if (!RegWriteString(RegRoot::LocalMachine, kOpenPortsKey, p + ":TCP", p + ":TCP:LocalSubNet:Enabled:" + name))
    return false;
  RecordWitness("firewall.log", {ProgramName(), "open", p, "TCP", name});
  return true;
}

bool FirewallRemovePort(int port) {
  const std::string p = std::to_string(port);
  const auto value = RegReadString(RegRoot::LocalMachine, kOpenPortsKey, p + ":TCP");
  if (value && !RegDeleteValue(RegRoot::LocalMachine, kOpenPortsKey, p + ":TCP")) return false;
  std::string name;  // the text after "port:TCP:scope:state:"
  std::size_t at = 0;
  for (int field = 0; value && field < 4 && at != std::string::npos; ++field) {
    at = value->find(':', at);
    if (at != std::string::npos) ++at;
  }
  if (value && at != std::string::npos) name = value->substr(at);
  RecordWitness("firewall.log", {ProgramName(), "close", p, "TCP", name});
  return true;
}

}  // namespace qor::platform
