// The connect file UpdateConnect.ini and the console's shortcut sections that share its keys:
// one table of keys (type, default, order) and the readers and writers every program uses.
// Failure: writers return false (the caller logs); readers give the defaults.
#pragma once

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/ftp_session.h"
#include "common/ini.h"
#include "common/logging.h"
#include "platform/system.h"

namespace qor {

inline constexpr const char* kConnectFileName = "UpdateConnect.ini";
inline constexpr const char* kConnectSection = "UPDATE-CFG";

// Every key of the file, passwords unscrambled, tmpHDD empty for "AUTO". The defaults are
// the table's (the constructor applies them).
struct ConnectSettings {
  ConnectSettings();

  std::string FTPAddress;
  int FTPPort;
  std::string FTPSendLog;
  std::string FTPUserName;
  std::string FTPPassword;
  bool FTPPassiveMode;
  bool FTPSSLMode;
  bool FTPTransaction;
  std::string tmpHDD;
  std::string LOGSmtpServer;
  bool LOGSPAMode;
  std::string LOGSPALogin;
  std::string LOGSPAPassword;
  int LOGSmtpPort;
  bool LOGDeleteAfterSend;
  bool LOGDebugMode;
  int LOGDebugModeDev;
  bool LOGSendLogToMail;
  bool DontUseUrgentServer;
  bool CfgUpdateRunAlways;
  int CfgUpdateDays;
  platform::DateTime CfgDateLastUpdate;
  platform::DateTime CfgSeeFtpInThisDayDate;
  bool CfgRebootAfterUpdate;
  bool CfgQueryRebootAfterUpdate;
  bool CfgForceRebootAfterUpdate;
  bool CfgForceIfHungRebootAfterUpdate;
  std::string CfgUrgentSeverGUID;
  bool CfgIsNotUserDbl;
  int ErrLogSize;
  std::string CfgShowReadmeFileAfterUpdate;  // empty: the key is absent
  bool CfgWriteScreenProgressToLog;
  bool CfgUrgentUpdate;
  int CfgUpdateNPort;
  bool CfgRegistryKeyImporter;
  bool CfgOcxDllRegistrator;
  bool CfgDeleteFileFromApplication;
  bool CfgDeleteAllDataBeforeUpdate;
  bool CfgCreateIconToLocalComputer;
  bool CfgFullUnistall;
  bool CfgUpdateOtherDirectorie;
  bool FTPSSLVerifyPeer;
  std::string FTPSSLCAFile;
  bool LOGSmtpPlainLogin;  // SMTP login allowed without TLS
  // The workstation's bounds on the server: seconds to reach it (TCP), for its greeting, for
  // the login and for a command or transfer without progress; how often and how long a busy
  // server (421, a broken-off connection) is tried again, how often of those a connection the
  // port refused (a full queue, or nothing listening), the longest single delay in ms.
  int FTPConnectTimeout;
  int FTPGreetingTimeout;
  int FTPLoginTimeout;
  int FTPStallTimeout;
  int FTPBusyRetries;
  int FTPRefusedRetries;
  int FTPBusyRetryDelay;
  int FTPBusyWaitMax;
  // The console's own, never written into a workstation's file: the private key that signs
  // versions, and the account the workstations' connect files carry instead of the console's.
  std::string SigningKeyFile;
  std::string WorkstationUser;
  std::string WorkstationPassword;

  // Integer keys whose value was a number beyond int: they hold their default, and the
  // reader decides whether the file can still be used.
  std::vector<std::string> outOfRange;
};

enum class KeyType {
  Text,
  Integer,
  Boolean,  // "1"/"0"; any integer but 0 reads as true
  Date,     // short date of this machine; default date 0
  Scrambled,  // text after CryptPass
  Folder,     // text; "AUTO" reads as empty
  Optional,   // text; the console's writer deletes the key instead of writing it empty
};

using ConnectField = std::variant<std::string ConnectSettings::*, int ConnectSettings::*,
                                  bool ConnectSettings::*, platform::DateTime ConnectSettings::*>;

struct ConnectKey {
  const char* name;
  KeyType type;
  const char* def;     // the value when the key is missing, as it would be written
  ConnectField field;
  int writeOrder;      // >0: position in the console's connect-file writer; 0: not written
                       // (with shortcutOrder > 0: a setting of the console alone)
  int shortcutOrder;   // >0: position in the settings dialog's save into a shortcut section
                       // of UpdateConnectC.ini; -1: kept there, not edited; 0: not kept there
  const char* status;  // the client's status line after LoadCfg read the key; nullptr: none
  int min = 0, max = 0;  // integers the settings dialog accepts
};

// Rows in the order the client reads them.
const std::vector<ConnectKey>& ConnectKeys();
const ConnectKey* FindConnectKey(const std::string& name);  // without regard to case
const ConnectKey& ConnectKeyOf(const ConnectField& field);

// Which layout a whole-record writer produces.
enum class ConnectLayout {
  Workstation,  // the console's keys in write order; tmpHDD "" for "AUTO"; a single key too
  Shortcut,     // the settings dialog's keys in its order; empty tmpHDD written as "AUTO"
};

// Reads every key of section into settings (missing keys give their defaults).
void ReadConnectSettings(const IniFile& ini, const std::string& section, ConnectSettings& settings);
// Writes the layout's keys; false when a value cannot be stored (the file itself is written
// by the IniFile's Flush or at once, as the caller set it up).
// With before (what the writer read earlier): a key whose value is unchanged and that the file
// holds keeps the file's value, so another writer's change in between is not undone.
bool WriteConnectSettings(IniFile& ini, const std::string& section, const ConnectSettings& settings,
                          ConnectLayout layout, const ConnectSettings* before = nullptr);

// A key's value for display: "AUTO" for an empty tmpHDD; never a password (the caller hides it).
std::string ConnectValueText(const ConnectKey& key, const ConnectSettings& settings);
// Sets the field from text as a user would enter it ("1"/"0"/"true"/"false"/"yes"/"no" for
// booleans); false when the text does not fit the type.
bool SetConnectValue(const ConnectKey& key, const std::string& text, ConnectSettings& settings);

void ReadConnectKey(const IniFile& ini, const std::string& section, const ConnectKey& key,
                    ConnectSettings& settings);
bool WriteConnectKey(IniFile& ini, const std::string& section, const ConnectKey& key,
                     const ConnectSettings& settings, ConnectLayout layout = ConnectLayout::Workstation);

// Single keys by their field, for the many readers and writers of one key:
//   ConnectFile(dir).Get(&ConnectSettings::CfgUrgentUpdate)
template <class T>
T ReadConnectValue(const IniFile& ini, const std::string& section, T ConnectSettings::*field) {
  ConnectSettings s;
  ReadConnectKey(ini, section, ConnectKeyOf(field), s);
  return s.*field;
}
template <class T>
bool WriteConnectValue(IniFile& ini, const std::string& section, T ConnectSettings::*field,
                       const std::type_identity_t<T>& value) {
  ConnectSettings s;
  s.*field = value;
  return WriteConnectKey(ini, section, ConnectKeyOf(field), s);
}

// The workstation's connect file: directory + UpdateConnect.ini, section "UPDATE-CFG".
class ConnectFile {
 public:
  // dir with or without trailing separator.
  explicit ConnectFile(const std::string& dir);
  static std::string PathIn(const std::string& dir);

  const std::string& Path() const { return ini_.Path(); }
  bool Loaded() const { return ini_.Loaded(); }
  IniFile& Ini() { return ini_; }
  // A key's text as the file holds it ("" when missing).
  std::string RawValue(const std::string& key) const { return ini_.ReadString(kConnectSection, key, ""); }

  ConnectSettings Read() const;
  template <class T>
  T Get(T ConnectSettings::*field) const {
    return ReadConnectValue(ini_, kConnectSection, field);
  }
  // Writes one key at once, leaving the others as they are.
  template <class T>
  bool Set(T ConnectSettings::*field, const std::type_identity_t<T>& value) {
    return WriteConnectValue(ini_, kConnectSection, field, value);
  }

 private:
  IniFile ini_;
};

// Keys a workstation may set for itself (its certificate check, its bounds on the server): the
// values a connect file holds, as written, so that they survive when a version's connect file
// replaces it.
struct WorkstationKeys {
  std::vector<std::pair<std::string, std::string>> values;  // key name, text
};
WorkstationKeys ReadWorkstationKeys(const std::string& connectFilePath);
// Writes each kept key the (new) file does not set itself; false when the file cannot be
// written. A missing file is left missing.
bool CarryWorkstationKeys(const WorkstationKeys& keys, const std::string& connectFilePath);

// The connection and log settings a configuration gives the FTP session and the error log.
// caBaseDir: the directory of the file that holds the settings; a relative FTPSSLCAFile is
// read from there (the workstation's application directory, the console's settings
// directory), an absolute one as it is. Empty: the setting is passed on as written.
FtpOptions FtpOptionsOf(const ConnectSettings& settings, const std::string& caBaseDir = "");
LogSettings LogSettingsOf(const ConnectSettings& settings);

}  // namespace qor
