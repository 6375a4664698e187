// One FTP control connection for a whole run (libcurl underneath): login, passive or active
// mode, optional explicit TLS, binary transfers with 512 KiB buffers (FtpOptions::bufferSize),
// a current server directory changed by absolute paths, detailed listings, get/put/delete/
// make directory. Failures throw FtpError (an Error of common/error.h) with a message fit
// for the error log; every operation has time-outs, so a server that stops answering ends
// it with an error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace qor {

class FtpError : public Error {
 public:
  // What went wrong in detail, for callers that act on it (a retry); kind() is the coarse
  // class every layer above shares.
  enum class Cause {
    Other,
    Unreachable,  // no route, no answer to the connection
    UnknownHost,  // the name does not resolve
    TimedOut,     // no answer within the time-out (also a server that never greets)
    Lost,         // the connection broke or the server closed it (reset)
    Busy,         // the server turned the session away with 421 (too many users)
    NotListening,  // the address answered, but nothing listens on the port (refused)
    Login,        // user or password refused
    Certificate,  // TLS: the server's certificate is not trusted
    Refused,      // the server refused a command (missing file, no permission)
  };
  explicit FtpError(const std::string& message, Cause cause = Cause::Other)
      : Error(KindOf(cause), message), cause_(cause) {}
  Cause cause() const { return cause_; }
  // A second attempt can succeed only after a broken connection or a busy server: an address
  // that refuses, a server that stays silent, a refused login or certificate give the same
  // answer again (a caller that knows better, in a rush of clients, waits and retries).
  bool Retryable() const { return cause_ == Cause::Lost || cause_ == Cause::Busy; }
  static ErrorKind KindOf(Cause cause);

 private:
  Cause cause_;
};

struct FtpOptions {
  std::string host;
  int port = 21;
  std::string user;
  std::string password;
  bool passive = false;
  bool tls = false;             // explicit TLS (AUTH TLS) on control and data connections
  bool verifyPeer = true;       // certificate checking against the platform's trust store
  std::string caFile;           // PEM file of trusted certificates instead of the trust store
  // Reaching the server: the TCP connection made (nothing answered: dead or unreachable).
  // A server that accepted the connection then gets greetingTimeoutSec for its greeting (a
  // busy server greets late, a dead one never), and once it greeted loginTimeoutSec more for
  // the login (TLS, user, password): servers answer a refused login late on purpose (vsftpd
  // with PAM after about 3 s).
  int connectTimeoutSec = 15;
  int greetingTimeoutSec = 15;
  int loginTimeoutSec = 15;
  int responseTimeoutSec = 30;  // a server that answers nothing for this long is dead
  // A transfer whose speed stays below lowSpeedLimit bytes per second for lowSpeedTimeSec
  // is dead: a server that trickles ends like one that stalls.
  int lowSpeedTimeSec = 30;
  int lowSpeedLimit = 100;
  // Transfer buffer, bytes (libcurl 7.88 accepts 1024 to 512 KiB). The largest: a large file
  // then arrives in fewer, larger reads; on loopback 256 MiB took about 0.4 s with 32 KiB
  // and 0.26 s with 512 KiB (bench_ftp, QOR_BENCH_FTP_BUFFER).
  int bufferSize = 524288;
  // Active mode (passive = false) with TLS needs libcurl 8; older libraries use passive mode.
};

class FtpSession {
 public:
  FtpSession();
  ~FtpSession();
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  // Connects and logs in; the current directory is then "/".
  void Connect(const FtpOptions& options);
  bool Connected() const;
  // The local address of the control connection made by Connect ("" before).
  const std::string& LocalAddress() const;
  // Sends QUIT when connected (waiting at most responseTimeoutSec for the reply); never throws.
  void Disconnect();

  // Absolute CWD ("/1.2.0/update/"); throws when the directory does not exist.
  void ChangeDir(const std::string& absolutePath);
  // Relative CWD of one level below the current directory ("computers/").
  void ChangeDirRelative(const std::string& name);
  const std::string& CurrentDir() const;  // absolute, with trailing "/"

  // Detailed listing (LIST) of the current directory, one text per line.
  std::vector<std::string> List();
  // Downloads a file of the current directory; refuses to overwrite an existing local file
  // and refuses a name that is not a plain file name (separators, ".."). A failed download
  // leaves no local file behind. A program file (ELF, "#!") gets its execute bits.
  // expectedSize: the size a listing gave; the server is then not asked for it, and a
  // transfer that ends with another number of bytes fails like a cut one.
  void Get(const std::string& remoteName, const std::string& localPath,
           std::optional<std::uint64_t> expectedSize = std::nullopt);
  // Uploads into the current directory, replacing a file of that name.
  void Put(const std::string& localPath, const std::string& remoteName);
  void Delete(const std::string& remoteName);
  // Renames a file of the current directory (RNFR/RNTO). Whether an existing file of the new
  // name is replaced is the server's choice: most replace it, some refuse.
  void Rename(const std::string& fromName, const std::string& toName);
  void MakeDir(const std::string& name);
  // Removes an empty directory of the current directory.
  void RemoveDir(const std::string& name);

  // Transfer events (downloads and uploads): start, bytes so far, end.
  std::function<void()> onTransferStart;
  std::function<void(std::uint64_t bytes)> onWork;
  std::function<void()> onTransferEnd;
  // The bytes of a download as they arrive (after they were written to the local file).
  std::function<void(const char* data, std::size_t size)> onData;
  // Protocol trace, one time-stamped line per item ("Sent: ", "Recv: ", "Stat: "); the
  // argument of PASS is never shown. Attach before Connect.
  std::function<void(const std::string& line)> onDebugLine;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qor
