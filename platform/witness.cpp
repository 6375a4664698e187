/*
 * Builds the text of one witness record and gives message-box icons the names that the logs use.
 */
#include "platform/witness.h"

namespace qor::platform {

std::string WitnessLine(const std::string& stamp, const std::vector<std::string>& fields) {
  std::string line = stamp;
  for (const auto& field : fields) {
    line += '\t';
    // Escaping keeps each record on one line: a field holding a tab is written with a backslash
    // and "t" in its place.
    for (const char c : field) {
      if (c == '\r') line += "\\r";
      else if (c == '\n') line += "\\n";
      else if (c == '\t') line += "\\t";
      else line += c;
    }
  }
  line += '\n';
  return line;
}

const char* MsgIconName(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::None: return "none";
    case MsgIcon::Error: return "error";
    case MsgIcon::Warning: return "warning";
    case MsgIcon::Information: return "information";
    case MsgIcon::Question: return "question";
  }
  // Reached only for a value outside the listed enumerators.
  return "none";
}

}  // namespace qor::platform
