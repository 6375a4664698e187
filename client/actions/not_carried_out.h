// What the action units share: the gate read from the installed connect file, and the one
// line a step that this client version does not carry out writes instead of staying silent.
#pragma once

#include <string>

#include "common/connect_file.h"

namespace qor::client {
class TUpdate;
}

namespace qor::client::actions {

// The action's own flag in the installed connect file (section UPDATE-CFG; false when absent).
bool ActionRequested(const TUpdate& u, bool ConnectSettings::*flag);

// "TUpdate.<operation> - not carried out by this client version" into the error log: for an
// action the version asked for.
void NotCarriedOut(const std::string& operation);
// The same text as an unmarked status line: for a step of every run, which would otherwise
// fill the error log (and its mails) on each start.
void NotCarriedOutOnScreen(const std::string& operation);

}  // namespace qor::client::actions
