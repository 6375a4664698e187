/*
 * Answers two questions from fixed lists built on first use: which connect-file action flags are
 * not carried out, and whether a bare file name is one of the workstation's own files, matched
 * without regard to case.
 */
#include "common/client_support.h"

#include "common/connect_file.h"
#include "common/manifest.h"
#include "common/text.h"
#include "common/version_file.h"
#include "platform/files.h"

namespace qor {

const std::vector<bool ConnectSettings::*>& FlagsNotCarriedOut() {
  using S = ConnectSettings;
  static const std::vector<bool S::*> kFlags = {
  };
  return kFlags;
}

const std::vector<std::string>& ClientOwnFileNames() {
  // Seven names; the three programs get their platform executable form through platform::ExeName.
  static const std::vector<std::string> kNames = {
      kConnectFileName, kVersionFileName, kPublicKeyName, platform::ExeName("QORUpdateC"), "QORCompGUID.ini",
      platform::ExeName("QORUpdateN"), platform::ExeName("QORUpdateNsvr")};
  return kNames;
}

bool IsClientOwnFileName(const std::string& fileName) {
  for (const std::string& own : ClientOwnFileNames())
    if (SameText(fileName, own)) return true;
  return false;
}

}  // namespace qor
