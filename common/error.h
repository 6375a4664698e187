// The one way a failure travels above the platform layer: an Error carries a kind, which a
// caller acts on (an exit code, a retry, a message box's icon), and a text fit for the log
// or the screen. The edge of each program turns it into what the user sees: the command
// line maps the kind to its exit code, the client and the listeners write the log entry
// "operation - text", the windows show the text.
//
// Operations that fail often and whose caller decides (a file that may be missing, a
// server that may be down) return a Status or a Result<T>; deep work whose every failure
// ends the whole step (an installation, an upload) throws Error and is caught once, where
// the step is decided. platform/ keeps its own convention (false, an empty optional or an
// error-text argument; it never throws).
#pragma once

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace qor {

// The kinds are the classes of failure an administrator's script tells apart.
enum class ErrorKind {
  Other,          // anything not below
  Usage,          // a command or option the program does not take, a bad value
  Configuration,  // no shortcut, settings incomplete or contradictory
  Connection,     // the server unreachable, silent, busy, or the connection broke
  Login,          // user name or password refused
  Certificate,    // the server's TLS certificate is not trusted
  ServerRefused,  // the server refused a command (missing file, no permission)
  VersionExists,  // the version is on the server already, or older than its latest
  LocalFile,      // a local file or directory cannot be read or written
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  explicit Error(const std::string& text) : Error(ErrorKind::Other, text) {}
  ErrorKind kind() const { return kind_; }
  std::string text() const { return what(); }
  // The same failure, its text with context in front ("Cannot read x: " + text).
  Error Prefixed(const std::string& prefix) const { return Error(kind_, prefix + what()); }
  // The same failure, with what to do after its text ("... (give --run-file)").
  Error Appended(const std::string& tail) const { return Error(kind_, what() + tail); }

 private:
  ErrorKind kind_;
};

// The text, for messages (a test's, a log line's).
inline std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.what(); }

// The outcome of an operation without a value: fine, or the Error that stopped it.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}  // NOLINT: a failure converts implicitly
  static Status Ok() { return {}; }
  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }  // only when !ok()
  // Throws the Error when the operation failed (for code that reports by throwing).
  void ThrowIfFailed() const {
    if (error_) throw *error_;
  }

 private:
  std::optional<Error> error_;
};

// The outcome of an operation with a value: the value, or the Error that stopped it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}      // NOLINT
  Result(Error error) : error_(std::move(error)) {}  // NOLINT
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return &*value_; }
  const Error& error() const { return *error_; }  // only when !ok()

 private:
  std::optional<T> value_;
  std::optional<Error> error_;
};

// The Error a caught exception carries; any other exception is of kind fallback.
Error ErrorOf(const std::exception& e, ErrorKind fallback = ErrorKind::Other);

// For a class whose operations answer true or false: the failure that ended the last one
// that failed. Fail records it and returns false, so "return Fail(...)" ends an operation.
class LastFailure {
 public:
  const Error& LastError() const { return error_; }
  bool Fail(ErrorKind kind, const std::string& text) { return Fail(Error(kind, text)); }
  bool Fail(const Error& error) {
    error_ = error;
    return false;
  }

 private:
  Error error_{ErrorKind::Other, ""};
};

}  // namespace qor
