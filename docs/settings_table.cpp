// Prints the Markdown table of the connect file's settings for docs/admin-guide.md, from the
// key table every program reads and writes with, so the guide cannot drift from the code.
// A key without a meaning here (or a meaning for a key that is gone) fails the build's check.
#include <cstdio>
#include <map>
#include <string>

#include "common/connect_file.h"

namespace {

using qor::ConnectKey;
using qor::KeyType;

// One meaning per connect-file key, matched by exact name. The map is sorted by name, but rows are
// printed in the order of ConnectKeys(). Each text goes into a Markdown table cell as it stands,
// so a "|" inside a meaning would split the cell.
const std::map<std::string, std::string> kMeanings = {
    {"FTPAddress", "host name or address of the FTP server"},
    {"FTPPort", "FTP control port; the workstation refuses a file whose port is outside 21–65535"},
    {"FTPSendLog", "e-mail address to which the error log is mailed"},
    {"FTPUserName", "FTP user name; the account's root must be the application's area"},
    {"FTPPassword", "FTP password (stored scrambled, not encrypted: protect the file)"},
    {"FTPPassiveMode", "passive-mode FTP transfers (needed behind most firewalls and NAT)"},
    {"FTPSSLMode", "explicit TLS on the FTP connection (console and workstation)"},
    {"FTPTransaction", "install versions inside a transaction with backup and rollback"},
    {"tmpHDD", "directory under which the transaction's backup directory is made, one per application: "
               "`$QORupdateTEMPDIR$-` and 16 hex digits; empty or \"AUTO\" = automatic choice (the root of "
               "the fixed drive with the most free room)"},
    {"LOGSmtpServer", "SMTP server for the log mail"},
    {"LOGSPAMode", "the SMTP server needs a login"},
    {"LOGSPALogin", "SMTP login name"},
    {"LOGSPAPassword", "SMTP password (stored scrambled)"},
    {"LOGSmtpPort", "SMTP port"},
    {"LOGSmtpPlainLogin", "1 allows the SMTP login on a server that offers no STARTTLS (the password then travels in clear); 0 refuses it"},
    {"LOGDeleteAfterSend", "delete the error log after it was mailed"},
    {"LOGDebugMode", "record the FTP protocol dialogue"},
    {"LOGDebugModeDev", "where the FTP protocol record goes (0 or 1)"},
    {"LOGSendLogToMail", "mail the error log after each entry"},
    {"DontUseUrgentServer", "this workstation runs no urgent listener"},
    {"CfgUpdateRunAlways", "look at the server on every start of the application"},
    {"CfgUpdateDays", "least number of days between two looks at the server (when "
                      "`CfgUpdateRunAlways` is 0)"},
    {"CfgDateLastUpdate", "day of the last successful update (written by the workstation; the "
                          "console writes date 0)"},
    {"CfgSeeFtpInThisDayDate", "day on which the workstation last looked at the server and compared "
                               "the versions (a start that did not reach it leaves the day free)"},
    {"CfgRebootAfterUpdate", "restart the computer after an update"},
    {"CfgQueryRebootAfterUpdate", "ask the user before the restart"},
    {"CfgForceRebootAfterUpdate", "force applications to close at the restart"},
    {"CfgForceIfHungRebootAfterUpdate", "also force applications that do not respond"},
    {"CfgUrgentSeverGUID", "identifier of this application's urgent listener"},
    {"CfgIsNotUserDbl", "read, no effect"},
    {"ErrLogSize", "largest size of the error log in kilobytes"},
    {"CfgShowReadmeFileAfterUpdate", "name of a file in the application directory opened after a "
                                     "successful update; absent when not chosen"},
    {"CfgWriteScreenProgressToLog", "keep the screen log of each run"},
    {"CfgUrgentUpdate", "an urgent update was requested (set by the listener, cleared after "
                        "the update)"},
    {"CfgUpdateNPort", "TCP port of the urgent listener; two shortcuts on one workstation need "
                       "different ports"},
    {"CfgRegistryKeyImporter", "run the registry import action"},
    {"CfgOcxDllRegistrator", "run the DLL/OCX registration action"},
    {"CfgDeleteFileFromApplication", "run the file deletion action"},
    {"CfgDeleteAllDataBeforeUpdate", "delete the application's files the version does not bring, within its installation"},
    {"CfgCreateIconToLocalComputer", "run the shortcut action"},
    {"CfgFullUnistall", "full uninstall of the chosen workstations"},
    {"CfgUpdateOtherDirectorie", "run the other-directories action"},
    {"FTPSSLVerifyPeer", "check the FTP server's certificate when `FTPSSLMode` is 1; only an "
                         "explicit 0 turns the check off"},
    {"SigningKeyFile", "private key (PKCS#8 PEM, made by `UpdateQOR-cli keygen`) that signs every "
                       "version; relative to the console's home; keep it owner-only and off the FTP "
                       "server; empty = versions are not signed"},
    {"WorkstationUser", "FTP account written into the workstations' connect files instead of "
                        "`FTPUserName`; empty = the console's own account"},
    {"WorkstationPassword", "its password (stored scrambled; `set --workstation-password-stdin`)"},
    {"FTPConnectTimeout", "seconds the workstation waits for the connection to the FTP server; "
                          "nothing answered within them is a dead server, not tried again in the run"},
    {"FTPGreetingTimeout", "seconds a server that accepted the connection has for its greeting (a "
                           "loaded server greets late and is not taken for a dead one)"},
    {"FTPLoginTimeout", "seconds a server that greeted has to answer the login (servers answer a "
                        "refused login late on purpose)"},
    {"FTPStallTimeout", "seconds a command or a transfer may go without an answer or progress before "
                        "the server counts as stalled (the installation is then rolled back)"},
    {"FTPBusyRetries", "how often a busy server (421, a connection broken off or refused) is tried "
                       "again in one run; 0 = never (see \"The morning rush\")"},
    {"FTPRefusedRetries", "how many of those tries may follow a refused connection (a full queue "
                          "refuses, but so does a stopped server: each costs the start a wait)"},
    {"FTPBusyRetryDelay", "the longest single wait, in milliseconds, before a busy server is tried "
                          "again; each wait is random between 250 ms and three times the one before"},
    {"FTPBusyWaitMax", "seconds after the first try after which no new try starts: a server that "
                       "stays busy holds the application's start back by at most this and one try"},
    {"FTPSSLCAFile", "PEM file of the certificate authority that signed the FTP server's "
                     "certificate, a relative path is read from the directory of the file "
                     "that names it (the workstation's application directory; on the console, "
                     "the directory of `UpdateConnectC.ini`), whatever the current directory; "
                     "empty = the system's authorities"},
};

// Optional keys print as "text", the same as Text. The empty string after the switch is reached
// only for a value outside the listed cases.
std::string TypeText(KeyType t) {
  switch (t) {
    case KeyType::Text: return "text";
    case KeyType::Integer: return "integer";
    case KeyType::Boolean: return "boolean";
    case KeyType::Date: return "date";
    case KeyType::Scrambled: return "scrambled text";
    case KeyType::Folder: return "directory";
    case KeyType::Optional: return "text";
  }
  return "";
}

// The range depends only on the key type. For Integer, min 21 and max 65535 give "21–65535". A max
// that is not above min, such as 0 and 0, gives "any integer". Text, Scrambled and Optional fall
// to "any text".
std::string RangeText(const ConnectKey& k) {
  switch (k.type) {
    case KeyType::Integer:
      return k.max > k.min ? std::to_string(k.min) + "–" + std::to_string(k.max) : "any integer";
    case KeyType::Boolean: return "1 or 0";
    case KeyType::Date: return "short date of the computer";
    case KeyType::Folder: return "path or \"AUTO\"";
    default: return "any text";
  }
}

// k.def is dereferenced, so every key needs a non-null default string.
std::string DefaultText(const ConnectKey& k) {
  // Date keys always show date 0, whatever their def holds.
  if (k.type == KeyType::Date) return "date 0 (30.12.1899)";
  // An empty Folder default prints "AUTO", while an empty default of any other type prints
  // "empty". Otherwise the default is put in backticks, for example def "21" prints `21`.
  if (k.type == KeyType::Folder && *k.def == '\0') return "AUTO";
  if (*k.def == '\0') return "empty";
  return std::string("`") + k.def + "`";
}

// Both order fields choose the text. writeOrder 0 with shortcutOrder 2 gives "console only;
// shortcut setting". writeOrder 3 with shortcutOrder -1 gives "written by the console; kept in the
// shortcut". Both fields 0 give "workstation only".
std::string WhereText(const ConnectKey& k) {
  if (k.writeOrder == 0 && k.shortcutOrder > 0) return "console only; shortcut setting";
  std::string where = k.writeOrder > 0 ? "written by the console" : "workstation only";
  if (k.shortcutOrder > 0) where += "; shortcut setting";
  if (k.shortcutOrder < 0) where += "; kept in the shortcut";
  return where;
}

}  // namespace

// The key table and the meanings are checked in both directions. Every mismatch is reported before
// failing, so one run lists them all.
int main() {
  int missing = 0;
  for (const auto& k : qor::ConnectKeys())
    if (!kMeanings.count(k.name)) {
      std::fprintf(stderr, "settings_table - no meaning for key %s\n", k.name);
      ++missing;
    }
  for (const auto& [name, meaning] : kMeanings)
    if (!qor::FindConnectKey(name)) {
      std::fprintf(stderr, "settings_table - meaning for unknown key %s\n", name.c_str());
      ++missing;
    }
  // On any mismatch nothing is printed to stdout and the exit code is 1.
  if (missing) return 1;

  // Header row and the Markdown separator row.
  std::printf("| Key | Type | Range | Default | Meaning | Where |\n|---|---|---|---|---|---|\n");
  // at() cannot throw here, because the first check proved that every key has a meaning.
  for (const auto& k : qor::ConnectKeys())
    std::printf("| `%s` | %s | %s | %s | %s | %s |\n", k.name, TypeText(k.type).c_str(),
                RangeText(k).c_str(), DefaultText(k).c_str(), kMeanings.at(k.name).c_str(),
                WhereText(k).c_str());
  return 0;
}
