// Sending one plain-text mail over SMTP (libcurl): STARTTLS whenever the server offers it,
// a login only when asked for, and no password in any message.
// Failure: SendSmtpMail returns false with the reason in *error.
#pragma once

#include <string>

#include "common/error.h"

namespace qor {

struct MailMessage {
  std::string from;
  std::string to;
  std::string subject;
  std::string body;  // lines end in CR LF (bare LFs are turned into CR LF)
};

struct SmtpTarget {
  std::string host;
  int port = 25;
  bool login = false;  // authenticate with user/password (the mechanism the server offers)
  bool allowPlainLogin = false;  // log in also where the server offers no TLS
  std::string user;
  std::string password;
  std::string caFile;  // PEM file of trusted certificates instead of the trust store
  int timeoutSec = 30;
};

// Splits "host" or "host:port"; the port is defaultPort when none (or no number) is given.
void SplitHostPort(const std::string& server, int defaultPort, std::string* host, int* port);

// Puts From, To, Date, Subject, a mailer line and an empty line in front of the body.
std::string ComposeMail(const MailMessage& message);

// Sends the message; the Error (never holding the password) when anything fails.
Status SendSmtpMail(const SmtpTarget& target, const MailMessage& message);

}  // namespace qor
