/*
 * Finds the first resource whose type and name match, ignoring case, and writes its bytes
 * atomically; false when none matches.
 */
#include "common/program_resources.h"

#include "common/text.h"
#include "platform/files.h"

namespace qor {

bool SaveResourceToFile(const std::vector<ProgramResource>& resources, const std::string& type,
                        const std::string& name, const std::string& fileName) {
  for (const auto& r : resources)
    if (SameText(r.type, type) && SameText(r.name, name))
      return platform::WriteFileAtomic(fileName, std::string(reinterpret_cast<const char*>(r.bytes), r.size));
  return false;
}

}  // namespace qor
