// The listener core on Asio. A request connection lives until its peer closes it, stays
// silent for idleTimeoutMs, or gives way to a newer one when maxConnections are open; every
// read event on it is one whole request. Each valid request gets a reply connection of its
// own, so requests that overlap are each answered, to their own requester.
#include "listener/urgent_listener.h"

#include <array>
#include <chrono>
#include <list>
#include <system_error>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "common/error.h"
#include "listener/listener_cfg.h"

namespace qor::listener {

using asio::ip::tcp;

// Every kind except Other has its own text; Other, and any value outside the enum, falls through
// to the unknown text.
std::string ServerSocketErrorText(SocketErrorKind kind) {
  switch (kind) {
    case SocketErrorKind::General:
      return "The socket received an error message that does not fit into any of the following categories.";
    case SocketErrorKind::Send: return "An error occurred when trying to write to the socket connection.";
    case SocketErrorKind::Receive: return "An error occurred when trying to read from the socket connection.";
    case SocketErrorKind::Connect: return "A connection request that was already accepted could not be completed.";
    case SocketErrorKind::Disconnect: return "An error occurred when trying to close a connection.";
    case SocketErrorKind::Accept: return "A problem occurred when trying to accept a client connection request.";
    case SocketErrorKind::Other: break;
  }
  return "Unknown server error.";
}

// Only Other differs from the server texts.
std::string ClientSocketErrorText(SocketErrorKind kind) {
  return kind == SocketErrorKind::Other ? "Unknown client error." : ServerSocketErrorText(kind);
}

namespace {

// Space and every byte below it, plus DEL, count as trimmable; bytes from 0x80 up are kept.
bool IsBlankOrControl(unsigned char c) { return c <= ' ' || c == 0x7F; }

std::string TrimBlanksAndControls(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsBlankOrControl(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

RequestTokens SplitRequest(const std::string& text) {
  RequestTokens t;
  // The trailing blank lets the last token end at a blank like the others: "17 URGENT-WRITE" gives
  // number "17" and command "URGENT-WRITE".
  std::string rest = text + " ";
  int index = 0;
  std::size_t blank;
  // Splits only at spaces; tabs and line ends stay inside a token and are then trimmed off its
  // ends, so "17 URGENT-WRITE\r\n" still yields the command. Two spaces in a row make an empty
  // token that takes a place: "17  URGENT-WRITE" leaves the command empty.
  while ((blank = rest.find(' ')) != std::string::npos) {
    const std::string token = TrimBlanksAndControls(rest.substr(0, blank));
    rest.erase(0, blank + 1);
    if (index == 0) t.number = token;
    else if (index == 1) t.command = token;
    else break;  // further tokens are no part of the request
    ++index;
  }
  return t;
}

struct TUpdateNowObject::Impl : std::enable_shared_from_this<Impl> {
  // One request connection: its socket, its idle timer, a 1024-byte read buffer, and the peer
  // address taken at admission, which is where the reply goes.
  struct Connection {
    explicit Connection(asio::io_context& io) : socket(io), idle(io) {}
    tcp::socket socket;
    asio::steady_timer idle;
    std::array<char, 1024> buffer{};
    tcp::endpoint remote;
  };
  // One outgoing reply connection with its own timeout timer; ok is the value later passed to
  // onReplySent.
  struct Reply {
    explicit Reply(asio::io_context& io) : socket(io), timer(io) {}
    tcp::socket socket;
    asio::steady_timer timer;
    std::string text;
    bool ok = false;
    bool timedOut = false;
  };

  Impl(asio::io_context& io, std::string dir, int port, std::string bind, ListenerLimits limits)
      : io(io), acceptor(io), retry(io), programDir(std::move(dir)), port(port),
        bindText(std::move(bind)), limits(limits) {}

  asio::io_context& io;
  tcp::acceptor acceptor;
  asio::steady_timer retry;  // accepting again after a failed accept
  std::string programDir;
  int port;
  std::string bindText;
  asio::ip::address bindAddress;
  bool bound = false;  // a bind address was given
  ListenerLimits limits;
  bool running = false;
  std::list<std::shared_ptr<Connection>> connections;  // oldest first
  // Reply connections counted from a successful open until FinishReply, and compared with
  // maxReplies.
  int replies = 0;
  std::function<void(const std::string&, bool)> onLog;
  std::function<void(bool)> onReplySent;

  void Log(const std::string& text, bool eventLog = true) {
    if (onLog) onLog(text, eventLog);
  }
  void ServerError(SocketErrorKind kind) { Log("ERROR: Server socket - " + ServerSocketErrorText(kind)); }
  void ClientError(SocketErrorKind kind) { Log("ERROR: Client socket - " + ClientSocketErrorText(kind)); }

  void Start() {
    std::error_code ec;
    // Without a bind text the acceptor listens on every IPv4 address.
    asio::ip::address address = asio::ip::address_v4::any();
    if (!bindText.empty()) {
      address = asio::ip::make_address(bindText, ec);
      if (ec) throw Error("Invalid bind address \"" + bindText + "\" (QOR_URGENT_BIND).");
      bindAddress = address;
      bound = true;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the one before succeeded, so ec holds the first failure.
    // reuse_address lets a restart bind while old connections of the port still linger.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      // The acceptor is closed before throwing, so a later Start can open it again.
      std::error_code ignored;
      acceptor.close(ignored);
      throw Error(ErrorKind::LocalFile, "Cannot listen on " + address.to_string() + ":" + std::to_string(port) +
                               " - " + ec.message());
    }
    // running is set only after listening succeeds. Every handler checks it first, so after Stop,
    // pending handlers return without effect.
    running = true;
    Accept();
  }

  // Reply connections under way are not touched here; their own timers still close them.
  void Stop() {
    running = false;
    std::error_code ec;
    acceptor.close(ec);
    retry.cancel();
    for (auto& c : connections) Close(*c);
    connections.clear();
  }

  // Errors from shutdown and close are ignored, so a second Close on the same connection has no
  // visible effect.
  static void Close(Connection& c) {
    std::error_code ec;
    c.idle.cancel();
    c.socket.shutdown(tcp::socket::shutdown_both, ec);
    c.socket.close(ec);
  }

  // The handlers that hold c keep the object alive after removal until they run and find the
  // socket closed.
  void Forget(const std::shared_ptr<Connection>& c) {
    Close(*c);
    connections.remove(c);
  }

  void Accept() {
    auto self = shared_from_this();
    // The handler holds self, so Impl outlives the owner's destructor while an accept is pending.
    acceptor.async_accept([self](const std::error_code& ec, tcp::socket socket) {
      if (!self->running) return;
      if (ec) {
        // Aborted accepts come from closing the acceptor and are not logged.
        if (ec == asio::error::operation_aborted) return;
        self->ServerError(SocketErrorKind::Accept);
        // Out of descriptors and the like: breathe before the next accept.
        self->retry.expires_after(std::chrono::milliseconds(100));
        self->retry.async_wait([self](const std::error_code& e) {
          if (!e && self->running) self->Accept();
        });
        return;
      }
      // The next accept is queued after each admission, so accepting goes on while running stays
      // true.
      self->Admit(std::move(socket));
      self->Accept();
    });
  }

  void Admit(tcp::socket socket) {
    // Makes room first: with maxConnections 64 and 64 open, the oldest is forgotten before the new
    // one is added. The empty() test ends the loop when maxConnections is 0 or less.
    while (static_cast<int>(connections.size()) >= limits.maxConnections && !connections.empty())
      Forget(connections.front());
    auto c = std::make_shared<Connection>(io);
    c->socket = std::move(socket);
    std::error_code ec;
    // A peer that has already gone gives an error here; its socket is closed and never counted.
    c->remote = c->socket.remote_endpoint(ec);
    if (ec) {
      Close(*c);
      return;
    }
    connections.push_back(c);
    Read(c);
  }

  void ArmIdle(const std::shared_ptr<Connection>& c) {
    auto self = shared_from_this();
    // Rearmed before every read, so the idle time counts from the last read event. expires_after
    // cancels the earlier wait, whose handler then sees an error and does nothing.
    c->idle.expires_after(std::chrono::milliseconds(limits.idleTimeoutMs));
    c->idle.async_wait([self, c](const std::error_code& ec) {
      if (!ec && self->running) self->Forget(c);
    });
  }

  void Read(const std::shared_ptr<Connection>& c) {
    ArmIdle(c);
    auto self = shared_from_this();
    c->socket.async_read_some(asio::buffer(c->buffer), [self, c](const std::error_code& ec, std::size_t n) {
      // This also covers a connection that the idle timer, or Admit making room, has already
      // forgotten.
      if (!self->running || !c->socket.is_open()) return;
      if (ec) {
        // A peer's close (eof) and a cancel are not logged; in every error case the connection is
        // forgotten.
        if (ec != asio::error::eof && ec != asio::error::operation_aborted)
          self->ServerError(SocketErrorKind::Receive);
        self->Forget(c);
        return;
      }
      // Each read event is taken as one whole request of at most 1024 bytes; a text split across
      // two reads is handled as two requests.
      self->SSClientRead(std::string(c->buffer.data(), n), c->remote.address());
      if (c->socket.is_open()) self->Read(c);
    });
  }

  void SSClientRead(const std::string& text, const asio::ip::address& requester) {
    try {
      const RequestTokens tokens = SplitRequest(text);
      // Any second token other than exactly this command is ignored without a reply.
      if (tokens.command != "URGENT-WRITE") return;
      const bool written = WriteUrgentUpdate();
      // With "17 URGENT-WRITE" and a successful write, "17 URGENT-OK" goes to the requester's
      // address.
      SendReply(requester, tokens.number + (written ? " URGENT-OK" : " URGENT-FAIL"), written);
    } catch (const std::exception& e) {
      Log(std::string("ERROR: TUpdateNowObject.SSClientRead - ") + e.what());
    }
  }

  bool WriteUrgentUpdate() {
    try {
      WriteUrgentFlag(programDir).ThrowIfFailed();
      return true;
    } catch (const std::exception& e) {
      // false: a failed flag write goes to the log file only, not to the event log.
      Log(std::string("ERROR: TUpdateNowObject.WriteUrgentUpdate - ") + e.what(), false);
      return false;
    }
  }

  void SendReply(const asio::ip::address& requester, std::string text, bool ok) {
    // At maxReplies under way the reply is dropped and logged; by then the flag has already been
    // written or tried.
    if (replies >= limits.maxReplies) {
      Log("ERROR: Client socket - " + ClientSocketErrorText(SocketErrorKind::General) +
          " (too many replies under way; none sent to " + requester.to_string() + ")");
      return;
    }
    auto r = std::make_shared<Reply>(io);
    r->text = std::move(text);
    r->ok = ok;
    std::error_code ec;
    // The reply goes to the listener's own port on the requester's address, not to the port the
    // request came from.
    const tcp::endpoint target(requester, static_cast<unsigned short>(port));
    r->socket.open(target.protocol(), ec);
    // From the listener's own address, so the console sees the answer come from the
    // workstation it asked.
    if (!ec && bound && bindAddress.is_v4() == requester.is_v4() && !bindAddress.is_unspecified())
      r->socket.bind(tcp::endpoint(bindAddress, 0), ec);
    if (ec) {
      ClientError(SocketErrorKind::Connect);
      return;
    }
    // From here on, the connect or write handler calls FinishReply, which lowers the count again.
    ++replies;
    auto self = shared_from_this();
    r->timer.expires_after(std::chrono::milliseconds(limits.replyTimeoutMs));
    // Closing the socket makes the pending connect or write end with an error, which leads to
    // FinishReply. The timer's handler holds only r.
    r->timer.async_wait([r](const std::error_code& e) {
      if (e) return;
      r->timedOut = true;
      std::error_code ignored;
      r->socket.close(ignored);
    });
    r->socket.async_connect(target, [self, r](const std::error_code& e) {
      if (e) {
        // A refused, failed or timed-out connect frees the slot, then logs a connect error.
        self->FinishReply(*r);
        self->ClientError(SocketErrorKind::Connect);
        return;
      }
      self->CSConnect(r);
    });
  }

  void CSConnect(const std::shared_ptr<Reply>& r) {
    auto self = shared_from_this();
    // async_write sends the whole text before the handler runs. No line end is added, so the peer
    // receives exactly "17 URGENT-OK".
    asio::async_write(r->socket, asio::buffer(r->text), [self, r](const std::error_code& e, std::size_t) {
      self->FinishReply(*r);
      if (e) {
        self->ClientError(SocketErrorKind::Send);
        return;
      }
      // Called only after a complete write: true for URGENT-OK, false for URGENT-FAIL.
      if (self->onReplySent) self->onReplySent(r->ok);
    });
  }

  void FinishReply(Reply& r) {
    std::error_code ignored;
    r.timer.cancel();
    r.socket.shutdown(tcp::socket::shutdown_both, ignored);
    r.socket.close(ignored);
    --replies;
  }
};

TUpdateNowObject::TUpdateNowObject(asio::io_context& io, std::string programDir, int port,
                                   std::string bindAddress, ListenerLimits limits)
    : impl_(std::make_shared<Impl>(io, std::move(programDir), port, std::move(bindAddress), limits)) {}

TUpdateNowObject::~TUpdateNowObject() {
  // The callbacks capture the owner and are cleared before Stop. Impl may live on in pending
  // handlers, which then find running false.
  impl_->onLog = nullptr;
  impl_->onReplySent = nullptr;
  impl_->Stop();
}

void TUpdateNowObject::Start() {
  // The forwarders read the owner's members at call time, so onLog and onReplySent may be set or
  // changed after Start.
  impl_->onLog = [this](const std::string& text, bool eventLog) {
    if (onLog) onLog(text, eventLog);
  };
  impl_->onReplySent = [this](bool ok) {
    if (onReplySent) onReplySent(ok);
  };
  impl_->Start();
}

void TUpdateNowObject::Stop() { impl_->Stop(); }
bool TUpdateNowObject::Listening() const { return impl_->running; }

int TUpdateNowObject::Port() const {
  std::error_code ec;
  const auto endpoint = impl_->acceptor.local_endpoint(ec);
  // With port 0 the acceptor reports the port the system chose; before Start, or after Stop, the
  // configured port comes back.
  return ec ? impl_->port : endpoint.port();
}

bool TUpdateNowObject::WriteUrgentUpdate() { return impl_->WriteUrgentUpdate(); }

}  // namespace qor::listener
