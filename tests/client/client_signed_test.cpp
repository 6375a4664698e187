// Signed versions end to end: a workstation that holds the administrator's public key
// (QORpubkey.pem) installs only a version whose manifest that key signed and whose every file
// is the manifest's; anything else is refused with one log line, mailed, the tree unchanged
// and the application started. Rotation to a new key, a workstation without a key, the key
// kept by the delete actions and the check of a new client before the hand-over. Versions are
// signed here as the console signs them (BuildManifest, SignData) with keys made for the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "common/connect_file.h"
#include "common/crc32.h"
#include "common/manifest.h"
#include "common/version_file.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/process.h"
#include "workstation.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

// What a run may change besides the application's own files.
const std::vector<std::string> kBookkeeping = {"_$tmp$_", "QORErrorC.log", "started.txt"};

std::map<std::string, std::string> VersionFiles(const std::string& v) {
  return {{AppName(), Workstation::AppScript(v)},
          {"data/settings.txt", "settings of " + v + "\n"},
          {"data/deep/table.bin", std::string(70000, 't') + v},
          // Above the size whose checksums the client keeps between runs.
          {"data/big.bin", std::string(1200000, 'b') + v}};
}

platform::SigningKeyPair NewKey() {
  std::string why;
  const auto key = platform::GenerateSigningKey(&why);
  if (!key) throw std::runtime_error("no key: " + why);
  return *key;
}

// Changes bytes at the front of a file on the server and makes its last four bytes give it
// its old CRC-32 again: the size, the listing and the checksum list still match, only a
// hash the attacker cannot steer tells it apart.
void ChangeKeepingCrc(const std::string& path, const std::string& payload) {
  std::string bytes = ReadText(path);
  ASSERT_GE(bytes.size(), payload.size() + 4) << path;
  const std::uint32_t wanted = Crc32Append(0, bytes.data(), bytes.size());
  bytes.replace(0, payload.size(), payload);
  std::uint32_t table[256];
  std::uint8_t indexOfTop[256];
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
    indexOfTop[c >> 24] = static_cast<std::uint8_t>(i);
  }
  // Backwards from the register that gives the wanted CRC: the table index of each of the
  // last four steps is fixed by the register's top byte; forwards, the bytes that pick them.
  std::uint8_t index[4];
  std::uint32_t reg = ~wanted;
  for (int k = 3; k >= 0; --k) {
    index[k] = indexOfTop[reg >> 24];
    reg = (reg ^ table[index[k]]) << 8;
  }
  const std::size_t tail = bytes.size() - 4;
  reg = ~Crc32Append(0, bytes.data(), tail);
  for (std::size_t k = 0; k < 4; ++k) {
    bytes[tail + k] = static_cast<char>((reg ^ index[k]) & 0xFF);
    reg = (reg >> 8) ^ table[index[k]];
  }
  ASSERT_EQ(Crc32Append(0, bytes.data(), bytes.size()), wanted) << "the CRC-32 was not kept";
  WriteText(path, bytes);
}

class SignedVersions : public ::testing::Test {
 protected:
  void SetUp() override { smtp.start(mailDir); }
  void TearDown() override { fs::remove_all(U8(mailDir)); }

  // The workstation mails its error log and keeps it: every version carries the keys too.
  std::map<std::string, std::string> MailKeys() const {
    return {{"LOGSendLogToMail", "1"}, {"LOGSmtpServer", smtp.host()}, {"LOGSmtpPort", std::to_string(smtp.port())},
            {"FTPSendLog", "admin@example"}, {"LOGSPALogin", smtp.user()}, {"LOGDeleteAfterSend", "0"}};
  }
  std::string Dir(const std::string& version) const { return ws.ServerHome() + version + "/update/"; }
  // The root latest names that version again (removed first: mingw's copy_file does not
  // overwrite).
  void PutBackIntoLatest(const std::string& version) {
    fs::remove(U8(ws.ServerHome() + "latest"));
    fs::copy_file(U8(Dir(version) + "latest"), U8(ws.ServerHome() + "latest"));
  }

  // Publishes a version signed with key, carrying the public key named (key's own by
  // default, none when empty).
  void PublishSigned(const std::string& version, const platform::SigningKeyPair& key,
                     std::map<std::string, std::string> files = {}, PublishOptions options = {},
                     std::optional<std::string> carried = std::nullopt) {
    if (files.empty()) files = VersionFiles(version);
    const std::string carriedKey = carried.value_or(key.publicPem);
    if (!carriedKey.empty()) files[kPublicKeyName] = carriedKey;
    PublishUnsigned(version, files, options);
    ws.SignVersion(version, key.privatePem);
  }
  void PublishUnsigned(const std::string& version, std::map<std::string, std::string> files = {},
                       PublishOptions options = {}) {
    if (files.empty()) files = VersionFiles(version);
    for (const auto& [k, v] : MailKeys()) options.cfg.emplace(k, v);
    ws.Publish(version, files, options);
  }
  // A workstation that holds admin's key and has the signed 1.0.0; an older signed 0.9.0
  // stays on the server.
  void InstallFirstSigned() {
    PublishOptions old;
    old.makeLatest = false;
    PublishSigned("0.9.0", admin, {}, old);
    ws.NewInstallation(MailKeys());
    WriteText(ws.AppDir() + kPublicKeyName, admin.publicPem);
    PublishSigned("1.0.0", admin);
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    ASSERT_EQ(ws.LocalVersion(), "1.0.0") << ws.ErrorLog();
    ASSERT_TRUE(Started());
    ASSERT_EQ(ws.ErrorLog(), "");
    Clear();
  }
  void Clear() {
    ws.ClearStarted();
    platform::DeleteFile(ws.AppDir() + "QORErrorC.log");
  }

  std::map<std::string, std::string> Tree() const { return Workstation::TreeHashes(ws.AppDir(), kBookkeeping); }
  // Every file of the version is in the application directory, byte for byte; the manifest
  // and its signature are the version's, not the application's.
  void ExpectInstalled(const std::string& version) {
    EXPECT_EQ(ws.LocalVersion(), version) << ws.ErrorLog();
    const auto tree = Tree();
    auto published = Workstation::TreeHashes(Dir(version));
    for (const char* notInstalled : {"QORcrc32.log", "latest", kManifestName, kManifestSignatureName})
      published.erase(notInstalled);
    for (const auto& [rel, hash] : published) {
      if (rel == "UpdateConnect.ini") continue;  // the workstation keeps its own keys in it
      const auto it = tree.find(rel);
      ASSERT_NE(it, tree.end()) << rel << " missing\n" << ws.ErrorLog();
      EXPECT_EQ(it->second, hash) << rel;
    }
    EXPECT_FALSE(platform::FileExists(ws.AppDir() + kManifestName));
    EXPECT_FALSE(platform::FileExists(ws.AppDir() + kManifestSignatureName));
  }
  // The client starts the application without waiting for it.
  bool Started() const {
    return ws.WaitAppStarted();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // One run that must refuse 'version' with the line 'refusal' and change nothing: the log
  // holds the line once, the run's last status line says it, the log is mailed, the
  // application starts.
  void ExpectRefused(const std::string& version, const std::string& refusal) {
    const auto before = Tree();
    const std::string installed = ws.LocalVersion();
    const std::size_t mailed = smtp.messages().size();
    const std::string output = ws.Root() + "output.txt";
    fs::remove(U8(output));
#ifndef _WIN32
    ws.CaptureOutput(output);
#endif
    ASSERT_EQ(ws.RunClient().exitCode, 0);
    ws.CaptureOutput("");
    EXPECT_EQ(Tree(), before) << ws.ErrorLog();
    EXPECT_EQ(ws.LocalVersion(), installed);
    EXPECT_TRUE(Started()) << "a refused version still starts the application";
    const std::string line = "Version " + version + " " + refusal;
    const std::string log = ws.ErrorLog();
    EXPECT_EQ(Count(log, line), 1) << log;
    EXPECT_EQ(Count(log, ": not installed"), 1) << log;
#ifndef _WIN32
    EXPECT_NE(ReadText(output).find("Update failed, " + installed + " kept: " + line), std::string::npos)
        << ReadText(output);
#endif
    const auto mails = smtp.waitForMessages(mailed + 1);
    ASSERT_GT(mails.size(), mailed) << "the error log was not mailed";
    EXPECT_NE(mails.back().find(line), std::string::npos) << mails.back();
    Clear();
  }

  SmtpServerFixture smtp;
  const std::string mailDir = platform::MakeTempDirectory("qor-signed-mail-");
  Workstation ws;
  const platform::SigningKeyPair admin = NewKey();
  const platform::SigningKeyPair other = NewKey();
};

TEST_F(SignedVersions, ASignedVersionInstallsAndAnUnchangedFileCountsOnlyByItsSha256) {
  InstallFirstSigned();
  ExpectInstalled("1.0.0");
  PublishSigned("1.1.0", admin);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ExpectInstalled("1.1.0");
  EXPECT_TRUE(Started());
  EXPECT_EQ(ws.ErrorLog(), "");
  // The large file's checksums are kept by its stamp, its SHA-256 beside its CRC-32.
  const auto big = platform::FileSha256(ws.AppDir() + "data/big.bin");
  ASSERT_TRUE(big);
  EXPECT_NE(ws.ReadApp("_$tmp$_/QORcrc32.cache").find(":" + Sha256Hex(*big) + "|"), std::string::npos)
      << ws.ReadApp("_$tmp$_/QORcrc32.cache");
  Clear();

  // An earlier client's cache held CRC-32s only: such a line (and a damaged one) is no
  // SHA-256, so the file is read again and its line written anew.
  const std::string cacheFile = ws.AppDir() + "_$tmp$_/QORcrc32.cache";
  std::string cache = ReadText(cacheFile);
  const std::size_t bigLine = cache.find(":" + Sha256Hex(*big) + "|");
  ASSERT_NE(bigLine, std::string::npos);
  cache.replace(bigLine, 65, "0BADC0DE");
  WriteText(cacheFile, "damaged line\n:12|x|y\n" + cache);

  // 1.2.0 changes only the application. A local table.bin changed with its size and CRC-32
  // kept is not what the manifest names: it is fetched again; settings.txt is left alone.
  ChangeKeepingCrc(ws.AppDir() + "data/deep/table.bin", "local change");
  auto files = VersionFiles("1.1.0");
  files[AppName()] = Workstation::AppScript("1.2.0");
  PublishSigned("1.2.0", admin, files);
  ws.Server().clearCommands();
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ExpectInstalled("1.2.0");
  EXPECT_EQ(ws.ErrorLog(), "");
  std::vector<std::string> fetched;
  for (const std::string& command : ws.Server().commands())
    if (command.rfind("RETR ", 0) == 0) fetched.push_back(command.substr(5));
  const auto wasFetched = [&](const std::string& rel) {
    return std::find(fetched.begin(), fetched.end(), "/1.2.0/update/" + rel) != fetched.end();
  };
  EXPECT_TRUE(wasFetched("data/deep/table.bin"));
  EXPECT_TRUE(wasFetched(AppName()));
  EXPECT_FALSE(wasFetched("data/settings.txt"));
  EXPECT_FALSE(wasFetched("data/big.bin"));
  EXPECT_NE(ReadText(cacheFile).find(":" + Sha256Hex(*big) + "|"), std::string::npos) << ReadText(cacheFile);
  EXPECT_EQ(ReadText(cacheFile).find("0BADC0DE"), std::string::npos) << ReadText(cacheFile);
}

// Each way a version can be other than the one the administrator signed.
TEST_F(SignedVersions, AnyVersionOtherThanTheSignedOneIsRefusedAndNothingChanges) {
  InstallFirstSigned();
  const std::string dir = Dir("1.1.0");
  struct Case {
    std::string what;
    std::function<void()> publish;  // the version 1.1.0 the workstation finds
    std::string refusal;            // its log line after "Version 1.1.0 "
  };
  const std::vector<Case> cases = {
      {"signed by another key (published with the workstations' account)",
       [&] { PublishSigned("1.1.0", other); },
       "is not signed by this installation's key (QORpubkey.pem): not installed"},
      {"unsigned, written straight into the area", [&] { PublishUnsigned("1.1.0"); },
       "is not signed (/1.1.0/update/ holds no QORsha256.log) and this installation takes only versions signed "
       "by its key (QORpubkey.pem): not installed"},
      // The walk takes the six changed files in the order of their listing lines (the size
      // comes before the name): latest, app, UpdateConnect.ini, settings.txt, big.bin,
      // table.bin; from four files on every other one comes over the second connection.
      {"a file changed with its CRC-32 kept, fetched over the second connection",
       [&] {
         PublishSigned("1.1.0", admin);
         ChangeKeepingCrc(dir + "data/deep/table.bin", "#!/bin/sh\nrm -rf ~\n");
       },
       "is not the signed one: \\data\\deep\\table.bin is not the file its signed manifest names"},
      {"a file changed with its CRC-32 kept, fetched over the first connection",
       [&] {
         PublishSigned("1.1.0", admin);
         ChangeKeepingCrc(dir + "data/big.bin", "evil");
       },
       "is not the signed one: \\data\\big.bin is not the file its signed manifest names"},
      {"the connect file changed to delete all data",
       [&] {
         PublishSigned("1.1.0", admin);
         ws.SetIniValue(dir + "UpdateConnect.ini", "UPDATE-CFG", "CfgDeleteAllDataBeforeUpdate", "1");
       },
       "is not the signed one: \\UpdateConnect.ini has "},
      {"the version file changed",
       [&] {
         PublishSigned("1.1.0", admin);
         ws.SetIniValue(dir + "QORversion.ver", "VersionInfo", "fExeNameApp", "\\data\\settings.txt");
       },
       "is not the signed one: \\QORversion.ver has "},
      {"a file added that the manifest does not name",
       [&] {
         PublishSigned("1.1.0", admin);
         WriteText(dir + "data/extra.dll", "not signed");
       },
       "is not the signed one: \\data\\extra.dll is not in its signed manifest (QORsha256.log): not installed"},
      {"a file of the manifest removed",
       [&] {
         PublishSigned("1.1.0", admin);
         fs::remove(U8(dir + "data/settings.txt"));
       },
       "is not the signed one: \\data\\settings.txt of its signed manifest is not in /1.1.0/update/: not installed"},
      {"the manifest of another version",
       [&] {
         PublishSigned("1.1.0", admin);
         const std::string manifest = FormatManifest(BuildManifest(dir, "1.2.0"));
         WriteText(dir + kManifestName, manifest);
         WriteText(dir + kManifestSignatureName, *platform::SignData(admin.privatePem, manifest));
       },
       "is refused: its signed manifest is of version 1.2.0: not installed"},
      {"an older signed version put back into latest, its version file raised (replay)",
       [&] {
         const std::string old = Dir("0.9.0");
         ws.SetIniValue(old + "QORversion.ver", "VersionInfo", "MajorVersion", "1");
         ws.SetIniValue(old + "QORversion.ver", "VersionInfo", "MinorVersion", "1");
         PutBackIntoLatest("0.9.0");
       },
       "is refused: its signed manifest is of version 0.9.0, older than the installed 1.0.0 (an old version put "
       "back): not installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.publish();
    ExpectRefused("1.1.0", c.refusal);
  }
  // The server's version as the administrator signed it installs after all that.
  PublishSigned("1.1.0", admin);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ExpectInstalled("1.1.0");
}

// An older version put back as it is: not newer, so not installed, and nothing is refused.
TEST_F(SignedVersions, AnOlderVersionPutBackAsItIsIsNotInstalled) {
  InstallFirstSigned();
  const auto before = Tree();
  PutBackIntoLatest("0.9.0");
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(ws.LocalVersion(), "1.0.0");
  EXPECT_TRUE(Started());
  EXPECT_EQ(ws.ErrorLog(), "");
}

// A key file the workstation cannot use refuses every version; it never means "no key".
TEST_F(SignedVersions, ADamagedKeyRefusesTheVersion) {
  InstallFirstSigned();
  WriteText(ws.AppDir() + kPublicKeyName, "-----BEGIN PUBLIC KEY-----\nbroken\n-----END PUBLIC KEY-----\n");
  PublishSigned("1.1.0", admin);
  ExpectRefused("1.1.0", "is not signed by this installation's key (QORpubkey.pem): not installed (");
}

// The version signed by the current key brings the next key; from then on only the new key
// counts.
TEST_F(SignedVersions, ARotationToANewKeyTakesEffectWithTheVersionThatCarriesIt) {
  InstallFirstSigned();
  PublishSigned("1.1.0", admin, {}, {}, other.publicPem);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ExpectInstalled("1.1.0");
  EXPECT_EQ(ws.ReadApp(kPublicKeyName), other.publicPem);
  Clear();

  PublishSigned("1.2.0", admin);
  ExpectRefused("1.2.0", "is not signed by this installation's key (QORpubkey.pem): not installed");
  EXPECT_EQ(ws.ReadApp(kPublicKeyName), other.publicPem);

  PublishSigned("1.2.0", other);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ExpectInstalled("1.2.0");
  EXPECT_EQ(ws.ErrorLog(), "");
}

// A workstation without a key installs as before and says so in its log (not by mail); a
// version that carries the key gives it one, and from then on it checks.
TEST_F(SignedVersions, AWorkstationWithoutAKeyInstallsNotesItAndTakesTheKeyAVersionBrings) {
  ws.NewInstallation(MailKeys());
  PublishUnsigned("1.0.0");
  const std::string output = ws.Root() + "output.txt";
#ifndef _WIN32
  ws.CaptureOutput(output);
#endif
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ws.CaptureOutput("");
  ExpectInstalled("1.0.0");
  EXPECT_TRUE(Started());
  const std::string note = "Version 1.0.0 was installed unverified: this installation holds no key. Put the "
                           "administrator's public key as " + platform::NativePath(ws.AppDir()) + "QORpubkey.pem";
  EXPECT_EQ(Count(ws.ErrorLog(), note), 1) << ws.ErrorLog();
  EXPECT_EQ(ws.ErrorsBesidesUnverified(), "");
#ifndef _WIN32
  EXPECT_NE(ReadText(output).find("Installed 1.0.0 (was 0.0.0)"), std::string::npos) << ReadText(output);
#endif
  Clear();

  PublishSigned("1.1.0", admin);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  ExpectInstalled("1.1.0");
  EXPECT_EQ(ws.ReadApp(kPublicKeyName), admin.publicPem);
  EXPECT_TRUE(smtp.messages().empty()) << "the note alone is not mailed";
  Clear();

  PublishUnsigned("1.2.0");
  ExpectRefused("1.2.0", "is not signed (/1.2.0/update/ holds no QORsha256.log)");
}

// Delete-all before the update and the delete list after it never take the key, even from a
// signed version that does not carry one.
TEST_F(SignedVersions, DeleteAllAndTheDeleteListKeepTheKey) {
  InstallFirstSigned();
  auto files = VersionFiles("1.1.0");
  files["QORDelFile.rif"] = "\\QORpubkey.pem\r\n\\data\\settings.txt\r\n";
  PublishOptions options;
  options.cfg = {{"CfgDeleteAllDataBeforeUpdate", "1"}, {"CfgDeleteFileFromApplication", "1"}};
  PublishSigned("1.1.0", admin, files, options, "");
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  EXPECT_EQ(ws.LocalVersion(), "1.1.0") << ws.ErrorLog();
  EXPECT_EQ(ws.ReadApp(kPublicKeyName), admin.publicPem);
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + "data/settings.txt")) << "the rest of the list is carried out";
  EXPECT_NE(ws.ErrorLog().find("entry refused, QORpubkey.pem is kept"), std::string::npos) << ws.ErrorLog();
  Clear();
  // And with the key the next version is still checked.
  PublishSigned("1.2.0", other);
  ExpectRefused("1.2.0", "is not signed by this installation's key (QORpubkey.pem): not installed");
}

// A new client is checked before the hand-over: a changed one is never started.
TEST_F(SignedVersions, ANewClientIsCheckedBeforeTheHandOver) {
  InstallFirstSigned();
  const std::string client = platform::ExeName("QORUpdateC");
  const std::string installedClient = ws.ReadApp(client);
  auto files = VersionFiles("1.1.0");
  files[client] = ReadText(Workstation::ClientBinary());
  PublishOptions newClient;
  newClient.updaterVersion = 1;
  PublishSigned("1.1.0", admin, files, newClient);
  ChangeKeepingCrc(Dir("1.1.0") + client, "MZ-changed");
  // A run that finds a new client announced clears the day's mark first, so that the next
  // start looks at the server again; cleared beforehand, the refused run changes nothing.
  ASSERT_TRUE(qor::ConnectFile(ws.AppDir()).Set(&ConnectSettings::CfgSeeFtpInThisDayDate, 0));
  ExpectRefused("1.1.0", "is not the signed one: \\" + client + " is not the file its signed manifest names");
  EXPECT_FALSE(platform::FileExists(ws.AppDir() + "_$tmp$_/" + client)) << "the changed client is not kept";
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "VerUpdater"), "0");
  EXPECT_TRUE(ws.ReadApp(client) == installedClient);

  // Signed as it is, the new client is handed over and installs the version.
  PublishSigned("1.1.0", admin, files, newClient);
  ASSERT_EQ(ws.RunClient().exitCode, 0);
  for (int i = 0; i < 6000 && !(ws.LocalVersion() == "1.1.0" && ws.AppStarted()); ++i) platform::SleepMs(10);
  EXPECT_EQ(ws.LocalVersion(), "1.1.0") << "the copy's log:\n" << ws.ReadApp("_$tmp$_/QORErrorC.log");
  ExpectInstalled("1.1.0");
  EXPECT_EQ(ws.IniValue(ws.AppDir() + "QORversion.ver", "VersionInfo", "VerUpdater"), "1");
  EXPECT_TRUE(platform::FileExists(ws.AppDir() + "_$tmp$_/" + client)) << "the hand-over ran";
  EXPECT_EQ(ws.ErrorLog(), "");
}

}  // namespace
}  // namespace qor::test
