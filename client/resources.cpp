/*
 * Lists the client's one embedded program resource: the quitbox executable's type, name, bytes and
 * size.
 */
#include "client/resources.h"

#include "quitbox_exe.h"

namespace qor::client {

const std::vector<ProgramResource>& ClientResources() {
  static const std::vector<ProgramResource> resources = {
      {kQuitboxResourceType, kQuitboxResourceName, embedded::quitbox_exe, embedded::quitbox_exe_size}};
  return resources;
}

}  // namespace qor::client
