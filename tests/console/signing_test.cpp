// Signed versions from the console's side, through UpdateQOR-cli as a real child process and
// the loopback FTP server: keygen, generate and upload signing, verify, the public key a new
// workstation gets and the workstations' own account. The openssl command line checks what
// the console wrote, so the formats are the standard ones and not only self-consistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "common/crypt_pass.h"
#include "common/ini.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor::console::test {
namespace {

namespace fs = std::filesystem;

class SigningTest : public CliTest {
 protected:
  // A shell command line (openssl, sha256sum); standard error joins the output.
  CliResult Run(const std::string& command) {
    CliResult r = Shell(command);
    r.out += r.err;
    return r;
  }
  // A new key pair from keygen: KeyDir() + name (private) and + name + ".pub".
  std::string KeyDir() const { return scratch_ + "keys/"; }
  std::string MakeKey(const std::string& name) {
    fs::create_directories(KeyDir());
    const CliResult r = Cli({"keygen", "--out", KeyDir() + name});
    EXPECT_EQ(r.exit, 0) << r.err;
    return KeyDir() + name;
  }
  // The shortcut "app" signing with the key made under name.
  std::string SignWith(const std::string& name) {
    const std::string key = MakeKey(name);
    const CliResult r = Cli({"set", "SigningKeyFile=" + key});
    EXPECT_EQ(r.exit, 0) << r.err;
    return key;
  }
  // "Verified OK" from openssl for dir's manifest and signature with the public key file.
  bool OpensslVerifies(const std::string& dir, const std::string& publicKey) {
    const CliResult s = Run("openssl dgst -sha256 -verify " + Quote(publicKey) + " -signature " +
                        Quote(dir + "QORsha256.sig") + " " + Quote(dir + "QORsha256.log"));
    return s.exit == 0 && ContainsText(s.out, "Verified OK");
  }
  std::string Sha256Sum(const std::string& file) {
    const CliResult s = Run("sha256sum " + Quote(file));
    return s.out.substr(0, 64);
  }
  // The manifest's lines below its header: path -> "sha256|size".
  static std::map<std::string, std::string> ManifestEntries(const std::string& manifest) {
    std::map<std::string, std::string> entries;
    for (const auto& line : SplitText(ReplaceAll(manifest, "\r", ""), '\n')) {
      // The path is the last field and may hold '|' itself.
      const auto first = line.find('|');
      const auto second = first == std::string::npos ? first : line.find('|', first + 1);
      if (second != std::string::npos) entries[line.substr(second + 1)] = line.substr(0, second);
    }
    return entries;
  }
  std::string ServerDir(const std::string& version) const { return ServerHome() + version + "/update/"; }
  // Every file below a directory in the manifest's form ("\sub\a.txt").
  static std::set<std::string> FilesBelow(const std::string& dir) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file())
        files.insert("\\" + ReplaceAll(e.path().string().substr(dir.size()), "/", "\\"));
    return files;
  }
};

TEST_F(SigningTest, KeygenWritesAnOwnerOnlyPairThatOpensslReadsAndNeverOverwrites) {
  const std::string key = MakeKey("payroll.pem");
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(StartsWith(Read(key), "-----BEGIN PRIVATE KEY-----")) << "PKCS#8";
  EXPECT_TRUE(StartsWith(Read(key + ".pub"), "-----BEGIN PUBLIC KEY-----"));
  EXPECT_EQ(Run("openssl pkey -in " + Quote(key) + " -noout").exit, 0);
  const CliResult curve = Run("openssl pkey -in " + Quote(key) + " -noout -text");
  EXPECT_TRUE(ContainsText(curve.out, "prime256v1")) << curve.out;
  // The .pub file is the public half of the private key.
  const CliResult pub = Run("openssl pkey -in " + Quote(key) + " -pubout");
  EXPECT_EQ(pub.out, Read(key + ".pub"));
  EXPECT_EQ(Run("openssl pkey -pubin -in " + Quote(key + ".pub") + " -noout").exit, 0);

  const std::string before = Read(key), beforePub = Read(key + ".pub");
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* text;
  } cases[] = {
      {{"keygen", "--out", key}, 9, "never overwrites a key"},
      {{"keygen", "--out", KeyDir() + "other.pem", "--public", key + ".pub"}, 9, "never overwrites a key"},
      {{"keygen"}, 2, "keygen needs --out FILE"},
      {{"keygen", "--out", KeyDir() + "same.pem", "--public", KeyDir() + "same.pem"}, 2, "another file"},
      {{"keygen", "--out", scratch_ + "no/such/dir/k.pem"}, 9, "Cannot write"},
  };
  for (const auto& c : cases) {
    const CliResult r = Cli(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.args.back() << ": " << r.err;
    EXPECT_TRUE(ContainsText(r.err, c.text)) << r.err;
  }
  EXPECT_EQ(Read(key), before);
  EXPECT_EQ(Read(key + ".pub"), beforePub);
  EXPECT_FALSE(Exists(KeyDir() + "other.pem")) << "nothing half made";
  // --public names the public key's file.
  ASSERT_EQ(Cli({"keygen", "--out", KeyDir() + "b.pem", "--public", KeyDir() + "b-public.pem"}).exit, 0);
  EXPECT_TRUE(Exists(KeyDir() + "b-public.pem"));
  EXPECT_FALSE(Exists(KeyDir() + "b.pem.pub"));
  EXPECT_FALSE(Exists(Home() + "_Initialization_")) << "keygen needs no console home";
  EXPECT_FALSE(Exists(Home() + "upload"));
}

TEST_F(SigningTest, GenerateSignsEveryFileTheUploadCarriesAndOpensslAgrees) {
  SetUpShortcut();
  const std::string key = SignWith("signing.pem");
  Write(Up() + "app", "application 1");
  Write(Up() + "sub/deeper/data.bin", std::string(70000, 'd'));
  Write(Up() + "a|b.txt", "a bar in the name");
  Write(Up() + "notes.bak", "left out by default");
  Write(Up() + ".qorignore", "*.tmp\n");
  Write(Up() + "scratch.tmp", "left out by .qorignore");
  CliResult r = Cli({"generate", "--upload-dir", Up(), "--run-file", "app", "--set-version", "1.0.0"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_FALSE(ContainsText(r.err, "not signed")) << r.err;
  EXPECT_EQ(Read(Up() + "QORpubkey.pem"), Read(key + ".pub"));
  EXPECT_TRUE(OpensslVerifies(Up(), key + ".pub"));
  EXPECT_TRUE(ContainsText(Read(Up() + "QORsha256.log"), "QORsha256 1\r\nVersion=1.0.0\r\n"));

  r = Cli({"upload", "--upload-dir", Up()});
  ASSERT_EQ(r.exit, 0) << r.err;
  // The manifest names exactly what the server's version directory holds, with the bytes
  // the server holds.
  const std::string dir = ServerDir("1.0.0");
  EXPECT_TRUE(OpensslVerifies(dir, key + ".pub"));
  const auto entries = ManifestEntries(Read(dir + "QORsha256.log"));
  std::set<std::string> onServer = FilesBelow(dir);
  onServer.erase("\\QORsha256.log");
  onServer.erase("\\QORsha256.sig");
  std::set<std::string> listed;
  for (const auto& [path, hashAndSize] : entries) listed.insert(path);
  EXPECT_EQ(listed, onServer);
  for (const char* own : {"\\QORversion.ver", "\\latest", "\\UpdateConnect.ini", "\\QORcrc32.log", "\\QORpubkey.pem",
                          "\\app", "\\sub\\deeper\\data.bin", "\\a|b.txt"})
    EXPECT_TRUE(listed.count(own)) << own;
  EXPECT_FALSE(listed.count("\\notes.bak"));
  EXPECT_FALSE(listed.count("\\scratch.tmp"));
  for (const auto& [path, hashAndSize] : entries) {
    const std::string file = dir + ReplaceAll(path.substr(1), "\\", "/");
    EXPECT_EQ(hashAndSize, Sha256Sum(file) + "|" + std::to_string(fs::file_size(file))) << path;
  }
  // Both went up before the root latest changed.
  const auto commands = ServerCommands();
  auto at = [&](const std::string& command) {
    return std::find(commands.begin(), commands.end(), command) - commands.begin();
  };
  ASSERT_LT(at("STOR /1.0.0/update/QORsha256.sig"), static_cast<long>(commands.size()));
  EXPECT_LT(at("STOR /1.0.0/update/QORsha256.log"), at("STOR /latest"));
  EXPECT_LT(at("STOR /1.0.0/update/QORsha256.sig"), at("STOR /latest"));

  r = Cli({"verify"});
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_TRUE(ContainsText(r.out, "signature good")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "Version 1.0.0 is signed and whole")) << r.out;
}

TEST_F(SigningTest, WithoutAKeyGenerateWarnsAndLeavesNoManifest) {
  SetUpShortcut();
  Write(Up() + "app", "application");
  // A pair an earlier, signed generation left.
  Write(Up() + "QORsha256.log", "stale");
  Write(Up() + "QORsha256.sig", "stale");
  const CliResult r = Cli({"generate", "--upload-dir", Up(), "--run-file", "app"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.err, "warning: This version is not signed: workstations cannot check")) << r.err;
  EXPECT_TRUE(ContainsText(r.err, "SigningKeyFile")) << r.err;
  EXPECT_FALSE(Exists(Up() + "QORsha256.log"));
  EXPECT_FALSE(Exists(Up() + "QORsha256.sig"));
  EXPECT_FALSE(Exists(Up() + "QORpubkey.pem"));
  EXPECT_TRUE(Exists(Up() + "QORcrc32.log"));
}

TEST_F(SigningTest, TheFirstSignedVersionAfterUnsignedOnesBringsANewClient) {
  SetUpShortcut();
  Write(Up() + "app", "application");
  // The fleet runs clients from before signed versions: they would refuse a signed one.
  ASSERT_EQ(Cli({"generate", "--upload-dir", Up(), "--run-file", "app", "--upload"}).exit, 0);
  SignWith("signing.pem");
  const std::string versionFile = Read(Up() + "QORversion.ver");
  CliResult r = Cli({"generate", "--upload-dir", Up(), "--run-file", "app", "--upload"});
  EXPECT_EQ(r.exit, 3) << r.err;
  EXPECT_TRUE(ContainsText(r.err, "--new-client")) << r.err;
  EXPECT_FALSE(Exists(ServerDir("1.0.1") + "QORversion.ver")) << "nothing published";
  EXPECT_EQ(Read(Up() + "QORversion.ver"), versionFile) << "the refusal changed the upload directory";
  // With the client that knows signed versions it goes through (the run file still the
  // previous version's), and later signed versions need no new client.
  Write(Up() + platform::ExeName("QORUpdateC"), "client that checks signatures");
  r = Cli({"generate", "--upload-dir", Up(), "--new-client", "--upload"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(OpensslVerifies(ServerDir("1.0.1"), KeyDir() + "signing.pem.pub"));
  EXPECT_EQ(IniFile(ServerDir("1.0.1") + "QORversion.ver").ReadString("VersionInfo", "fExeNameApp", ""), "\\app");
  r = Cli({"generate", "--upload-dir", Up(), "--run-file", "app", "--upload"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Exists(ServerDir("1.0.2") + "QORsha256.sig"));
}

TEST_F(SigningTest, CarryKeyBringsTheNextKeySignedByTheCurrentOne) {
  SetUpShortcut();
  const std::string current = SignWith("current.pem");
  const std::string next = MakeKey("next.pem");
  Write(Up() + "app", "application");
  // The next key's point moved off the curve: its form is right, no signature could match it.
  std::string offCurve = Read(next + ".pub");
  const auto pad = offCurve.find("==\n-----END");
  ASSERT_NE(pad, std::string::npos) << offCurve;
  offCurve[pad - 2] = offCurve[pad - 2] == 'A' ? 'B' : 'A';  // the last byte of y
  Write(KeyDir() + "off-curve.pub", offCurve);
  // What cannot start a rotation.
  struct Case {
    std::string carried;
    int exit;
    const char* text;
  } cases[] = {
      {next, 2, "holds a private key"},  // the private half would reach every workstation
      {Up() + "app", 2, "no public key"},
      {KeyDir() + "off-curve.pub", 2, "no public key"},
      {KeyDir() + "missing.pub", 9, "Cannot read"},
  };
  for (const auto& c : cases) {
    const CliResult r = Cli({"generate", "--upload-dir", Up(), "--run-file", "app", "--carry-key", c.carried});
    EXPECT_EQ(r.exit, c.exit) << c.carried << ": " << r.err;
    EXPECT_TRUE(ContainsText(r.err, c.text)) << r.err;
    EXPECT_FALSE(Exists(Up() + "QORversion.ver")) << "nothing generated";
  }

  CliResult r = Cli({"generate", "--upload-dir", Up(), "--run-file", "app", "--carry-key", next + ".pub", "--upload"});
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::string dir = ServerDir("1.0.0");
  EXPECT_EQ(Read(dir + "QORpubkey.pem"), Read(next + ".pub"));
  EXPECT_TRUE(OpensslVerifies(dir, current + ".pub"));
  EXPECT_FALSE(OpensslVerifies(dir, next + ".pub"));
  // Then the switch: the next version is signed by the new key and carries it.
  ASSERT_EQ(Cli({"set", "SigningKeyFile=" + next}).exit, 0);
  r = Cli({"generate", "--upload-dir", Up(), "--upload"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Read(ServerDir("1.0.1") + "QORpubkey.pem"), Read(next + ".pub"));
  EXPECT_TRUE(OpensslVerifies(ServerDir("1.0.1"), next + ".pub"));
  EXPECT_EQ(Cli({"verify", "1.0.0", "--public-key", current + ".pub"}).exit, 0);

  // A rotation needs a current key to sign with.
  ASSERT_EQ(Cli({"set", "SigningKeyFile="}).exit, 0);
  r = Cli({"generate", "--upload-dir", Up(), "--carry-key", next + ".pub"});
  EXPECT_EQ(r.exit, 3) << r.err;
  EXPECT_TRUE(ContainsText(r.err, "must be signed by the current one")) << r.err;
}

TEST_F(SigningTest, UploadSignsAFileChangedAfterGenerateAsItIsUploaded) {
  SetUpShortcut();
  const std::string key = SignWith("signing.pem");
  Write(Up() + "app", "application");
  Write(Up() + "data.txt", "as generated");
  ASSERT_EQ(Cli({"generate", "--upload-dir", Up(), "--run-file", "app"}).exit, 0);
  Write(Up() + "data.txt", "changed after generate, longer");
  const CliResult r = Cli({"upload", "--upload-dir", Up()});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(ContainsText(r.err, "Changed since generate: \\data.txt.")) << r.err;
  const std::string dir = ServerDir("1.0.0");
  EXPECT_EQ(Read(dir + "data.txt"), "changed after generate, longer");
  EXPECT_TRUE(OpensslVerifies(dir, key + ".pub"));
  EXPECT_EQ(ManifestEntries(Read(dir + "QORsha256.log"))["\\data.txt"],
            Sha256Sum(dir + "data.txt") + "|" + std::to_string(fs::file_size(dir + "data.txt")));
  const CliResult verify = Cli({"verify"});
  EXPECT_EQ(verify.exit, 0) << verify.out << verify.err;  // checksum list made anew too

  // Generated before the key was set: the upload signs it and adds the public key.
  ASSERT_EQ(Cli({"set", "SigningKeyFile="}).exit, 0);
  ASSERT_EQ(Cli({"generate", "--upload-dir", Up()}).exit, 0);
  EXPECT_FALSE(Exists(Up() + "QORsha256.sig"));
  fs::remove(Up() + "QORpubkey.pem");  // as a directory never signed before holds none
  ASSERT_EQ(Cli({"set", "SigningKeyFile=" + key}).exit, 0);
  ASSERT_EQ(Cli({"upload", "--upload-dir", Up()}).exit, 0);
  EXPECT_EQ(Read(ServerDir("1.0.1") + "QORpubkey.pem"), Read(key + ".pub"));
  EXPECT_TRUE(OpensslVerifies(ServerDir("1.0.1"), key + ".pub"));
  EXPECT_EQ(Cli({"verify"}).exit, 0);
}

// Each case damages a pristine signed version on the server in one way; verify names it.
TEST_F(SigningTest, VerifyChecksSignatureAndEveryFileAndNamesWhatIsWrong) {
  SetUpShortcut();
  const std::string key = SignWith("signing.pem");
  const std::string other = MakeKey("other.pem");
  Write(Up() + "app", "application");
  Write(Up() + "sub/b.txt", "bbbb");
  ASSERT_EQ(Cli({"generate", "--upload-dir", Up(), "--run-file", "app", "--upload"}).exit, 0);
  const std::string dir = ServerDir("1.0.0");
  const std::string pristine = scratch_ + "pristine/";
  fs::copy(dir, pristine, fs::copy_options::recursive);
  const std::string otherSignature = Run("openssl dgst -sha256 -sign " + Quote(other) + " -out " +
                                         Quote(scratch_ + "other.sig") + " " + Quote(dir + "QORsha256.log")).exit == 0
                                         ? Read(scratch_ + "other.sig")
                                         : std::string();
  ASSERT_FALSE(otherSignature.empty());
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::vector<std::string> args;
    std::vector<std::string> lines;  // in the output, in this order
    std::string err;
  } cases[] = {
      {"a file changed on the server, same size",
       [&] { Write(dir + "sub/b.txt", "BBBB"); },
       {},
       {"changed  \\sub\\b.txt (CRC-32 differs from QORcrc32.log; SHA-256 differs from QORsha256.log)\n"},
       "is damaged: 0 missing, 0 extra, 1 changed"},
      {"a file of another size",
       [&] { Write(dir + "app", "application, now longer"); },
       {},
       {"changed  \\app (CRC-32 differs from QORcrc32.log; size 23, QORsha256.log says 11)\n"},
       "1 changed"},
      {"an extra file",
       [&] { Write(dir + "stray.dll", "planted"); },
       {},
       {"extra    \\stray.dll (not in QORsha256.log)\n"},
       "1 extra"},
      {"a missing file",
       [&] { fs::remove(dir + "sub/b.txt"); },
       {},
       {"missing  \\sub\\b.txt\n"},
       "1 missing"},
      {"a signature by another key",
       [&] { Write(dir + "QORsha256.sig", otherSignature); },
       {},
       {"signature bad: QORsha256.sig is not a signature of QORsha256.log by this key"},
       "is not signed by this key"},
      {"a manifest changed after signing",
       [&] { Write(dir + "QORsha256.log", ReplaceAll(Read(dir + "QORsha256.log"), "Version=1.0.0", "Version=1.0.1")); },
       {},
       {"signature bad:"},
       "is not signed by this key"},
      {"no signature at all",
       [&] { fs::remove(dir + "QORsha256.sig"); },
       {},
       {"signature missing: no QORsha256.sig in the version directory\n"},
       "Version 1.0.0 is not signed (no QORsha256.sig in the version directory)."},
      {"checked with another public key",
       [] {},
       {"--public-key", other + ".pub"},
       {"signature bad:"},
       "is not signed by this key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::copy(pristine, dir, fs::copy_options::recursive);
    ASSERT_EQ(Cli({"verify"}).exit, 0);
    c.damage();
    std::vector<std::string> args = {"verify", "1.0.0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = Cli(args);
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    std::size_t from = 0;
    for (const auto& line : c.lines) {
      const auto at = r.out.find(line, from);
      EXPECT_NE(at, std::string::npos) << line << " in:\n" << r.out;
      if (at != std::string::npos) from = at;
    }
    EXPECT_TRUE(ContainsText(r.err, c.err)) << r.err;
  }
  // A key file that is no public key is a usage error, before anything connects.
  const CliResult r = Cli({"verify", "--public-key", key});
  EXPECT_EQ(r.exit, 2) << r.err;
}

TEST_F(SigningTest, NewWorkstationsGetThePublicKeyOnlyWhileAKeyIsSet) {
  SetUpShortcut();
  const std::string init = Home() + "_Initialization_/app/";
  const std::string stick = scratch_ + "stick/";
  ASSERT_EQ(Cli({"bundle", stick, "--run-file", "app"}).exit, 0);
  EXPECT_FALSE(Exists(stick + "QORpubkey.pem"));
  const std::string key = SignWith("signing.pem");
  CliResult r = Cli({"init-file", "--run-file", "app"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Read(init + "QORpubkey.pem"), Read(key + ".pub"));
  fs::remove_all(stick);
  r = Cli({"bundle", stick, "--run-file", "app"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(Read(stick + "QORpubkey.pem"), Read(key + ".pub"));
  EXPECT_TRUE(ContainsText(r.out, "QORpubkey.pem")) << r.out;
  // Signing switched off: a key left behind would make new workstations refuse every version.
  ASSERT_EQ(Cli({"set", "SigningKeyFile="}).exit, 0);
  ASSERT_EQ(Cli({"init-file", "--run-file", "app"}).exit, 0);
  EXPECT_FALSE(Exists(init + "QORpubkey.pem"));
}

TEST_F(SigningTest, AKeyThatCannotSignStopsGenerationBeforeAnythingIsWritten) {
  SetUpShortcut();
  Write(Up() + "app", "application");
  const std::string inUpload = Up() + "keys/signing.pem";
  Write(inUpload, Read(MakeKey("k.pem")));
  Write(scratch_ + "garbage.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  struct Case {
    std::string key;
    int exit;
    const char* text;
  } cases[] = {
      {inUpload, 3, "lies in the upload directory"},
      {scratch_ + "garbage.pem", 3, "is no P-256 private key"},
      {scratch_ + "missing.pem", 9, "Cannot read the signing key"},
  };
  for (const auto& c : cases) {
    const CliResult set = Cli({"set", "SigningKeyFile=" + c.key});
    ASSERT_EQ(set.exit, 0) << set.err;
    // Saved, with a warning at once where the key cannot be read as one.
    if (c.key != inUpload) {
      EXPECT_TRUE(ContainsText(set.err, "warning: ") && ContainsText(set.err, c.text)) << set.err;
    }
    const CliResult r = Cli({"generate", "--upload-dir", Up(), "--run-file", "app"});
    EXPECT_EQ(r.exit, c.exit) << c.key << ": " << r.err;
    EXPECT_TRUE(ContainsText(r.err, c.text)) << r.err;
    EXPECT_FALSE(Exists(Up() + "QORversion.ver"));
    EXPECT_FALSE(Exists(Up() + "QORsha256.log"));
  }
}

// The workstations' connect files carry their own account; the console keeps publishing with
// its own; no password shows up anywhere in clear.
TEST_F(SigningTest, WorkstationAccountGoesToTheWorkstationsAndNoPasswordLeaks) {
  SetUpShortcut();
  const std::string wsPassword = "ws-Secret-42";
  CliResult r = Cli({"set", "WorkstationPassword=" + wsPassword});
  EXPECT_EQ(r.exit, 2);
  EXPECT_TRUE(ContainsText(r.err, "--workstation-password-stdin")) << r.err;
  r = Cli({"set", "WorkstationUser=reader", "--workstation-password-stdin", "LOGDebugMode=1"}, wsPassword + "\n");
  ASSERT_EQ(r.exit, 0) << r.err;
  std::string outputs = r.out + r.err;
  auto keep = [&](const CliResult& result) {
    outputs += result.out + result.err;
    return result;
  };
  r = keep(Cli({"show"}));
  EXPECT_TRUE(ContainsText(r.out, "WorkstationUser=reader\n")) << r.out;
  EXPECT_TRUE(ContainsText(r.out, "WorkstationPassword=(set)\n")) << r.out;
  Write(Up() + "app", "application");
  r = keep(Cli({"-v", "generate", "--upload-dir", Up(), "--run-file", "app", "--upload"}));
  ASSERT_EQ(r.exit, 0) << r.err;
  r = keep(Cli({"bundle", scratch_ + "stick/", "--run-file", "app"}));
  ASSERT_EQ(r.exit, 0) << r.err;
  for (const std::string& file : {ServerDir("1.0.0") + "UpdateConnect.ini", Home() + "_Initialization_/app/UpdateConnect.ini",
                                  scratch_ + "stick/UpdateConnect.ini"}) {
    const IniFile ini(file);
    EXPECT_EQ(ini.ReadString("UPDATE-CFG", "FTPUserName", ""), "reader") << file;
    EXPECT_EQ(CryptPass(ini.ReadString("UPDATE-CFG", "FTPPassword", "")), wsPassword) << file;
  }
  // The console itself logged in with its own account all along.
  for (const auto& command : ServerCommands()) EXPECT_NE(command, "USER reader");
  EXPECT_EQ(IniFile(ConfigFile()).ReadString("app", "FTPUserName", ""), ServerUser());
  // Nowhere in clear: output, settings, logs, the debug trace, any file of the console's home.
  for (const std::string& secret : {wsPassword, ServerPassword()}) {
    EXPECT_FALSE(ContainsText(outputs, secret)) << secret;
    for (const std::string& root : {Home(), ServerHome()})
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) {
          EXPECT_FALSE(ContainsText(Read(e.path().string()), secret)) << e.path();
        }
      }
  }
  EXPECT_EQ(fs::status(ConfigFile()).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

}  // namespace
}  // namespace qor::console::test
