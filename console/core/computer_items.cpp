/*
 * Turns digest entries into ComputerItems through the EntryField readers and finds the items an
 * administrator's word names. A GUID matches with braces stripped from both sides, and a name
 * matches through SameText.
 */
#include "console/core/computer_items.h"

#include "common/entry_fields.h"
#include "common/text.h"

namespace qor::console {

namespace {

// Trims, then drops one enclosing pair only when both braces are there. "{AB-12}" and " AB-12 "
// both give "AB-12", while "{AB" stays as is.
std::string WithoutBraces(const std::string& guid) {
  const std::string t = Trim(guid);
  if (t.size() >= 2 && t.front() == '{' && t.back() == '}') return t.substr(1, t.size() - 2);
  return t;
}

}  // namespace

ComputerItem ComputerItemOf(const std::string& entry) {
  ComputerItem item;
  item.guid = EntryField1(entry);
  item.ip = EntryField2(entry);
  item.mac = EntryField3(entry);
  item.uninstalled = EntryField4(entry);
  item.name = EntryFieldLast(entry);
  return item;
}

std::vector<ComputerItem> ComputerItemsOf(const std::vector<std::string>& entries) {
  std::vector<ComputerItem> items;
  items.reserve(entries.size());
  for (const auto& e : entries) items.push_back(ComputerItemOf(e));
  return items;
}

std::vector<std::size_t> FindComputerItems(const std::vector<ComputerItem>& items, const std::string& idOrName) {
  std::vector<std::size_t> found;
  const std::string want = Trim(idOrName);
  // A word that is blank after trimming matches nothing, so items with an empty GUID or name are
  // never found by it.
  if (want.empty()) return found;
  // An item is returned once even when both its GUID and its name match.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (SameText(WithoutBraces(items[i].guid), WithoutBraces(want)) || SameText(items[i].name, want))
      found.push_back(i);
  return found;
}

}  // namespace qor::console
