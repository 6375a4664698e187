/*
 * ErrorOf returns a caught Error with its kind and text, and wraps any other exception's text in
 * the fallback kind. FtpError::KindOf folds the FTP session's causes into the error kinds that
 * callers act on.
 */
#include "common/error.h"

#include "common/ftp_session.h"

namespace qor {

Error ErrorOf(const std::exception& e, ErrorKind fallback) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return *error;
  return Error(fallback, e.what());
}

ErrorKind FtpError::KindOf(Cause cause) {
  switch (cause) {
    case Cause::Unreachable:
    case Cause::UnknownHost:
    case Cause::TimedOut:
    case Cause::Lost:
    case Cause::Busy:
    case Cause::NotListening: return ErrorKind::Connection;
    case Cause::Login: return ErrorKind::Login;
    case Cause::Certificate: return ErrorKind::Certificate;
    case Cause::Refused: return ErrorKind::ServerRefused;
    case Cause::Other: break;
  }
  return ErrorKind::Other;
}

}  // namespace qor
