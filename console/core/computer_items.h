// The workstations as the report and the remote-uninstall windows show them: one item per
// entry of the computers digest (GUID_IP_list), in digest order.
#pragma once

#include <string>
#include <vector>

namespace qor::console {

struct ComputerItem {
  std::string name;      // computer name: the caption
  std::string ip;        // IP address
  std::string mac;       // MAC address
  std::string guid;      // computer identifier
  int uninstalled = 0;   // the record's Uninstalled value (0 when absent)
};

// One digest entry ("GUID|IP|MAC|Uninstalled|Name") as an item.
ComputerItem ComputerItemOf(const std::string& entry);
std::vector<ComputerItem> ComputerItemsOf(const std::vector<std::string>& entries);

// The items that an administrator's word names: a computer identifier (with or without its
// braces) or a computer name, both without regard to case. Several computers can share a
// name; each of them is returned, in item order.
std::vector<std::size_t> FindComputerItems(const std::vector<ComputerItem>& items, const std::string& idOrName);

}  // namespace qor::console
