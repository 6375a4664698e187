// TUpdateNowObject: the urgent listener core that both hosts run. It waits on a TCP port for
// "<number> URGENT-WRITE", sets CfgUrgentUpdate in the connect file of its directory, and
// answers "<number> URGENT-OK" or "<number> URGENT-FAIL" over a second connection that it
// opens back to the requester's address on the same port.
//
// Event-driven on one thread: the host owns the asio::io_context and runs it. The core keeps
// a bounded number of request connections (the oldest gives way to a new one), drops a
// connection that stays silent, and bounds its reply connections, so a flood or a slow
// client never stops a later request from being served.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <asio/io_context.hpp>

namespace qor::listener {

// Texts of the socket error kinds.
enum class SocketErrorKind { General, Send, Receive, Connect, Disconnect, Accept, Other };
std::string ServerSocketErrorText(SocketErrorKind kind);
std::string ClientSocketErrorText(SocketErrorKind kind);

// A request cut into its two tokens (number and command); further tokens are dropped.
struct RequestTokens {
  std::string number;
  std::string command;
};
RequestTokens SplitRequest(const std::string& text);

struct ListenerLimits {
  int maxConnections = 64;       // request connections held at once
  int idleTimeoutMs = 30000;     // a request connection silent this long is closed
  int maxReplies = 64;           // reply connections under way at once
  int replyTimeoutMs = 10000;    // connecting and sending one reply
};

class TUpdateNowObject {
 public:
  // programDir: where UpdateConnect.ini lives; bindAddress: empty for every address.
  TUpdateNowObject(asio::io_context& io, std::string programDir, int port,
                   std::string bindAddress = {}, ListenerLimits limits = {});
  ~TUpdateNowObject();
  TUpdateNowObject(const TUpdateNowObject&) = delete;
  TUpdateNowObject& operator=(const TUpdateNowObject&) = delete;

  // Opens the server socket; throws Error when the port cannot be opened
  // (each host logs that under its own name).
  void Start();
  // Closes every socket; pending handlers end without effect.
  void Stop();
  bool Listening() const;
  int Port() const;  // the bound port (the configured one, or the chosen one for port 0)

  // Sets the flag; false after logging "ERROR: TUpdateNowObject.WriteUrgentUpdate - ".
  bool WriteUrgentUpdate();

  // Log entries: the text, and whether it also belongs in the event log (the service's
  // table: socket and read errors yes, a failed flag write no).
  std::function<void(const std::string& text, bool eventLog)> onLog;
  // A reply went out: true for URGENT-OK.
  std::function<void(bool ok)> onReplySent;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace qor::listener
