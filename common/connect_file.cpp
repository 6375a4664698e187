/*
 * Describes every connect-file key once, in kKeys, and drives reading, writing, text conversion
 * and editing of ConnectSettings from that table through the member pointer held in each row's
 * field variant. Reading walks the table in its own order; writing walks it in the chosen layout's
 * order, workstation or shortcut, leaving out rows whose order there is not positive. The default
 * constructor reads every row from an IniFile opened on an empty path. The workstation-kept keys
 * are written only when they differ from the default and are carried from an existing connect file
 * into a new one.
 */
#include "common/connect_file.h"

#include <algorithm>
#include <cstdlib>

#include "common/crypt_pass.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor {

namespace {

using S = ConnectSettings;
using T = KeyType;

// The file's keys in the client's reading order. Keys read only at one later point (start-up,
// discovery, the actions, the listener) follow LoadCfg's keys.
const std::vector<ConnectKey> kKeys = {
    // name, type, default, field, write order, shortcut order, status line, min, max
    {"FTPAddress", T::Text, "", &S::FTPAddress, 1, 1, "Loading ftp address..."},
    {"FTPPort", T::Integer, "21", &S::FTPPort, 2, 2, "Loading ftp port...", 0, 99999},
    {"FTPSendLog", T::Text, "", &S::FTPSendLog, 3, 3, "Loading ftp send log..."},
    {"FTPUserName", T::Text, "", &S::FTPUserName, 4, 4, "Loading ftp user name..."},
    {"FTPPassword", T::Scrambled, "", &S::FTPPassword, 5, 5, "Loading ftp password..."},
    {"FTPPassiveMode", T::Boolean, "0", &S::FTPPassiveMode, 6, 6, "Loading ftp passive mode..."},
    {"FTPSSLMode", T::Boolean, "0", &S::FTPSSLMode, 7, 7, "Loading ftp secure access SSL..."},
    {"FTPTransaction", T::Boolean, "1", &S::FTPTransaction, 8, 20, "Loading ftp transaction settings..."},
    {"tmpHDD", T::Folder, "", &S::tmpHDD, 9, 19, "Loading tmp dir settings..."},
    {"LOGSmtpServer", T::Text, "", &S::LOGSmtpServer, 10, 8, "Loading log for SMTP..."},
    {"LOGSPAMode", T::Boolean, "0", &S::LOGSPAMode, 11, 9, "Loading secure password authentication..."},
    {"LOGSPALogin", T::Text, "", &S::LOGSPALogin, 12, 10, "Loading SPA login..."},
    {"LOGSPAPassword", T::Scrambled, "", &S::LOGSPAPassword, 13, 11, "Loading SPA password..."},
    {"LOGSmtpPort", T::Integer, "25", &S::LOGSmtpPort, 14, 12, "Loading SMTP port settings...", 0, 65536},
    {"LOGDeleteAfterSend", T::Boolean, "1", &S::LOGDeleteAfterSend, 15, 13,
     "Settings delete log after send to mail..."},
    {"LOGDebugMode", T::Boolean, "0", &S::LOGDebugMode, 16, 14, "Loading degud mode..."},
    {"LOGDebugModeDev", T::Integer, "1", &S::LOGDebugModeDev, 18, 15, "Loading debug device output...", 0, 1},
    {"LOGSendLogToMail", T::Boolean, "0", &S::LOGSendLogToMail, 19, 16, "Loading urgent use settings..."},
    {"DontUseUrgentServer", T::Boolean, "0", &S::DontUseUrgentServer, 17, 18, "Loading mail log..."},
    {"CfgUpdateRunAlways", T::Boolean, "1", &S::CfgUpdateRunAlways, 22, -1,
     "Loading settings run update always after run application..."},
    {"CfgUpdateDays", T::Integer, "0", &S::CfgUpdateDays, 23, -1, "Loading settings update day..."},
    {"CfgDateLastUpdate", T::Date, "", &S::CfgDateLastUpdate, 24, 0, "Loading settings see ftp in this day..."},
    {"CfgSeeFtpInThisDayDate", T::Date, "", &S::CfgSeeFtpInThisDayDate, 0, 0,
     "Loading settings reboot after update..."},
    {"CfgRebootAfterUpdate", T::Boolean, "0", &S::CfgRebootAfterUpdate, 26, 0,
     "Loading settings question to reboot after update..."},
    {"CfgQueryRebootAfterUpdate", T::Boolean, "0", &S::CfgQueryRebootAfterUpdate, 25, 0,
     "Loading settings force reboot..."},
    {"CfgForceRebootAfterUpdate", T::Boolean, "0", &S::CfgForceRebootAfterUpdate, 27, 0,
     "Loading settings force if hugn reboot..."},
    {"CfgForceIfHungRebootAfterUpdate", T::Boolean, "0", &S::CfgForceIfHungRebootAfterUpdate, 28, 0,
     "Loading GUID identificator..."},
    {"CfgUrgentSeverGUID", T::Text, "", &S::CfgUrgentSeverGUID, 34, -1, "Loading IsNotUserDbl settings..."},
    {"CfgIsNotUserDbl", T::Boolean, "0", &S::CfgIsNotUserDbl, 0, 0, nullptr},
    {"ErrLogSize", T::Integer, "100", &S::ErrLogSize, 21, 21, "Loading settings max error log size...", 0, 777},
    {"CfgShowReadmeFileAfterUpdate", T::Optional, "", &S::CfgShowReadmeFileAfterUpdate, 37, 0, nullptr},
    {"CfgWriteScreenProgressToLog", T::Boolean, "0", &S::CfgWriteScreenProgressToLog, 0, 0, nullptr},
    {"CfgUrgentUpdate", T::Boolean, "0", &S::CfgUrgentUpdate, 0, 0, nullptr},
    {"CfgUpdateNPort", T::Integer, "7000", &S::CfgUpdateNPort, 20, 17, nullptr, 0, 99999},
    {"CfgRegistryKeyImporter", T::Boolean, "0", &S::CfgRegistryKeyImporter, 29, 0, nullptr},
    {"CfgOcxDllRegistrator", T::Boolean, "0", &S::CfgOcxDllRegistrator, 30, 0, nullptr},
    {"CfgDeleteFileFromApplication", T::Boolean, "0", &S::CfgDeleteFileFromApplication, 31, 0, nullptr},
    {"CfgDeleteAllDataBeforeUpdate", T::Boolean, "0", &S::CfgDeleteAllDataBeforeUpdate, 32, 0, nullptr},
    {"CfgCreateIconToLocalComputer", T::Boolean, "0", &S::CfgCreateIconToLocalComputer, 33, 0, nullptr},
    {"CfgFullUnistall", T::Boolean, "0", &S::CfgFullUnistall, 35, 0, nullptr},
    {"CfgUpdateOtherDirectorie", T::Boolean, "0", &S::CfgUpdateOtherDirectorie, 36, 0, nullptr},
    // The FTP session's certificate check; only an explicit 0 turns it off. The console uses
    // them too and writes them into connect files only when set (see WorkstationKept).
    {"FTPSSLVerifyPeer", T::Boolean, "1", &S::FTPSSLVerifyPeer, 38, 22, nullptr},
    {"FTPSSLCAFile", T::Text, "", &S::FTPSSLCAFile, 39, 23, nullptr},
    // Only an explicit 1 lets the mail logs send their SMTP login where no TLS is offered.
    {"LOGSmtpPlainLogin", T::Boolean, "0", &S::LOGSmtpPlainLogin, 40, 24, nullptr},
    // The workstation's bounds on a dead or busy server; written only when they differ from
    // the default, like the keys above.
    {"FTPConnectTimeout", T::Integer, "2", &S::FTPConnectTimeout, 41, 28, nullptr, 1, 60},
    {"FTPGreetingTimeout", T::Integer, "10", &S::FTPGreetingTimeout, 42, 29, nullptr, 1, 120},
    {"FTPLoginTimeout", T::Integer, "10", &S::FTPLoginTimeout, 43, 30, nullptr, 1, 120},
    {"FTPStallTimeout", T::Integer, "10", &S::FTPStallTimeout, 44, 31, nullptr, 1, 600},
    {"FTPBusyRetries", T::Integer, "8", &S::FTPBusyRetries, 45, 32, nullptr, 0, 100},
    {"FTPRefusedRetries", T::Integer, "2", &S::FTPRefusedRetries, 48, 35, nullptr, 0, 100},
    {"FTPBusyRetryDelay", T::Integer, "4000", &S::FTPBusyRetryDelay, 46, 33, nullptr, 100, 60000},
    {"FTPBusyWaitMax", T::Integer, "20", &S::FTPBusyWaitMax, 47, 34, nullptr, 0, 600},
    // The console's own settings of a shortcut; no workstation file ever holds them.
    {"SigningKeyFile", T::Text, "", &S::SigningKeyFile, 0, 25, nullptr},
    {"WorkstationUser", T::Text, "", &S::WorkstationUser, 0, 26, nullptr},
    {"WorkstationPassword", T::Scrambled, "", &S::WorkstationPassword, 0, 27, nullptr},
};

// Keys a workstation may set for itself: a connect file the console writes holds them only
// when they differ from the default, so a version does not take a workstation's own away.
const std::vector<ConnectField>& WorkstationKept() {
  // Eleven fields; each must also have a kKeys row, or ConnectKeyOf aborts when
  // ReadWorkstationKeys looks up its name.
  static const std::vector<ConnectField> kKept = {
      &S::FTPSSLVerifyPeer,  &S::FTPSSLCAFile,    &S::LOGSmtpPlainLogin, &S::FTPConnectTimeout,
      &S::FTPGreetingTimeout, &S::FTPLoginTimeout, &S::FTPStallTimeout,  &S::FTPBusyRetries,
      &S::FTPRefusedRetries, &S::FTPBusyRetryDelay, &S::FTPBusyWaitMax};
  return kKept;
}

bool IsWorkstationKept(const ConnectKey& k) {
  // Rows are matched by member pointer, compared through the field variant, not by key name.
  for (const auto& f : WorkstationKept())
    if (k.field == f) return true;
  return false;
}

// Integer and Boolean defaults are kept as text in the table and parsed here: "7000" gives 7000,
// and "1" makes a Boolean default true.
long long DefaultNumber(const ConnectKey& key) {
  long long v = 0;
  ParseInteger(key.def, &v);
  return v;
}

// The rows of a layout in its writing order.
std::vector<const ConnectKey*> Ordered(ConnectLayout layout) {
  std::vector<const ConnectKey*> rows;
  // writeOrder serves a workstation file and shortcutOrder a console shortcut; a row with 0 or -1
  // there is left out, so SigningKeyFile, with writeOrder 0, goes only into shortcuts.
  auto order = [layout](const ConnectKey* k) {
    return layout == ConnectLayout::Workstation ? k->writeOrder : k->shortcutOrder;
  };
  for (const auto& k : kKeys)
    if (order(&k) > 0) rows.push_back(&k);
  // The positive orders of each layout in kKeys are all different, so the result does not depend
  // on sort stability.
  std::sort(rows.begin(), rows.end(),
            [&](const ConnectKey* a, const ConnectKey* b) { return order(a) < order(b); });
  return rows;
}

}  // namespace

ConnectSettings::ConnectSettings() {
  IniFile none("");
  // Every row is read, so each field of the settings is set from its row.
  for (const auto& k : kKeys) ReadConnectKey(none, kConnectSection, k, *this);
}

const std::vector<ConnectKey>& ConnectKeys() { return kKeys; }

const ConnectKey* FindConnectKey(const std::string& name) {
  for (const auto& k : kKeys)
    if (SameText(k.name, name)) return &k;
  return nullptr;
}

const ConnectKey& ConnectKeyOf(const ConnectField& field) {
  for (const auto& k : kKeys)
    if (k.field == field) return k;
  // Every field of ConnectSettings has a row; a missing one is a programming error.
  std::abort();
}

void ReadConnectKey(const IniFile& ini, const std::string& section, const ConnectKey& k,
                    ConnectSettings& s) {
  const std::string& sec = section;
  // Each case takes the member pointer of its own type out of the variant with std::get, which
  // throws std::bad_variant_access when a row's type and field disagree.
  switch (k.type) {
    case T::Text:
    case T::Optional:
      s.*std::get<std::string S::*>(k.field) = ini.ReadString(sec, k.name, k.def);
      break;
    case T::Folder: {
      const std::string v = ini.ReadString(sec, k.name, k.def);
      // "AUTO" is held as an empty string, so the settings never contain it; ConnectValueText and
      // the shortcut writer turn the empty value back into "AUTO".
      s.*std::get<std::string S::*>(k.field) = v == "AUTO" ? std::string() : v;
      break;
    }
    case T::Scrambled:
      // Scrambled values pass through CryptPass here and again when written, while
      // ConnectValueText and SetConnectValue work on the value as held in memory.
      s.*std::get<std::string S::*>(k.field) = CryptPass(ini.ReadString(sec, k.name, k.def));
      break;
    case T::Integer: {
      int& field = s.*std::get<int S::*>(k.field);
      // ReadInt fills the field itself; only an OutOfRange result records the key name, and
      // ReadConnectSettings empties that list before each full read.
      if (ini.ReadInt(sec, k.name, static_cast<int>(DefaultNumber(k)), &field) == IntRead::OutOfRange)
        s.outOfRange.push_back(k.name);
      break;
    }
    case T::Boolean:
      // A Boolean default is true when its text parses to a nonzero number, as "1" does for
      // FTPTransaction.
      s.*std::get<bool S::*>(k.field) = ini.ReadBool(sec, k.name, DefaultNumber(k) != 0);
      break;
    case T::Date:
      s.*std::get<platform::DateTime S::*>(k.field) = ini.ReadDate(sec, k.name);
      break;
  }
}

bool WriteConnectKey(IniFile& ini, const std::string& sec, const ConnectKey& k,
                     const ConnectSettings& s, ConnectLayout layout) {
  switch (k.type) {
    case T::Text:
      return ini.WriteString(sec, k.name, s.*std::get<std::string S::*>(k.field));
    case T::Optional: {
      const std::string& v = s.*std::get<std::string S::*>(k.field);
      // An empty Optional value is deleted from a workstation file rather than written as an empty
      // key; a shortcut keeps it as an empty key.
      if (v.empty() && layout == ConnectLayout::Workstation) return ini.DeleteKey(sec, k.name);
      return ini.WriteString(sec, k.name, v);
    }
    case T::Folder: {
      const std::string& v = s.*std::get<std::string S::*>(k.field);
      // The console's own file keeps "AUTO" visible; the workstation reads "" the same way.
      if (layout == ConnectLayout::Shortcut) return ini.WriteString(sec, k.name, v.empty() ? "AUTO" : v);
      // In a workstation file an empty folder, and a held "AUTO" too, is written as an empty
      // value.
      return ini.WriteString(sec, k.name, v == "AUTO" ? std::string() : v);
    }
    case T::Scrambled:
      return ini.WriteString(sec, k.name, CryptPass(s.*std::get<std::string S::*>(k.field)));
    case T::Integer:
      return ini.WriteInteger(sec, k.name, s.*std::get<int S::*>(k.field));
    case T::Boolean:
      return ini.WriteBool(sec, k.name, s.*std::get<bool S::*>(k.field));
    case T::Date:
      return ini.WriteDate(sec, k.name, s.*std::get<platform::DateTime S::*>(k.field));
  }
  // Reached only for a type value outside the enumerators.
  return false;
}

void ReadConnectSettings(const IniFile& ini, const std::string& section, ConnectSettings& settings) {
  settings.outOfRange.clear();
  for (const auto& k : kKeys) ReadConnectKey(ini, section, k, settings);
}

bool WriteConnectSettings(IniFile& ini, const std::string& section, const ConnectSettings& settings,
                          ConnectLayout layout, const ConnectSettings* before) {
  bool ok = true;
  // Built once, on the first call, as the reference for the workstation-kept keys.
  static const ConnectSettings defaults;
  for (const ConnectKey* k : Ordered(layout)) {
    // A kept key equal to its default is deleted instead of written, so FTPBusyRetries 8 leaves no
    // key and CarryWorkstationKeys can put back the workstation's own value.
    if (layout == ConnectLayout::Workstation && IsWorkstationKept(*k) &&
        ConnectValueText(*k, settings) == ConnectValueText(*k, defaults)) {
      ok &= ini.DeleteKey(section, k->name);
      continue;
    }
    // With before given, a key already in the file whose text equals before's is left untouched,
    // so only changed values are rewritten; a missing key is always written. ok collects every
    // result, so one failure does not stop the rest.
    if (before && ini.ValueExists(section, k->name) &&
        ConnectValueText(*k, settings) == ConnectValueText(*k, *before))
      continue;
    ok &= WriteConnectKey(ini, section, *k, settings, layout);
  }
  return ok;
}

// The text used for comparisons: Scrambled values as held, an empty folder as "AUTO", Booleans as
// "1" or "0", Dates in the short date form.
std::string ConnectValueText(const ConnectKey& k, const ConnectSettings& s) {
  switch (k.type) {
    case T::Text:
    case T::Optional:
    case T::Scrambled:
      return s.*std::get<std::string S::*>(k.field);
    case T::Folder: {
      const std::string& v = s.*std::get<std::string S::*>(k.field);
      return v.empty() ? "AUTO" : v;
    }
    case T::Integer:
      return std::to_string(s.*std::get<int S::*>(k.field));
    case T::Boolean:
      return s.*std::get<bool S::*>(k.field) ? "1" : "0";
    case T::Date:
      return platform::FormatShortDate(s.*std::get<platform::DateTime S::*>(k.field));
  }
  return {};
}

bool SetConnectValue(const ConnectKey& k, const std::string& text, ConnectSettings& s) {
  switch (k.type) {
    case T::Text:
    case T::Optional:
    case T::Scrambled:
      s.*std::get<std::string S::*>(k.field) = text;
      return true;
    case T::Folder:
      s.*std::get<std::string S::*>(k.field) = text == "AUTO" ? std::string() : text;
      return true;
    case T::Integer: {
      long long v = 0;
      // Integer text is trimmed and must lie within the row's min and max, so FTPPort takes 0 to
      // 99999; anything else leaves the field unchanged and returns false.
      if (!ParseInteger(Trim(text), &v) || v < k.min || v > k.max) return false;
      s.*std::get<int S::*>(k.field) = static_cast<int>(v);
      return true;
    }
    case T::Boolean:
      // Booleans take "1", "true" or "yes" and "0", "false" or "no", the words in any case; other
      // text changes nothing.
      if (text == "1" || SameText(text, "true") || SameText(text, "yes")) {
        s.*std::get<bool S::*>(k.field) = true;
        return true;
      }
      if (text == "0" || SameText(text, "false") || SameText(text, "no")) {
        s.*std::get<bool S::*>(k.field) = false;
        return true;
      }
      return false;
    case T::Date:
      // The result of ParseShortDate is returned; the field is written through its pointer.
      return platform::ParseShortDate(text, &(s.*std::get<platform::DateTime S::*>(k.field)));
  }
  return false;
}

ConnectFile::ConnectFile(const std::string& dir) : ini_(PathIn(dir)) {}

std::string ConnectFile::PathIn(const std::string& dir) {
  // An empty dir gives the bare file name; otherwise the name follows dir with a trailing
  // delimiter ensured.
  return (dir.empty() ? dir : platform::IncludeTrailingDelim(dir)) + kConnectFileName;
}

ConnectSettings ConnectFile::Read() const {
  ConnectSettings s;
  ReadConnectSettings(ini_, kConnectSection, s);
  return s;
}

WorkstationKeys ReadWorkstationKeys(const std::string& path) {
  WorkstationKeys kept;
  const IniFile ini(path);
  // Only keys present in the file are taken, as raw text, so a workstation that never set one
  // carries nothing for it.
  for (const ConnectField& field : WorkstationKept()) {
    const char* name = ConnectKeyOf(field).name;
    if (ini.ValueExists(kConnectSection, name))
      kept.values.emplace_back(name, ini.ReadString(kConnectSection, name, ""));
  }
  return kept;
}

bool CarryWorkstationKeys(const WorkstationKeys& keys, const std::string& path) {
  // A connect file that does not exist counts as success, with nothing to carry.
  if (!platform::FileExists(path)) return true;
  IniFile ini(path);
  ini.SetAutoFlush(false);
  bool changed = false;
  for (const auto& [name, value] : keys.values) {
    if (ini.ValueExists(kConnectSection, name)) continue;  // the version sets it itself
    // A failed write returns false at once, before anything is flushed.
    if (!ini.WriteString(kConnectSection, name, value)) return false;
    changed = true;
  }
  // Flush runs only when a key was added; otherwise the file is not rewritten.
  return !changed || ini.Flush();
}

FtpOptions FtpOptionsOf(const ConnectSettings& s, const std::string& caBaseDir) {
  FtpOptions o;
  o.host = s.FTPAddress;
  o.port = s.FTPPort;
  o.user = s.FTPUserName;
  o.password = s.FTPPassword;
  o.passive = s.FTPPassiveMode;
  o.tls = s.FTPSSLMode;
  o.verifyPeer = s.FTPSSLVerifyPeer;
  o.caFile = s.FTPSSLCAFile;
  // A relative CA file is made native and joined to caBaseDir; an absolute one stays native, and
  // with an empty caBaseDir the path is left as the settings hold it.
  if (!o.caFile.empty() && !caBaseDir.empty()) {
    const std::string native = platform::NativePath(o.caFile);
    o.caFile = platform::IsAbsolutePath(native) ? native : platform::IncludeTrailingDelim(caBaseDir) + native;
  }
  return o;
}

LogSettings LogSettingsOf(const ConnectSettings& s) {
  // A field-for-field copy; no value is checked or converted here.
  LogSettings l;
  l.errLogSize = s.ErrLogSize;
  l.sendLogToMail = s.LOGSendLogToMail;
  l.sendLog = s.FTPSendLog;
  l.smtpServer = s.LOGSmtpServer;
  l.smtpPort = s.LOGSmtpPort;
  l.spaMode = s.LOGSPAMode;
  l.plainLogin = s.LOGSmtpPlainLogin;
  l.spaLogin = s.LOGSPALogin;
  l.spaPassword = s.LOGSPAPassword;
  l.deleteAfterSend = s.LOGDeleteAfterSend;
  l.debugMode = s.LOGDebugMode;
  l.debugModeDev = s.LOGDebugModeDev;
  return l;
}

}  // namespace qor
