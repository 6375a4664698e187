// The sender on Asio, one thread. A pass takes a snapshot of the list: each address keeps
// its position in it as its request number for the whole pass, and the answered ones leave
// the list when the pass ends, so the numbers are those of serving from the end backwards.
#include "console/core/urgent_sender.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <list>
#include <optional>

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "console/core/ip_list.h"
#include "platform/file_stream.h"
#include "platform/system.h"

namespace qor::console {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Idle, and any value not listed, gives an empty text.
std::string UrgentStatusText(UrgentStatus kind, const std::string& address) {
  switch (kind) {
    case UrgentStatus::Sending: return "Sending request to - " + address;
    case UrgentStatus::Waiting: return "Wait for answer from - " + address;
    case UrgentStatus::Timeout: return "Timeout to " + address + " proccess continue";
    case UrgentStatus::NextAttempt: return "Wait for next attempt...";
    case UrgentStatus::Idle: break;
  }
  return "";
}

std::string FormatCountdown(long long ms) {
  // Rounds up to whole seconds, so 1500 ms shows "00:00:02", 3661000 ms shows "01:01:01", and zero
  // or less shows "00:00:00"; hours are not wrapped at 24.
  long long s = ms <= 0 ? 0 : (ms + 999) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

void WriteUrgentLog(const std::string& path, const std::string& message) {
  platform::FileWriter log;
  // When the log cannot be opened the entry is dropped without notice.
  if (!log.Open(path, platform::FileWriter::Mode::Append)) return;
  log.Write(platform::FormatDateTime(platform::Now()) + " ---\r\n" + message + "\r\n\r\n");
  log.Close();
}

namespace {

// Reading an answer stops once this many bytes have arrived.
constexpr std::size_t kMaxAnswer = 256;
// The answer connection is closed if the listener has not finished sending within this time.
constexpr auto kAnswerReadTime = std::chrono::seconds(5);

// The log entry for an answer that matches no outstanding request, or that arrives between passes.
std::string LateEntry(const std::string& remote, const std::string& text) {
  return "Data receive after TIMEOUT from client pc or unknown command.\r\n Remote IP: " + remote +
         "; Receive data: " + (text.empty() ? "empty" : text);
}

}  // namespace

// Every asynchronous handler captures shared_from_this, so this state stays alive while any wait,
// connect, write or read is pending.
struct TUrgentUpdate::Impl : std::enable_shared_from_this<Impl> {
  // Position is the address's index in the pass snapshot and the number sent with the request.
  struct Request {
    explicit Request(asio::io_context& io) : socket(io), deadline(io) {}
    int position = 0;
    std::string address;                   // as listed
    std::optional<asio::ip::address> ip;   // parsed; none for an invalid address
    tcp::socket socket;
    asio::steady_timer deadline;
    bool finished = false;
  };
  // One incoming connection from a listener, held until its text has been read.
  struct Answer {
    explicit Answer(asio::io_context& io) : socket(io), timer(io) {}
    tcp::socket socket;
    asio::steady_timer timer;
    std::array<char, kMaxAnswer> buffer{};
    std::string text;
    std::string remote;
  };

  Impl(UrgentSettings s, std::vector<std::string> addresses)
      : settings(std::move(s)), failed(std::move(addresses)), acceptor(io), wait(io), endTimer(io) {
    // With parallel below 1, Launch would start nothing and the pass would end at once.
    if (settings.parallel < 1) settings.parallel = 1;
  }

  UrgentSettings settings;
  // Starts as the whole list; after each pass only the addresses that did not answer remain.
  std::vector<std::string> failed;
  std::vector<std::string> passed;
  Error lastError{ErrorKind::Other, ""};
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::steady_timer wait;      // between passes
  asio::steady_timer endTimer;  // end of the run
  // Set only when a bind address is given; requests then leave from that address.
  std::optional<asio::ip::address> bind;
  TUrgentUpdate* owner = nullptr;

  int passCount = 0;
  bool inPass = false;
  bool terminated = false;
  bool finished = false;
  std::vector<std::string> snapshot;   // the pass's list
  std::vector<bool> answered;          // by position
  int next = -1;                       // next position to serve
  int served = 0;
  std::list<std::shared_ptr<Request>> outstanding;

  // Events.
  void Status(UrgentStatus kind, const std::string& address, int position) {
    if (owner->onStatus) owner->onStatus(kind, address, position);
  }
  void Log(const std::string& entry) {
    WriteUrgentLog(settings.logPath, entry);
    if (owner->onLog) owner->onLog(entry);
  }

  bool Open() {
    std::error_code ec;
    // Without a bind address the answers are awaited on every IPv4 address.
    asio::ip::address address = asio::ip::address_v4::any();
    if (!settings.bindAddress.empty()) {
      address = asio::ip::make_address(settings.bindAddress, ec);
      if (ec) {
        lastError = Error(ErrorKind::Usage, "Invalid own address \"" + settings.bindAddress + "\" (--bind).");
        return false;
      }
      bind = address;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(settings.port));
    acceptor.open(endpoint.protocol(), ec);
    // reuse_address lets a new run bind the port while connections of an earlier run linger.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      lastError = Error(ErrorKind::Configuration, "Cannot listen for the answers on " + address.to_string() + ":" +
                                                      std::to_string(settings.port) + " - " + ec.message() +
                                                      " (another program uses the port? see CfgUpdateNPort, --bind)");
      // The acceptor is closed so a failed open leaves no half-opened socket.
      std::error_code ignored;
      acceptor.close(ignored);
      return false;
    }
    return true;
  }

  // The listener is opened and accepting before the first request, so an early answer is not lost;
  // io.run returns only after Finish stops the context. True only when every address answered.
  bool Execute() {
    if (!Open()) return false;
    Accept();
    if (!settings.endless) {
      // A cancel by Finish arrives as an error and is ignored; only the expiry terminates.
      endTimer.expires_after(std::chrono::milliseconds(settings.endAfterMs));
      auto self = shared_from_this();
      endTimer.async_wait([self](const std::error_code& ec) {
        if (!ec) self->Terminate();
      });
    }
    StartPass();
    io.run();
    return failed.empty();
  }

  void Terminate() {
    if (finished) return;
    terminated = true;
    // Inside a pass the outstanding requests are dropped and EndPass still removes the addresses
    // answered so far; between passes the countdown is cancelled.
    if (inPass) {
      for (auto& r : outstanding) Close(*r);
      outstanding.clear();
      EndPass();
    } else {
      std::error_code ec;
      wait.cancel();
      Finish();
    }
  }

  void Finish() {
    // Repeated calls do nothing; io.stop makes io.run return with pending handlers left unrun.
    if (finished) return;
    finished = true;
    std::error_code ec;
    acceptor.close(ec);
    wait.cancel();
    endTimer.cancel();
    for (auto& r : outstanding) Close(*r);
    outstanding.clear();
    Status(UrgentStatus::Idle, "", -1);
    io.stop();
  }

  void Done() {
    if (owner->onDone) owner->onDone();
    Finish();
  }

  // --- passes -------------------------------------------------------------------------

  void StartPass() {
    // A stop during the countdown ends the run here instead of starting another pass.
    if (terminated) return Finish();
    if (owner->onPass) owner->onPass(passCount, static_cast<int>(failed.size()));
    // onPass is reported even when nothing is left, and the run then ends without a pass.
    if (failed.empty()) return Done();
    inPass = true;
    snapshot = failed;
    answered.assign(snapshot.size(), false);
    // Serving runs from the last position down: a list of 3 is sent as 2, 1, 0.
    next = static_cast<int>(snapshot.size()) - 1;
    served = 0;
    if (owner->onProgress) owner->onProgress(0, static_cast<int>(snapshot.size()));
    Launch();
  }

  void Launch() {
    // At most parallel requests run at once; each Complete calls Launch again to refill the free
    // slot.
    while (!terminated && next >= 0 && static_cast<int>(outstanding.size()) < settings.parallel)
      StartRequest(next--);
    // The pass ends once nothing is outstanding and every position has been started, or on
    // terminate.
    if (outstanding.empty() && (next < 0 || terminated)) EndPass();
  }

  void EndPass() {
    if (!inPass) return;
    inPass = false;
    std::vector<std::string> left;
    // Unanswered addresses, whether timed out or failed, keep their order for the next pass.
    for (std::size_t i = 0; i < snapshot.size(); ++i)
      if (!answered[i]) left.push_back(snapshot[i]);
    failed = std::move(left);
    if (failed.empty()) return Done();
    if (terminated) return Finish();
    Status(UrgentStatus::NextAttempt, "", -1);
    // The interval counts from the end of the pass, not from its start.
    WaitForNextPass(Clock::now() + std::chrono::milliseconds(settings.intervalMs));
  }

  void WaitForNextPass(Clock::time_point due) {
    const auto now = Clock::now();
    const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
    if (owner->onCountdown) owner->onCountdown(left > 0 ? left : 0);
    if (left <= 0) {
      // passCount grows once per completed countdown, so it counts the passes after the first.
      ++passCount;
      return StartPass();
    }
    // One tick per second of the countdown, and the last tick on the due time.
    const long long step = left % 1000 == 0 ? 1000 : left % 1000;
    wait.expires_after(std::chrono::milliseconds(step));
    auto self = shared_from_this();
    wait.async_wait([self, due](const std::error_code& ec) {
      // A cancel from Terminate or Finish ends the countdown without a further tick.
      if (ec || self->finished) return;
      self->WaitForNextPass(due);
    });
  }

  // --- one address ----------------------------------------------------------------------

  void StartRequest(int position) {
    auto r = std::make_shared<Request>(io);
    r->position = position;
    r->address = snapshot[static_cast<std::size_t>(position)];
    Status(UrgentStatus::Sending, r->address, position);
    ++served;
    // Progress counts requests started, not answers received.
    if (owner->onProgress) owner->onProgress(served, static_cast<int>(snapshot.size()));
    outstanding.push_back(r);
    // The deadline runs for every request whatever the connection does; it is what completes a
    // request that gets no OK answer.
    r->deadline.expires_after(std::chrono::milliseconds(settings.timeoutMs));
    auto self = shared_from_this();
    r->deadline.async_wait([self, r](const std::error_code& ec) {
      if (ec || r->finished) return;
      self->Status(UrgentStatus::Timeout, r->address, r->position);
      self->Complete(r);
    });
    Status(UrgentStatus::Waiting, r->address, position);
    const auto canonical = CanonicalIPAddress(r->address);
    std::error_code ec;
    if (canonical) r->ip = asio::ip::make_address(*canonical, ec);
    // An address that cannot be parsed is logged and still holds its slot until its deadline.
    if (!r->ip || ec) {
      CSError(*r);
      return;
    }
    const tcp::endpoint target(*r->ip, static_cast<unsigned short>(settings.port));
    r->socket.open(target.protocol(), ec);
    // Binding to the own address makes the request leave from it; port 0 lets the system pick the
    // local port.
    if (!ec && bind && !bind->is_unspecified()) r->socket.bind(tcp::endpoint(*bind, 0), ec);
    if (ec) {
      CSError(*r);
      return;
    }
    r->socket.async_connect(target, [self, r](const std::error_code& e) {
      if (r->finished) return;
      if (e) return self->CSError(*r);
      self->CSConnect(r);
    });
  }

  void CSConnect(const std::shared_ptr<Request>& r) {
    // Position 2 sends "2 URGENT-WRITE"; the shared string stays alive until the write completes.
    auto text = std::make_shared<std::string>(std::to_string(r->position) + " URGENT-WRITE");
    auto self = shared_from_this();
    // A successful write needs nothing more here: the answer comes back on a separate connection
    // to the acceptor.
    asio::async_write(r->socket, asio::buffer(*text), [self, r, text](const std::error_code& e, std::size_t) {
      if (e && !r->finished) self->CSError(*r);
    });
  }

  // A failed connection costs the address its time-out; it stays for the next pass.
  void CSError(Request& r) {
    Log("ERROR: client connecting to server\r\n Remote IP: " + r.address + "; Receive data: empty");
    std::error_code ignored;
    r.socket.close(ignored);
  }

  static void Close(Request& r) {
    // Marking the request finished first makes its pending handlers return without acting.
    r.finished = true;
    r.deadline.cancel();
    std::error_code ignored;
    r.socket.close(ignored);
  }

  void Complete(const std::shared_ptr<Request>& r) {
    if (r->finished) return;
    Close(*r);
    // Removing the request frees its slot before Launch refills it.
    outstanding.remove(r);
    if (inPass) Launch();
  }

  // --- answers ---------------------------------------------------------------------------

  void Accept() {
    auto self = shared_from_this();
    // The accept is re-armed after each connection; a cancel caused by closing the acceptor ends
    // the loop.
    acceptor.async_accept([self](const std::error_code& ec, tcp::socket socket) {
      if (self->finished) return;
      if (ec) {
        if (ec == asio::error::operation_aborted) return;
        self->Log("ERROR to client site\r\n Remote IP: ; Receive data: empty");
        return self->Accept();
      }
      self->ReadAnswer(std::move(socket));
      self->Accept();
    });
  }

  void ReadAnswer(tcp::socket socket) {
    auto a = std::make_shared<Answer>(io);
    a->socket = std::move(socket);
    std::error_code ec;
    const auto remote = a->socket.remote_endpoint(ec);
    a->remote = ec ? std::string() : remote.address().to_string();
    // When the timer expires it closes the socket, which ends the pending read with an error.
    a->timer.expires_after(kAnswerReadTime);
    a->timer.async_wait([a](const std::error_code& e) {
      if (e) return;
      std::error_code ignored;
      a->socket.close(ignored);
    });
    ReadMore(a);
  }

  // The listener sends its answer and closes: the answer is everything up to the end.
  void ReadMore(const std::shared_ptr<Answer>& a) {
    auto self = shared_from_this();
    a->socket.async_read_some(asio::buffer(a->buffer), [self, a](const std::error_code& ec, std::size_t n) {
      if (!ec) {
        a->text.append(a->buffer.data(), n);
        // Reading goes on until an error, end of stream or kMaxAnswer bytes in total.
        if (a->text.size() < kMaxAnswer) return self->ReadMore(a);
      }
      a->timer.cancel();
      std::error_code ignored;
      a->socket.close(ignored);
      if (self->finished) return;
      // An error with no data is logged here; text received before an error is still matched as an
      // answer.
      if (ec && ec != asio::error::eof && a->text.empty()) {
        self->Log("ERROR to client site\r\n Remote IP: " + a->remote + "; Receive data: empty");
        return;
      }
      self->SSClientRead(a->remote, a->text);
    });
  }

  void SSClientRead(const std::string& remote, const std::string& text) {
    // An answer outside a pass cannot belong to a request and is logged as late.
    if (!inPass) return Log(LateEntry(remote, text));
    std::error_code ec;
    const auto from = asio::ip::make_address(remote, ec);
    for (auto& r : outstanding) {
      // A request matches only when the sender's IP equals the request's and the text carries its
      // position.
      if (r->finished || !r->ip || ec || *r->ip != from) continue;
      const std::string number = std::to_string(r->position);
      if (text == number + " URGENT-OK") {
        answered[static_cast<std::size_t>(r->position)] = true;
        passed.push_back(r->address);
        if (owner->onPassed) owner->onPassed(r->address);
        // Complete removes r from outstanding, so a copy of the pointer is kept while r still
        // refers to the list element.
        auto keep = r;
        Complete(keep);
        return;
      }
      // The address stays unanswered until its deadline; after the break the text is also logged
      // as a late entry.
      if (text == number + " URGENT-FAIL") {
        Log("URGENT-CLIENT-ERROR;" + remote + "; Urgent update write failed.");
        break;
      }
    }
    Log(LateEntry(remote, text));
  }
};

TUrgentUpdate::TUrgentUpdate(UrgentSettings settings, std::vector<std::string> addresses)
    : impl_(std::make_shared<Impl>(std::move(settings), std::move(addresses))) {
  // The back pointer lets Impl call the owner's event handlers.
  impl_->owner = this;
}

TUrgentUpdate::~TUrgentUpdate() = default;

bool TUrgentUpdate::Execute() { return impl_->Execute(); }

void TUrgentUpdate::Stop() {
  auto impl = impl_;
  // Posting runs Terminate on the thread that runs io, so Stop can be called from another thread;
  // the copied pointer keeps the state alive for the handler.
  asio::post(impl->io, [impl]() { impl->Terminate(); });
}

// These hold the outcome of the run once Execute has returned.
const std::vector<std::string>& TUrgentUpdate::Failed() const { return impl_->failed; }
const std::vector<std::string>& TUrgentUpdate::Passed() const { return impl_->passed; }
int TUrgentUpdate::PassCount() const { return impl_->passCount; }
const Error& TUrgentUpdate::LastError() const { return impl_->lastError; }

}  // namespace qor::console
