#include "client/actions/not_carried_out.h"

#include "client/update.h"
#include "common/logging.h"
#include "common/status.h"
#include "platform/files.h"

namespace qor::client::actions {
namespace {

std::string Text(const std::string& operation) {
  return "TUpdate." + operation + " - not carried out by this client version";
}

}  // namespace

bool ActionRequested(const TUpdate& u, bool ConnectSettings::*flag) {
  return platform::FileExists(u.ConnectFile()) && qor::ConnectFile(u.Run().exeDir).Get(flag);
}

void NotCarriedOut(const std::string& operation) { LogError(Text(operation)); }

void NotCarriedOutOnScreen(const std::string& operation) { WriteStatusLine(Text(operation), false, false); }

}  // namespace qor::client::actions
