#include "common/client_support.h"

namespace qor {

const std::vector<bool ConnectSettings::*>& FlagsNotCarriedOut() {
  using S = ConnectSettings;
  static const std::vector<bool S::*> kFlags = {
  };
  return kFlags;
}

}  // namespace qor
