// Stands in for the mail unit until SMTP delivery exists: every send fails cleanly, so the
// log stays in place and is offered again with the next entry.
#include "common/logging.h"

namespace qor {

bool SendLogMail(const LogSettings&, const std::string&, const std::string&, const std::string&,
                 const std::string&, const std::string&, std::string* error) {
  if (error) *error = "mail not available";
  return false;
}

}  // namespace qor
