/*
 * Sends one plain-text mail over SMTP with libcurl. SendLogMail turns the logger settings into an
 * SmtpTarget. SendSmtpMail refuses header values holding line breaks, composes the message with
 * ComposeMail and uploads it from memory through a read callback. The message has fixed headers, a
 * UTC date and a body in which every bare LF becomes CR LF, and failures come back as an Error
 * Status.
 */
#include "common/mail.h"

#include <curl/curl.h>
#include "platform/native_names.h"  // after curl, which includes <windows.h> there

#include <charconv>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/logging.h"

namespace qor {
namespace {

constexpr const char* kMailer = "X-Mailer: QORUpdate mail log";

bool HasLineBreak(const std::string& s) {
  // The length 3 keeps the NUL in the search set; the literal alone would end before it.
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// RFC 5322 date in UTC, independent of the process locale.
std::string MailDate() {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  static std::mutex guard;  // std::gmtime shares one buffer
  {
    std::lock_guard<std::mutex> lock(guard);
    // The result is copied while the lock is held, before another call can overwrite the shared
    // buffer.
    tm = *std::gmtime(&now);
  }
  char text[64];
  // tm_wday and tm_mon both count from 0 and index the name tables directly; tm_year counts from
  // 1900.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday],
                tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 40);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only an LF without a CR before it gains one: "a\nb\r\nc" becomes "a\r\nb\r\nc", existing
    // pairs are not doubled, and a lone CR is left as it is.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

std::string Angle(const std::string& address) { return "<" + address + ">"; }

// Holds the read position in the composed text; data points at the string owned by SendSmtpMail,
// which lives until the transfer has ended.
struct Upload {
  const std::string* data;
  std::size_t pos = 0;
};

// libcurl read callback: copies up to size*n bytes from pos, and returning 0 at the end marks the
// upload complete. Example: 100 bytes read with a 64-byte buffer go as 64, then 36, then 0.
size_t ReadUpload(char* buffer, size_t size, size_t n, void* self) {
  auto* up = static_cast<Upload*>(self);
  const std::size_t take = std::min(size * n, up->data->size() - up->pos);
  std::memcpy(buffer, up->data->data() + up->pos, take);
  up->pos += take;
  return take;
}

// Server responses are taken and thrown away, so libcurl does not write them to standard output.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

// Splits at the last colon. The port replaces the default only when it is all digits and between 1
// and 65535, yet the host loses the suffix either way: "mail:587" gives mail and 587, "mail:x"
// gives mail and the default.
void SplitHostPort(const std::string& server, int defaultPort, std::string* host, int* port) {
  *host = server;
  *port = defaultPort;
  const std::size_t colon = server.rfind(':');
  if (colon == std::string::npos) return;
  *host = server.substr(0, colon);
  const std::string digits = server.substr(colon + 1);
  int value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc() && end == digits.data() + digits.size() && value > 0 && value < 65536)
    *port = value;
}

std::string ComposeMail(const MailMessage& m) {
  std::string text;
  text += "From: " + m.from + "\r\n";
  text += "To: " + m.to + "\r\n";
  text += "Date: " + MailDate() + "\r\n";
  text += "Subject: " + m.subject + "\r\n";
  text += std::string(kMailer) + "\r\n";
  text += "MIME-Version: 1.0\r\n";
  text += "Content-Type: text/plain\r\n";
  text += "Content-Transfer-Encoding: 8bit\r\n";
  text += "\r\n";
  text += WithCrLf(m.body);
  // A body without a final line break, or an empty one, gets CR LF, so the last line is complete.
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
  return text;
}

Status SendSmtpMail(const SmtpTarget& target, const MailMessage& message) {
  // These checks run before any curl handle exists, so a refused mail needs no cleanup.
  if (target.host.empty()) return Error(ErrorKind::Configuration, "no SMTP server");
  if (message.to.empty() || message.from.empty())
    return Error(ErrorKind::Configuration, "no sender or recipient address");
  // A line break in a header value would let the text write headers or commands of its own.
  for (const std::string* s : {&message.from, &message.to, &message.subject, &target.host})
    if (HasLineBreak(*s)) return Error(ErrorKind::Usage, "line break in a mail header refused");

  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return Error("cannot create an SMTP handle");

  const std::string text = ComposeMail(message);
  Upload upload{&text};
  char errbuf[CURL_ERROR_SIZE] = {};
  // The URL carries only host and port; sender and recipient go through MAIL_FROM and MAIL_RCPT,
  // each in angle brackets.
  const std::string url = "smtp://" + target.host + ":" + std::to_string(target.port);
  curl_slist* rcpt = curl_slist_append(nullptr, Angle(message.to).c_str());
  const std::string from = Angle(message.from);

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Only the smtp scheme is allowed for this transfer.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
  // Keeps libcurl from using signals for its timeouts, since sends can run on more than one
  // thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(target.timeoutSec));
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(target.timeoutSec));
  // A transfer slower than 1 byte a second for timeoutSec seconds is aborted, so a stalled server
  // cannot hold the logger.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(target.timeoutSec));
  // STARTTLS whenever offered; the certificate is checked against the trust store. A login
  // goes only over TLS unless plain login is allowed: the password would travel in clear.
  const bool tlsRequired = target.login && !target.allowPlainLogin;
  // CURLUSESSL_ALL fails when TLS cannot be set up; CURLUSESSL_TRY goes on in clear.
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(tlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  if (!target.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, target.caFile.c_str());
  if (target.login) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, target.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, target.password.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadUpload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);

  const CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  curl_slist_free_all(rcpt);
  // When TLS was required for a login, its absence gets its own configuration error naming the
  // setting that allows plain login.
  if (rc == CURLE_USE_SSL_FAILED && tlsRequired)
    return Error(ErrorKind::Configuration, "SMTP " + target.host + ":" + std::to_string(target.port) +
                                               ": the server offers no TLS, so the login was not sent in clear (set "
                                               "LOGSmtpPlainLogin=1 to allow it)");
  if (rc != CURLE_OK) {
    // errbuf holds libcurl's detail when it wrote one; otherwise the generic text for the code is
    // used.
    std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return Error(ErrorKind::Connection, "SMTP " + target.host + ":" + std::to_string(target.port) + ": " + detail);
  }
  return Status::Ok();
}

// The loggers' send: TMailLoging passes its LOGSmtpServer and LOGSmtpPort as "host:port",
// TLog its server value ("host" or "host:port"). It logs in when settings.spaMode is on;
// TLog sets that whenever a login name or password is configured.
Status SendLogMail(const LogSettings& settings, const std::string& from, const std::string& to,
                   const std::string& subject, const std::string& body, const std::string& serverHostPort) {
  // Port 25 applies when the server string names none; the login switch, plain-login permission
  // and credentials come straight from the settings.
  SmtpTarget target;
  SplitHostPort(serverHostPort, 25, &target.host, &target.port);
  target.login = settings.spaMode;
  target.allowPlainLogin = settings.plainLogin;
  target.user = settings.spaLogin;
  target.password = settings.spaPassword;
  return SendSmtpMail(target, MailMessage{from, to, subject, body});
}

}  // namespace qor
