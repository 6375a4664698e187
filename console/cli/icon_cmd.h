// The command line's shortcut editor: "icon list|add|remove" on QORIconConf.ini of the upload
// directory, with the checks and texts of the icon creator and configurator windows.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "common/icon_conf.h"
#include "console/core/console_config.h"

namespace qor::console::cli {

struct IconRequest {
  std::string action;             // list, add, remove
  std::vector<std::string> args;  // add: NAME; remove: NAME or GUID
  IconEntry entry;                // add: the fields given (inPrograms set with a folder)
  std::string folder;             // add: \A\B\ below Programs (made when missing)
  bool fromWorkstations = false;  // remove: keep the section, marked for removal
  bool json = false;
  bool quiet = false;
};
// The Error (the window's message text) when a check refuses or the file cannot be written;
// a missing argument is an Error of kind Usage.
Status RunIcon(TConsole& console, const IconRequest& request);

}  // namespace qor::console::cli
