// Remote uninstall without its window: the administrator ticks workstations of the computers
// list, and OK writes their identifiers into QORUpdateUninstallPC.dat in the upload
// directory; the next version, generated with the full-uninstall flag, carries it to every
// workstation and the listed ones remove the application. Failures: false with LastError().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/uninstall_list.h"
#include "console/core/computer_items.h"
#include "console/core/computer_list.h"
#include "console/core/console_config.h"

namespace qor::console {


struct UninstallRow {
  ComputerItem computer;
  bool ticked = false;
};

// OK's choice: the ticked rows whose computer is not uninstalled yet, in row order, upper case.
std::vector<std::string> ChosenGuids(const std::vector<UninstallRow>& rows);

class TUninstallFromRemotePC : public LastFailure {
 public:
  // uploadDir: the directory that receives QORUpdateUninstallPC.dat.
  TUninstallFromRemotePC(TConsole& console, std::string uploadDir);

  // "Uninstall - " + application + " - from remote pc".
  std::string Caption() const;
  // Opening: the computers list from the server, one row per entry, ticked when the list file
  // names it. False with LastError when the server cannot be reached or the list cannot be
  // built (the rows stay empty); no records, or a cancelled build, leave the rows empty
  // without an error.
  bool Open();
  std::vector<UninstallRow>& Rows() { return rows_; }
  const std::vector<UninstallRow>& Rows() const { return rows_; }
  void SelectAll();
  void InvertSelection();
  void DeselectAll();
  // OK: writes (or deletes) the list file from the ticks.
  bool Save();

  std::string ListPath() const;

  // Progress of gathering the computer records (may throw to cancel), on Open's thread.
  ComputerListProgress onListProgress;

 private:

  TConsole& console_;
  std::string uploadDir_;
  std::vector<UninstallRow> rows_;
};

}  // namespace qor::console
