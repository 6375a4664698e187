/*
 * Recognizes a runnable file from its first bytes: an ELF header or a "#!" interpreter line.
 */
#include "platform/files.h"

namespace qor::platform {

bool LooksLikeProgram(const std::string& head) {
  return (head.size() >= 4 && head.compare(0, 4, "\x7f" "ELF") == 0) ||
         (head.size() >= 2 && head.compare(0, 2, "#!") == 0);
}

}  // namespace qor::platform
