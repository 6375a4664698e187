// What the action units share: the gate read from the installed connect file.
#pragma once

#include <string>

#include "common/connect_file.h"

namespace qor::client {
class TUpdate;
}

namespace qor::client::actions {

// The action's own flag in the installed connect file (section UPDATE-CFG; false when absent).
bool ActionRequested(const TUpdate& u, bool ConnectSettings::*flag);

}  // namespace qor::client::actions
