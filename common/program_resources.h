// Resources carried in a program's image, compiled in at build time, and SaveResourceToFile,
// which writes one of them to disk.
// Failure: false.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qor {

// A resource: its type and name (compared without regard to case) and its bytes.
struct ProgramResource {
  const char* type;
  const char* name;
  const unsigned char* bytes;
  std::size_t size;
};

// Writes the named resource of the program's resources to fileName, replacing the file
// (whole or not at all). False when there is no such resource or the file cannot be written.
bool SaveResourceToFile(const std::vector<ProgramResource>& resources, const std::string& type,
                        const std::string& name, const std::string& fileName);

}  // namespace qor
