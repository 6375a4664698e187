// The FTP session over one libcurl easy handle. curl keeps the control connection open
// between calls, so one login serves the whole run. The current directory lives here, on the
// client side: every command names its file by absolute path (FTP_FILEMETHOD NOCWD and an
// URL path starting with "%2F"), so a reconnect that curl makes after a dropped connection
// needs no directory state on the server.
#include "common/ftp_session.h"

#include <curl/curl.h>
#include "platform/native_names.h"  // after curl, which includes <windows.h> there

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>

#include "common/safe_paths.h"
#include "common/text.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"

namespace qor {
namespace {

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Text that ends up in a command line must not carry a line break of its own.
void CheckCommandText(const std::string& text, const char* what) {
  if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    throw FtpError(std::string(what) + " holds a line break: refused");
}

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (path.back() != '/') path.push_back('/');
  return path;
}

std::string WithoutTrailingSlash(std::string name) {
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

// Percent-encodes a path for an URL, keeping the "/" separators.
std::string EncodePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Calls in a row that may find curl waiting on nothing before it is polled for.
constexpr int kIdleCalls = 3;

// Send buffer of an upload's data connection. The kernel's own grows to megabytes, and an
// upload counted as written to the socket would then run seconds ahead of the server on a
// slow line; this much still fills a gigabit LAN at a millisecond's round trip.
constexpr int kUploadSendBuffer = 128 * 1024;

struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  void Add(const std::string& s) { list = curl_slist_append(list, s.c_str()); }
};

}  // namespace

struct FtpSession::Impl {
  FtpSession* owner = nullptr;
  CURL* curl = nullptr;
  CURLM* multi = nullptr;
  FtpOptions opt;
  bool connected = false;
  std::string cwd = "/";
  std::string baseUrl;
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string lastReply;
  // While connecting: when the attempt began (0 otherwise). A connection not made within
  // connectTimeoutSec, or made but not greeted within greetingTimeoutSec, is a dead server.
  long long connectingSince = 0;

  // State of the running operation, reached from the curl callbacks.
  platform::FileWriter* download = nullptr;
  platform::FileReader* upload = nullptr;
  std::string* text = nullptr;
  std::uint64_t bytes = 0;
  std::uint64_t uploadSize = 0;
  std::string head;  // the first bytes of a download: whether it is a program
  std::exception_ptr callbackError;
  std::string debugPartial[2];  // unfinished trace lines: received, sent

  void Setup();
  bool UsePassive() const;
  bool SilentTooLong();
  bool RefusedByPeer() const;
  void Prepare();
  CURLcode Perform(const std::string& urlPath);
  [[noreturn]] void Fail(CURLcode code, const std::string& operation);
  void RunQuote(const std::vector<std::string>& commands, const std::string& operation);
  std::string UrlOf(const std::string& absolutePath) const {
    return baseUrl + "/%2F" + EncodePath(absolutePath.substr(1));
  }

  static size_t WriteFile(char* data, size_t size, size_t n, void* self);
  static size_t WriteText(char* data, size_t size, size_t n, void* self);
  static size_t ReadFile(char* data, size_t size, size_t n, void* self);
  static int UploadProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent);
  static int SocketOptions(void* self, curl_socket_t socket, curlsocktype purpose);
  static size_t Header(char* data, size_t size, size_t n, void* self);
  static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* self);
  void Work(std::size_t n);
  std::string localAddress;
  void EmitTrace(const std::string& kind, std::string line);
};

void FtpSession::Impl::Setup() {
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_USERNAME, opt.user.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, opt.password.c_str());
  // curl's connect phase ends with the login; the connection's and the greeting's own bounds
  // are Perform's.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(opt.connectTimeoutSec + opt.greetingTimeoutSec + opt.loginTimeoutSec));
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(opt.responseTimeoutSec));
  curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, 1000L * opt.responseTimeoutSec);
  // A transfer slower than lowSpeedLimit for lowSpeedTimeSec has a dead (or trickling) server.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max(1, opt.lowSpeedLimit)));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(opt.lowSpeedTimeSec));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  // Several emulated workstations on one host are told apart by the address they come from.
  const std::string source = platform::MachineSourceAddress();
  if (!source.empty()) curl_easy_setopt(curl, CURLOPT_INTERFACE, ("host!" + source).c_str());
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(opt.bufferSize));
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(opt.bufferSize));
  curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
  curl_easy_setopt(curl, CURLOPT_FTPPORT, UsePassive() ? nullptr : "-");
  if (opt.tls) {
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    // TLS 1.2 at most: under TLS 1.3 the server sends its session tickets after the data
    // connection's handshake, libcurl 7.88 never reads them on an upload, and closing a socket
    // with unread bytes resets it; the server then loses the tail it had not read yet and may
    // still answer 226 (a 300,000-byte upload kept 114,688 bytes on loopback, 5 in 80 runs;
    // none in 80 with this cap). The listing check of the upload catches what remains.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, opt.verifyPeer ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, opt.verifyPeer ? 2L : 0L);
    if (!opt.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, opt.caFile.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Impl::Header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Impl::Debug);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
}

// libcurl before 8.0 cannot accept a TLS data connection in active mode (it fails on the
// accepted socket); with TLS such a library works in passive mode instead.
bool FtpSession::Impl::UsePassive() const {
  if (opt.passive) return true;
  return opt.tls && curl_version_info(CURLVERSION_NOW)->version_num < 0x080000;
}

// Clears what one operation sets, so the next starts from the session's settings.
void FtpSession::Impl::Prepare() {
  // Verbose mode costs a formatted text and a callback per event, one per chunk of a
  // transfer: only a trace needs it. Every reply line reaches the header callback without it.
  curl_easy_setopt(curl, CURLOPT_VERBOSE, owner->onDebugLine ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
  curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::WriteText);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Impl::ReadFile);
  curl_easy_setopt(curl, CURLOPT_READDATA, this);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &Impl::SocketOptions);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, this);
  download = nullptr;
  upload = nullptr;
  text = nullptr;
  bytes = 0;
  head.clear();
  callbackError = nullptr;
  errbuf[0] = '\0';
  lastReply.clear();
}

// True when libcurl waits on no socket at all: it has moved to a state it only leaves on the
// next call.
bool WaitsOnNothing(CURLM* multi) {
  fd_set read, write, error;
  FD_ZERO(&read);
  FD_ZERO(&write);
  FD_ZERO(&error);
  int maxFd = -1;
  return curl_multi_fdset(multi, &read, &write, &error, &maxFd) == CURLM_OK && maxFd < 0;
}

// While connecting, before the greeting: true (with the reason in errbuf) when the TCP
// connection was not made within its bound, or was made and the greeting is overdue. curl
// records the moment its connection was made (0 before), also in the middle of a transfer.
bool FtpSession::Impl::SilentTooLong() {
  const long long now = platform::TickCountMs();
  curl_off_t connectedUs = 0;
  curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectedUs);
  if (connectedUs <= 0) {
    if (now - connectingSince <= 1000LL * opt.connectTimeoutSec) return false;
    std::snprintf(errbuf, sizeof errbuf, "no connection within %d s", opt.connectTimeoutSec);
    return true;
  }
  const long long connectedAt = connectingSince + static_cast<long long>(connectedUs / 1000);
  if (now - connectedAt <= 1000LL * opt.greetingTimeoutSec) return false;
  std::snprintf(errbuf, sizeof errbuf, "no greeting within %d s", opt.greetingTimeoutSec);
  return true;
}

// Runs the transfer through the session's multi handle (its connection cache keeps the
// control connection). libcurl 7.88 starts the data connection after a passive reply only on
// the next call, with no socket and no timer to wait on: a poll would sit out its whole
// time-out (1 s by default; still a millisecond a file here, a second over 2000 files). So
// the call is repeated at once while curl waits on nothing (a few times: a real timer
// without a socket is then polled for), and the poll's time-out stays short, growing only
// while nothing happens.
CURLcode FtpSession::Impl::Perform(const std::string& url) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  CURLcode result = CURLE_OK;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  int running = 1;
  int waitMs = 1;
  int idleCalls = 0;
  while (running) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (!running) break;
    // No reply line yet (lastReply empty) is no greeting.
    if (connectingSince > 0 && lastReply.empty() && SilentTooLong()) {
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    if (WaitsOnNothing(multi) && ++idleCalls <= kIdleCalls) continue;
    idleCalls = 0;
    int events = 0;
    if (curl_multi_poll(multi, nullptr, 0, waitMs, &events) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    waitMs = events ? 1 : std::min(waitMs * 2, 64);
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) result = msg->data.result;
  curl_multi_remove_handle(multi, curl);
  for (auto& partial : debugPartial) partial.clear();
  return result;
}

// The last connect was answered with a reset: the host is there, nothing listens on the port
// (or its queue is full and the system says so, as Windows does).
bool FtpSession::Impl::RefusedByPeer() const {
  long osError = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
#ifdef _WIN32
  return osError == WSAECONNREFUSED;
#else
  return osError == ECONNREFUSED;
#endif
}

void FtpSession::Impl::Fail(CURLcode code, const std::string& operation) {
  if (callbackError) std::rethrow_exception(callbackError);
  const std::string detail = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(code);
  std::string message;
  FtpError::Cause kind = FtpError::Cause::Other;
  // A busy server says so with 421 and closes the connection (curl calls that a time-out).
  if (lastReply.rfind("421", 0) == 0) throw FtpError(operation + ": The FTP server is busy (" + lastReply + ")", FtpError::Cause::Busy);
  // 530 is "not logged in", whatever libcurl made of it.
  if (lastReply.rfind("530", 0) == 0 || lastReply.rfind("430", 0) == 0) kind = FtpError::Cause::Login;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      message = "Timed out: the FTP server stopped answering (" + detail + ")";
      kind = FtpError::Cause::TimedOut;
      break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
      message = "Connection to the FTP server lost (" + detail + ")";
      kind = FtpError::Cause::Lost;
      break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
      message = "Cannot connect to " + opt.host + ":" + std::to_string(opt.port) + " (" + detail + ")";
      kind = code == CURLE_COULDNT_RESOLVE_HOST ? FtpError::Cause::UnknownHost
             : RefusedByPeer()                  ? FtpError::Cause::NotListening
                                                : FtpError::Cause::Unreachable;
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      message = "FTP server certificate not trusted (" + detail + ")";
      kind = FtpError::Cause::Certificate;
      break;
    case CURLE_LOGIN_DENIED:
      message = "The FTP server refused the login (" + (lastReply.empty() ? detail : lastReply) + ")";
      kind = FtpError::Cause::Login;
      break;
    case CURLE_QUOTE_ERROR:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_UPLOAD_FAILED:
    case CURLE_FTP_COULDNT_RETR_FILE:
      message = lastReply.empty() ? detail : lastReply;
      if (kind != FtpError::Cause::Login) kind = FtpError::Cause::Refused;
      break;
    default:
      message = detail;
      if (!lastReply.empty() && lastReply[0] >= '4') message += " (" + lastReply + ")";
      break;
  }
  throw FtpError(operation + ": " + message, kind);
}

// Runs commands on the control connection (CWD, DELE, MKD, RNFR+RNTO with absolute paths);
// the reply to the last one decides (a refused RNFR makes its RNTO fail too).
void FtpSession::Impl::RunQuote(const std::vector<std::string>& commands, const std::string& operation) {
  if (!connected) throw FtpError(operation + ": not connected");
  Prepare();
  // "*": curl would drop the connection after a refused command; the command's own reply,
  // the last of this exchange, tells success from failure instead.
  SList quote;
  for (const std::string& command : commands) quote.Add("*" + command);
  curl_easy_setopt(curl, CURLOPT_QUOTE, quote.list);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  const CURLcode rc = Perform(baseUrl + "/");
  curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
  if (rc != CURLE_OK) Fail(rc, operation);
  long reply = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
  if (reply < 200 || reply >= 400)
    throw FtpError(operation + ": " + (lastReply.empty() ? "no reply" : lastReply), FtpError::Cause::Refused);
}

void FtpSession::Impl::Work(std::size_t n) {
  bytes += n;
  if (owner->onWork) owner->onWork(bytes);
}

size_t FtpSession::Impl::WriteFile(char* data, size_t size, size_t n, void* self) {
  auto* impl = static_cast<Impl*>(self);
  const size_t total = size * n;
  try {
    if (!impl->download || !impl->download->Write(data, total)) return 0;
    if (impl->head.size() < 4) impl->head.append(data, std::min<size_t>(total, 4 - impl->head.size()));
    if (impl->owner->onData) impl->owner->onData(data, total);
    impl->Work(total);
  } catch (...) {
    impl->callbackError = std::current_exception();
    return 0;
  }
  return total;
}

size_t FtpSession::Impl::WriteText(char* data, size_t size, size_t n, void* self) {
  auto* impl = static_cast<Impl*>(self);
  if (impl->text) impl->text->append(data, size * n);
  return size * n;
}

size_t FtpSession::Impl::ReadFile(char* data, size_t size, size_t n, void* self) {
  auto* impl = static_cast<Impl*>(self);
  if (!impl->upload) return 0;
  const auto read = impl->upload->Read(data, size * n);
  if (!read) return CURL_READFUNC_ABORT;
  return *read;
}

// An upload counts the bytes written to the data connection (what its small send buffer let
// through towards the server), not what was handed to curl's buffer. The last byte counts
// only once the server confirmed the file (Put).
int FtpSession::Impl::UploadProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto* impl = static_cast<Impl*>(self);
  if (!impl->upload || sent <= 0) return 0;
  const std::uint64_t shown = std::min<std::uint64_t>(static_cast<std::uint64_t>(sent),
                                                      impl->uploadSize > 0 ? impl->uploadSize - 1 : 0);
  if (shown <= impl->bytes) return 0;
  try {
    impl->Work(static_cast<std::size_t>(shown - impl->bytes));
  } catch (...) {
    impl->callbackError = std::current_exception();
    return 1;
  }
  return 0;
}

int FtpSession::Impl::SocketOptions(void* self, curl_socket_t socket, curlsocktype) {
  // Only an upload's data connection; a refusal leaves the count a little further ahead.
  if (static_cast<Impl*>(self)->upload) platform::LimitSocketSendBuffer(static_cast<long long>(socket), kUploadSendBuffer);
  return CURL_SOCKOPT_OK;
}

// curl hands every server reply line of an FTP exchange to the header callback.
size_t FtpSession::Impl::Header(char* data, size_t size, size_t n, void* self) {
  auto* impl = static_cast<Impl*>(self);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) impl->lastReply = line;
  return size * n;
}

void FtpSession::Impl::EmitTrace(const std::string& kind, std::string line) {
  line = MaskPassword(line);  // never the password
  try {
    owner->onDebugLine(platform::FormatDateTime(platform::Now()) + " " + kind + ": " + line);
  } catch (...) {
    // A trace handler's failure never breaks the transfer it watches.
  }
}

int FtpSession::Impl::Debug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  auto* impl = static_cast<Impl*>(self);
  if (type == CURLINFO_HEADER_IN) {  // (in verbose mode) the same lines the header callback sees
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) impl->lastReply = line;
  }
  if (!impl->owner->onDebugLine) return 0;
  const char* kind = nullptr;
  int slot = 0;
  switch (type) {
    case CURLINFO_TEXT: kind = "Stat"; slot = -1; break;
    case CURLINFO_HEADER_IN: kind = "Recv"; slot = 0; break;
    case CURLINFO_HEADER_OUT: kind = "Sent"; slot = 1; break;
    default: return 0;  // payload and TLS records stay out of the trace
  }
  std::string chunk(data, size);
  if (slot < 0) {
    while (!chunk.empty() && (chunk.back() == '\n' || chunk.back() == '\r')) chunk.pop_back();
    if (!chunk.empty()) impl->EmitTrace(kind, chunk);
    return 0;
  }
  std::string& partial = impl->debugPartial[slot];
  partial += chunk;
  std::size_t eol;
  while ((eol = partial.find('\n')) != std::string::npos) {
    std::string line = partial.substr(0, eol);
    partial.erase(0, eol + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    impl->EmitTrace(kind, line);
  }
  return 0;
}

// ---------------------------------------------------------------- FtpSession

FtpSession::FtpSession() : impl_(std::make_unique<Impl>()) {
  GlobalInitOnce();
  impl_->owner = this;
  impl_->curl = curl_easy_init();
  impl_->multi = curl_multi_init();
}

FtpSession::~FtpSession() {
  Disconnect();
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
  if (impl_->curl) curl_easy_cleanup(impl_->curl);
}

void FtpSession::Connect(const FtpOptions& options) {
  Disconnect();
  if (!impl_->curl || !impl_->multi) throw FtpError("Connect: cannot create an FTP handle");
  CheckCommandText(options.user, "User name");
  CheckCommandText(options.password, "Password");
  impl_->opt = options;
  CheckCommandText(options.host, "Host");
  const bool ipv6 = options.host.find(':') != std::string::npos && options.host.front() != '[';
  impl_->baseUrl = "ftp://" + (ipv6 ? "[" + options.host + "]" : options.host) + ":" +
                   std::to_string(options.port);
  impl_->cwd = "/";
  impl_->Setup();
  impl_->Prepare();
  if (options.passive != impl_->UsePassive() && onDebugLine)
    impl_->EmitTrace("Stat", std::string("active mode over TLS needs libcurl 8; passive mode used with ") +
                                 curl_version_info(CURLVERSION_NOW)->version);
  curl_easy_setopt(impl_->curl, CURLOPT_NOBODY, 1L);
  // Once per session: the greeting and the login replies also through the debug callback,
  // so a 421 or a refused login is seen whatever a library passes to the header callback.
  curl_easy_setopt(impl_->curl, CURLOPT_VERBOSE, 1L);
  impl_->connectingSince = platform::TickCountMs();
  const CURLcode rc = impl_->Perform(impl_->baseUrl + "/");
  impl_->connectingSince = 0;
  if (rc != CURLE_OK) impl_->Fail(rc, "Connect");
  impl_->connected = true;
  // The control connection is the one just made: its local end is the interface that
  // reaches the server.
  char* local = nullptr;
  impl_->localAddress.clear();
  if (curl_easy_getinfo(impl_->curl, CURLINFO_LOCAL_IP, &local) == CURLE_OK && local) impl_->localAddress = local;
}

const std::string& FtpSession::LocalAddress() const { return impl_->localAddress; }

bool FtpSession::Connected() const { return impl_->connected; }

void FtpSession::Disconnect() {
  impl_->connected = false;
  // Closing the multi handle's connections sends QUIT (also for a connection left over from a
  // failed Connect); fresh handles take their place.
  if (impl_->multi) curl_multi_cleanup(impl_->multi);
  impl_->multi = curl_multi_init();
  if (impl_->curl) curl_easy_cleanup(impl_->curl);
  impl_->curl = curl_easy_init();
}

void FtpSession::ChangeDir(const std::string& absolutePath) {
  CheckCommandText(absolutePath, "Directory");
  const std::string path = WithTrailingSlash(absolutePath);
  impl_->RunQuote({"CWD " + path}, "ChangeDir " + path);
  impl_->cwd = path;
}

void FtpSession::ChangeDirRelative(const std::string& name) {
  const std::string level = WithoutTrailingSlash(name);
  if (level.empty()) throw FtpError("ChangeDir: empty directory name");
  ChangeDir(impl_->cwd + level + "/");
}

const std::string& FtpSession::CurrentDir() const { return impl_->cwd; }

std::vector<std::string> FtpSession::List() {
  if (!impl_->connected) throw FtpError("List: not connected");
  impl_->Prepare();
  std::string listing;
  impl_->text = &listing;
  const CURLcode rc = impl_->Perform(impl_->UrlOf(impl_->cwd));
  impl_->text = nullptr;
  if (rc != CURLE_OK) impl_->Fail(rc, "List " + impl_->cwd);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

void FtpSession::Get(const std::string& remoteName, const std::string& localPath,
                     std::optional<std::uint64_t> expectedSize) {
  const std::string operation = "Get " + remoteName;
  // The name came from the server: it must stay a name of the current directory.
  if (!IsSafeFileName(remoteName)) throw FtpError(operation + ": unsafe file name refused");
  CheckCommandText(remoteName, "File name");
  if (!impl_->connected) throw FtpError(operation + ": not connected");
  platform::FileWriter out;
  if (!out.Open(localPath, platform::FileWriter::Mode::CreateNew)) {  // never overwrite
    if (platform::GetFileAttributes(localPath) != platform::kInvalidAttributes)
      throw FtpError(operation + ": destination file \"" + localPath + "\" already exists");
    throw FtpError(operation + ": cannot create \"" + localPath + "\"");
  }
  if (expectedSize && !out.Reserve(*expectedSize)) {
    out.Close();
    platform::DeleteFile(localPath);
    throw FtpError(operation + ": not enough disk space for " + std::to_string(*expectedSize) + " bytes in \"" +
                   localPath + "\"");
  }
  // A download is kept: its bytes head for the disk while the rest arrives.
  out.WriteBackEarly();

  impl_->Prepare();
  impl_->download = &out;
  curl_easy_setopt(impl_->curl, CURLOPT_WRITEFUNCTION, &Impl::WriteFile);
  // A known size spares the SIZE round-trip; the byte count is then checked here.
  curl_easy_setopt(impl_->curl, CURLOPT_IGNORE_CONTENT_LENGTH, expectedSize ? 1L : 0L);
  if (onTransferStart) onTransferStart();
  const CURLcode rc = impl_->Perform(impl_->UrlOf(impl_->cwd + remoteName));
  impl_->download = nullptr;
  const bool closed = out.Close();
  const bool cut = rc == CURLE_OK && expectedSize && impl_->bytes != *expectedSize;
  const bool ok = rc == CURLE_OK && closed && !cut;
  // Never leave a partial file that a later step could take for the whole one.
  if (!ok) platform::DeleteFile(localPath);
  if (onTransferEnd) onTransferEnd();
  if (cut)
    throw FtpError(operation + ": Connection to the FTP server lost (" + std::to_string(impl_->bytes) + " of " +
                   std::to_string(*expectedSize) + " bytes received)");
  if (!ok) {
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && !impl_->callbackError))
      throw FtpError(operation + ": cannot write \"" + localPath + "\"");
    impl_->Fail(rc, operation);
  }
  if (platform::LooksLikeProgram(impl_->head)) platform::MarkExecutableIfProgram(localPath);
}

void FtpSession::Put(const std::string& localPath, const std::string& remoteName) {
  const std::string operation = "Put " + remoteName;
  CheckCommandText(remoteName, "File name");
  if (remoteName.empty() || remoteName.find('/') != std::string::npos)
    throw FtpError(operation + ": invalid file name");
  if (!impl_->connected) throw FtpError(operation + ": not connected");
  platform::FileReader in;
  if (!in.Open(localPath)) throw FtpError(operation + ": cannot open \"" + localPath + "\"");
  const auto size = in.Size();

  impl_->Prepare();
  impl_->upload = &in;
  impl_->uploadSize = *size;
  curl_easy_setopt(impl_->curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(impl_->curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*size));
  curl_easy_setopt(impl_->curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(impl_->curl, CURLOPT_XFERINFOFUNCTION, &Impl::UploadProgress);
  curl_easy_setopt(impl_->curl, CURLOPT_XFERINFODATA, impl_.get());
  if (onTransferStart) onTransferStart();
  const CURLcode rc = impl_->Perform(impl_->UrlOf(impl_->cwd + remoteName));
  impl_->upload = nullptr;
  // The server's 226 is in: the file is whole there.
  if (rc == CURLE_OK && impl_->bytes < *size && onWork) impl_->Work(static_cast<std::size_t>(*size - impl_->bytes));
  if (onTransferEnd) onTransferEnd();
  if (rc != CURLE_OK) impl_->Fail(rc, operation);
}

void FtpSession::Delete(const std::string& remoteName) {
  CheckCommandText(remoteName, "File name");
  if (remoteName.empty()) throw FtpError("Delete: empty file name");
  impl_->RunQuote({"DELE " + impl_->cwd + remoteName}, "Delete " + remoteName);
}

void FtpSession::Rename(const std::string& fromName, const std::string& toName) {
  const std::string operation = "Rename " + fromName + " to " + toName;
  for (const std::string* name : {&fromName, &toName}) {
    CheckCommandText(*name, "File name");
    if (name->empty() || name->find('/') != std::string::npos) throw FtpError(operation + ": invalid file name");
  }
  impl_->RunQuote({"RNFR " + impl_->cwd + fromName, "RNTO " + impl_->cwd + toName}, operation);
}

void FtpSession::MakeDir(const std::string& name) {
  CheckCommandText(name, "Directory name");
  const std::string level = WithoutTrailingSlash(name);
  if (level.empty()) throw FtpError("MakeDir: empty directory name");
  impl_->RunQuote({"MKD " + impl_->cwd + level}, "MakeDir " + level);
}

void FtpSession::RemoveDir(const std::string& name) {
  CheckCommandText(name, "Directory name");
  const std::string level = WithoutTrailingSlash(name);
  if (level.empty()) throw FtpError("RemoveDir: empty directory name");
  impl_->RunQuote({"RMD " + impl_->cwd + level}, "RemoveDir " + level);
}

}  // namespace qor
