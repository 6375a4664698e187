// Platform tests of what only the Linux implementation has, left out of the Windows build:
// the emulated machine (hive file, declared drives, QOR_OS, the machine root, the emulated
// service manager and system programs, whose
// message boxes some tests count), execute bits, sessions, the terminal, Linux path
// forms; and what a real Windows machine cannot promise a test: a registry of its own (the
// real one is shared and enumerates keys sorted) and fixed date formats (Windows takes the
// user's locale, e.g. "M/d/yyyy" and "h:mm:ss tt").
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/posix/emulation/emulation.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "platform_test.h"

namespace qor::platform::test {
namespace {

namespace fs = std::filesystem;

using FilesTest = PlatformTest;
using ProcessTest = PlatformTest;
using RegistryTest = PlatformTest;
using ServicesTest = PlatformTest;
using SystemTest = PlatformTest;
using UiTest = PlatformTest;

// WaitForState polls QueryServiceState every 5 ms until it reports the wanted state or the
// deadline passes. It returns the last state it read, so callers compare that result with the
// wanted state and a timeout shows up as a mismatch. The first query runs before the loop, so a
// state already reached returns at once without sleeping.
int WaitForState(const std::string& name, int state, int timeoutMs = 10000) {
  // The deadline is fixed once from the tick count; with the default of 10000 ms, polling stops
  // about ten seconds after the call.
  const long long end = TickCountMs() + timeoutMs;
  int current = QueryServiceState(name);
  while (current != state && TickCountMs() < end) {
    SleepMs(5);
    current = QueryServiceState(name);
  }
  return current;
}

// Builds the config every service test installs. Each service gets the same display name, which
// InstallWritesTheServiceKey reads back from the registry.
ServiceConfig HelperService(const std::string& name, const std::string& helper, const std::string& args = "") {
  ServiceConfig c;
  c.name = name;
  c.displayName = "QORUpdateNsvr urgent tcp server - {0A1B}";
  // The helper path is quoted so blanks in it stay one word, and args are added after a single
  // blank only when given. Helper "/h/x" with args "vanish" gives "\"/h/x\" vanish"; without args
  // it is just "\"/h/x\"", as the ImagePath check expects.
  c.imagePath = "\"" + helper + "\"" + (args.empty() ? "" : " " + args);
  c.interactive = true;
  return c;
}

// A freshly written file reports only the archive bit, and a missing path reports
// kInvalidAttributes rather than zero.
TEST_F(FilesTest, AttributesRoundTripAndFollowRenames) {
  const std::string file = work_ + "f.dat";
  Write(file, "data");
  EXPECT_EQ(GetFileAttributes(file), unsigned{kAttrArchive});
  EXPECT_EQ(GetFileAttributes(work_ + "none"), kInvalidAttributes);

  // Each set replaces the whole attribute word rather than adding to it, so every value, including
  // 0 which clears everything, must read back exactly.
  const unsigned wanted[] = {kAttrHidden | kAttrSystem, kAttrReadOnly | kAttrHidden, 0u,
                             kAttrReadOnly | kAttrArchive, kAttrArchive};
  for (const unsigned attrs : wanted) {
    ASSERT_TRUE(SetFileAttributes(file, attrs));
    EXPECT_EQ(GetFileAttributes(file), attrs) << attrs;
  }
  // Read-only is the write permission itself.
  ASSERT_TRUE(SetFileAttributes(file, kAttrReadOnly));
  // Masking with fs::perms::all keeps only permission bits; then all three write bits (owner,
  // group, others) must be clear.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  ASSERT_TRUE(SetFileAttributes(file, kAttrHidden));
  // The hidden bit set just before the rename must be found under the new name.
  ASSERT_TRUE(RenameFile(file, work_ + "g.dat"));
  EXPECT_EQ(GetFileAttributes(work_ + "g.dat"), unsigned{kAttrHidden});
  // A new file under the old name starts with the defaults.
  Write(file, "new");
  // A new file at the old name must not inherit the hidden bit of the file that was renamed away.
  EXPECT_EQ(GetFileAttributes(file), unsigned{kAttrArchive});

  ASSERT_TRUE(CreateDir(work_ + "d"));
  // Directories report kAttrDirectory where files report archive, and setting hidden keeps the
  // directory bit in what is read back.
  EXPECT_EQ(GetFileAttributes(work_ + "d"), unsigned{kAttrDirectory});
  ASSERT_TRUE(SetFileAttributes(work_ + "d", kAttrHidden));
  EXPECT_EQ(GetFileAttributes(work_ + "d"), unsigned{kAttrDirectory | kAttrHidden});
}

// Only content decides: an ELF header and a "#!" script count as programs, while plain text and a
// lone "#", too short to be "#!", do not. Each content takes three routes: the fixture's Write, a
// raw stream followed by MarkExecutableIfProgram, and CopyFile from a raw file.
TEST_F(FilesTest, ProgramsGetExecuteBits) {
  struct Case {
    const char* name;
    std::string bytes;
    bool executable;
  };
  // The literal is split after "\x7f" so the hex escape ends there instead of absorbing the
  // following E.
  const Case cases[] = {{"elf", std::string("\x7f" "ELF\x02\x01", 6), true},
                        {"script", "#!/bin/sh\necho hi\n", true},
                        {"text", "plain text", false},
                        {"short", "#", false}};
  // Only the owner's execute bit is checked.
  const auto isExec = [](const std::string& p) {
    return (fs::status(p).permissions() & fs::perms::owner_exec) != fs::perms::none;
  };
  for (const auto& c : cases) {
    const std::string written = work_ + c.name;
    Write(written, c.bytes);
    EXPECT_EQ(isExec(written), c.executable) << "WriteFileAtomic " << c.name;
    // A download arrives without modes; MarkExecutableIfProgram gives them.
    const std::string downloaded = work_ + c.name + ".dl";
    { std::ofstream(downloaded, std::ios::binary) << c.bytes; }
    // A file made by a plain stream is expected to have no execute bit, so a later true result can
    // only come from MarkExecutableIfProgram.
    EXPECT_FALSE(isExec(downloaded));
    MarkExecutableIfProgram(downloaded);
    EXPECT_EQ(isExec(downloaded), c.executable) << "Mark " << c.name;
    const std::string copied = work_ + c.name + ".copy";
    { std::ofstream(work_ + "plain", std::ios::binary) << c.bytes; }
    // The source was written by a plain stream and has no execute bits, so an executable copy
    // shows that CopyFile judged the content rather than copying the source's modes.
    ASSERT_TRUE(CopyFile(work_ + "plain", copied, true));
    EXPECT_EQ(isExec(copied), c.executable) << "CopyFile " << c.name;
  }
}

TEST_F(FilesTest, DeclaredDrivesReplaceTheMountTable) {
  const std::string cd = work_ + "cd", disk = work_ + "disk", spare = work_ + "spare";
  for (const auto& d : {cd, disk, spare}) ASSERT_TRUE(ForceDirectories(d));
  // The ini names each drive by a section holding its path. The test shows that a trailing slash
  // in the section name is optional, that blanks around "=" and the case of the type do not
  // matter, and that ";" lines are comments.
  Write(posix::MachineRoot() + "drives.ini",
        "; drives of this machine\n"
        "[" + cd + "]\ntype=cdrom\n\n"
        "[" + disk + "/]\ntype=fixed\nfree=0\n"
        "[" + spare + "]\ntype = Fixed\nfree = 20000000\n");
  // With drives declared, only they are listed, in file order, which is why the count is exactly 3
  // and the mount table adds nothing.
  const auto drives = ListDrives();
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].root, cd + "/");
  EXPECT_EQ(drives[0].type, DriveType::CdRom);
  EXPECT_EQ(drives[1].root, disk + "/");
  EXPECT_EQ(drives[1].type, DriveType::Fixed);
  // A declared free=0 is reported as 0, not replaced by the file system's figure.
  EXPECT_EQ(DiskFreeSpace(disk + "/"), 0u);
  EXPECT_EQ(DiskFreeSpace(spare), 20000000u);
  // A path below a declared root takes that drive's figure, however deep it lies.
  EXPECT_EQ(DiskFreeSpace(spare + "/deeper/file"), 20000000u);
  // An undeclared figure is the file system's own.
  EXPECT_GT(DiskFreeSpace(cd).value_or(0), 0u);
  // DriveOfPath gives the declared root with one trailing slash. A path under no declared drive
  // gives an empty string, because "/" is not declared here.
  EXPECT_EQ(DriveOfPath(spare + "/x/y"), spare + "/");
  EXPECT_EQ(DriveOfPath("/somewhere/else"), "");
}

// Without a drives.ini the mount table is used: no root under /proc may appear, and "/" must be
// listed as a fixed drive.
TEST_F(FilesTest, MountTableGivesTheRootFileSystemAsFixedDrive) {
  const auto drives = ListDrives();
  bool rootFixed = false;
  for (const auto& d : drives) {
    EXPECT_FALSE(d.root.rfind("/proc", 0) == 0) << d.root;
    if (d.root == "/" && d.type == DriveType::Fixed) rootFixed = true;
  }
  EXPECT_TRUE(rootFixed);
  // The work directory lies on some mounted drive, so its drive is never empty and its free space
  // is positive.
  EXPECT_EQ(DriveOfPath(work_).empty(), false);
  EXPECT_GT(DiskFreeSpace(work_).value_or(0), 0u);
}

TEST_F(ProcessTest, UnquotedProgramWithBlanksIsExtendedToAnExistingFile) {
  ASSERT_TRUE(ForceDirectories(work_ + "My App"));
  Write(work_ + "My App/run me", "#!/bin/sh\nexit 0\n");
  // The unquoted words are "...My", "App/run", "me", "-x". Since "...My App/run me" names an
  // existing file, the first three are joined into the program, and the quoted "a b" stays one
  // argument without its quotes.
  EXPECT_EQ(SplitCommandLine(work_ + "My App/run me -x \"a b\""),
            (std::vector<std::string>{work_ + "My App/run me", "-x", "a b"}));
  // Nothing to extend to: the words stay apart.
  EXPECT_EQ(SplitCommandLine(work_ + "Nope App/x -y"),
            (std::vector<std::string>{work_ + "Nope", "App/x", "-y"}));
  // StartProcess splits the line the same way; the script has execute bits because Write marks
  // "#!" files, so it runs and exits 0.
  Process p = StartProcess(work_ + "My App/run me -x");
  ASSERT_TRUE(p.Valid());
  EXPECT_EQ(p.Wait(10000), WaitResult::Ended);
  EXPECT_EQ(p.ExitCode(), 0);
}

TEST_F(ProcessTest, StartsInTheWorkingDirectoryAndANewSession) {
  StartOptions options;
  options.workingDirectory = work_;
  options.newConsole = true;
  options.show = ShowMode::Hidden;
  // The shell writes its working directory, its session id and its own pid, all relative to work_.
  // This only works if workingDirectory took effect before the command ran.
  Process p = StartProcessArgs({"/bin/sh", "-c", "pwd > where.txt; ps -o sid= -p $$ > sid.txt; echo $$ > pid.txt"}, options);
  ASSERT_TRUE(p.Valid());
  ASSERT_EQ(p.Wait(10000), WaitResult::Ended);
  // pwd prints the directory without a trailing slash, hence ExcludeTrailingDelim.
  EXPECT_EQ(ReadWholeFile(work_ + "where.txt").value_or(""), ExcludeTrailingDelim(work_) + "\n");
  // A new console is a new session: the child leads it.
  const auto sid = ReadWholeFile(work_ + "sid.txt");
  const auto pid = ReadWholeFile(work_ + "pid.txt");
  ASSERT_TRUE(sid && !sid->empty());
  // A session id equal to the shell's pid means the shell leads a session of its own. std::stoi
  // skips the leading blanks from ps and stops at the newline.
  EXPECT_EQ(std::stoi(*sid), std::stoi(pid.value_or("0")));
}

TEST_F(ProcessTest, RegeditImportsThroughARealChildProcess) {
  const std::string reg = work_ + "import.reg";
  // The file covers escaped backslashes and quotes, a hex dword, the default value "@", a hex
  // value continued on the next line, a value deletion "=-" and a key deletion "[-...]".
  Write(reg,
        "REGEDIT4\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Acme\\App]\r\n"
        "\"Path\"=\"C:\\\\Acme\\\\App\"\r\n"
        "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
        "\"Count\"=dword:0000002a\r\n"
        "@=\"default\"\r\n"
        "\"Blob\"=hex:01,ff,\\\r\n  10\r\n"
        "\"Gone\"=-\r\n"
        "[-HKEY_CURRENT_USER\\Software\\Old]\r\n");
  // Seed the value and the subkey that the file deletes, so that the deletions can be seen.
  ASSERT_TRUE(RegWriteString(RegRoot::LocalMachine, "Software\\Acme\\App", "Gone", "x"));
  ASSERT_TRUE(RegWriteString(RegRoot::CurrentUser, "Software\\Old\\Sub", "v", "x"));

  // Bare names with and without ".exe" and in another case, the emulated System32 path and a
  // Windows path must all reach the same regedit. Importing four times must leave the same result
  // as importing once.
  const std::vector<std::string> programs{"regedit.exe", "REGEDIT", SystemDir() + "regedit.exe",
                                          "C:\\WINDOWS\\regedit.exe"};
  for (const auto& program : programs) {
    Process p = StartHelper({"run", program + " /s \"" + reg + "\""});
    ASSERT_TRUE(p.Valid());
    ASSERT_EQ(p.Wait(20000), WaitResult::Ended);
    EXPECT_EQ(p.ExitCode(), 0) << program;
  }
  const std::string key = "Software\\Acme\\App";
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, "Path"), "C:\\Acme\\App");
  // Value names match without regard to case: "quote" finds "Quote".
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, "quote"), "say \"hi\"");
  EXPECT_EQ(RegReadDword(RegRoot::LocalMachine, key, "Count"), 42u);
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, ""), "default");
  // A binary value read as a string comes back in "hex:" form, with the continued line joined:
  // 01,ff,10.
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, "Blob"), "hex:01,ff,10");
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, "Gone"), std::nullopt);
  // The key deletion removes Software\Old together with its subkey Sub, but leaves the parent
  // Software in place.
  EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "Software\\Old"));
  EXPECT_TRUE(RegKeyExists(RegRoot::CurrentUser, "Software"));

  // A file that is no registry file fails with a non-zero exit code and changes nothing.
  Write(work_ + "bad.reg", "this is not a registry file\n[HKEY_CURRENT_USER\\X]\n");
  // The file has no header line, so even its well-formed key line is not applied, as the next
  // check shows.
  Process bad = StartHelper({"run", "regedit.exe /s " + work_ + "bad.reg"});
  ASSERT_EQ(bad.Wait(20000), WaitResult::Ended);
  EXPECT_NE(bad.ExitCode(), 0);
  EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "X"));
  // A missing file as well.
  Process missing = StartHelper({"run", "regedit /s " + work_ + "none.reg"});
  ASSERT_EQ(missing.Wait(20000), WaitResult::Ended);
  EXPECT_NE(missing.ExitCode(), 0);
}

TEST_F(ProcessTest, RegisterAndUnregisterThroughRegsvr32) {
  const std::string dll = work_ + "Comp.ocx";
  Write(dll, "MZ not really");
  const std::string registrar = "QORPlatform\\Registrar\\Servers";
  // Registering only needs the file to exist; its content is not a real library. The registrar key
  // under ClassesRoot gets a value named by the file's path.
  Process reg = StartHelper({"run", "regsvr32.exe /s " + dll});
  ASSERT_EQ(reg.Wait(20000), WaitResult::Ended);
  EXPECT_EQ(reg.ExitCode(), 0);
  EXPECT_TRUE(RegReadString(RegRoot::ClassesRoot, registrar, dll).has_value());

  // A mixed-case program name, a quoted path and "/u" before "/s" are all accepted, and
  // unregistering removes the value again.
  Process unreg = StartHelper({"run", "Regsvr32 /u /s \"" + dll + "\""});
  ASSERT_EQ(unreg.Wait(20000), WaitResult::Ended);
  EXPECT_EQ(unreg.ExitCode(), 0);
  EXPECT_FALSE(RegReadString(RegRoot::ClassesRoot, registrar, dll).has_value());

  Process missing = StartHelper({"run", "regsvr32.exe /s " + work_ + "none.dll"});
  ASSERT_EQ(missing.Wait(20000), WaitResult::Ended);
  // A missing file ends with exit code 3, which differs from the nonzero code regedit gives.
  EXPECT_EQ(missing.ExitCode(), 3);

  // Without /s the registrar's message box is shown (recorded, never blocking).
  Process loud = StartHelper({"run", "regsvr32.exe " + dll});
  ASSERT_EQ(loud.Wait(20000), WaitResult::Ended);
  EXPECT_EQ(loud.ExitCode(), 0);
  // Witness reads a log that the emulated programs append to. The message text carries the full
  // path of the registered file.
  const auto log = Witness("msgbox.log");
  EXPECT_NE(log.find("DllRegisterServer in " + dll + " succeeded."), std::string::npos) << log;
}

TEST_F(RegistryTest, HiveIsOneFileReplacedWholeAndADamagedHiveIsNeverOverwritten) {
  // The first write creates the hive file under the machine root.
  ASSERT_TRUE(RegWriteString(RegRoot::CurrentUser, "A", "v", "1"));
  const std::string hive = posix::MachineRoot() + "registry.hive";
  ASSERT_TRUE(FileExists(hive));
  // Writes leave no temporary files next to the hive.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(RegWriteDword(RegRoot::CurrentUser, "A", "n", static_cast<std::uint32_t>(i)));
  // After 20 replacements, no file named "registry.hive." plus a suffix may be left in the machine
  // root.
  for (const auto& e : FindEntries(posix::MachineRoot()))
    EXPECT_EQ(e.name.find("registry.hive."), std::string::npos) << e.name;

  const std::string damaged = "garbage that is not a hive\n";
  Write(hive, damaged);
  // Once the hive is unreadable, a write fails instead of starting a new hive. Reads see nothing,
  // and the damaged bytes stay exactly as they were.
  EXPECT_FALSE(RegWriteString(RegRoot::CurrentUser, "A", "v", "2"));
  EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, "A"));
  EXPECT_EQ(ReadWholeFile(hive).value_or(""), damaged);
}

TEST_F(RegistryTest, ImportFileHandlesBothFormats) {
  // Version 5 files are UTF-16LE with a byte-order mark.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Uni]\r\n"
      "\"Name\"=\"\xC5\xA0tefan\"\r\n"
      "\"Expand\"=hex(2):25,00,41,00,00,00\r\n"
      "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
      "\"Le\"=hex(4):01,02,00,00\r\n";
  // The UTF-16LE text is built by widening each byte, which is correct because every other
  // character of the text is ASCII. For example, 'W' (0x57) becomes 57 00, and the pair C5 A0
  // becomes 0x160, written as 60 01.
  std::string utf16 = "\xFF\xFE";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned cp = static_cast<unsigned char>(text[i]);
    if (cp == 0xC5) {  // the one two-byte sequence above: U+0160
      cp = 0x160;
      ++i;
    }
    // The low byte comes first, as little-endian order requires.
    utf16 += static_cast<char>(cp & 0xFF);
    utf16 += static_cast<char>(cp >> 8);
  }
  Write(work_ + "v5.reg", utf16);
  std::string error;
  ASSERT_TRUE(RegImportFile(work_ + "v5.reg", &error)) << error;
  // The name is read back as UTF-8, the same bytes as in the source text.
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, "Software\\Uni", "Name"), "\xC5\xA0tefan");
  // In a version 5 file, hex(2) and hex(7) hold UTF-16LE text. "%A" is returned as stored, the
  // strings of a multi-string are joined by "\n", and hex(4) 01,02,00,00 is the little-endian
  // dword 0x201.
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, "Software\\Uni", "Expand"), "%A");
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, "Software\\Uni", "Multi"), "a\nb");
  EXPECT_EQ(RegReadDword(RegRoot::CurrentUser, "Software\\Uni", "Le"), 0x201u);

  // Bad lines are reported; the good ones are imported all the same.
  Write(work_ + "mixed.reg",
        "REGEDIT4\n[HKEY_CLASSES_ROOT\\.qor]\n@=\"QorFile\"\n\"Bad\"=dword:xyz\n"
        "[HKEY_USERS\\S-1]\n\"a\"=\"b\"\n[HKCR\\QorFile]\n\"ok\"=\"1\"\n");
  EXPECT_FALSE(RegImportFile(work_ + "mixed.reg", &error));
  EXPECT_NE(error.find("line 4"), std::string::npos) << error;
  EXPECT_NE(error.find("HKEY_USERS"), std::string::npos) << error;
  EXPECT_EQ(RegReadString(RegRoot::ClassesRoot, ".qor", ""), "QorFile");
  EXPECT_EQ(RegReadString(RegRoot::ClassesRoot, "QorFile", "ok"), "1");
  EXPECT_EQ(RegReadString(RegRoot::ClassesRoot, ".qor", "Bad"), std::nullopt);
}

// Line-by-line error reports come from the built-in importer; regedit /s reports nothing.
TEST_F(RegistryTest, ImportReadsEveryValueTypeDeletionsAndContinuedLines) {
  // Sets up a key to be deleted whole and a key to lose only one of its values.
  Write(work_ + "old.reg",
        "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Qor\\Gone]\r\n\"x\"=\"1\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Qor\\Kept]\r\n\"drop\"=\"1\"\r\n\"keep\"=\"1\"\r\n");
  std::string error;
  ASSERT_TRUE(RegImportFile(work_ + "old.reg", &error)) << error;
  // In a REGEDIT4 file, hex(2) and hex(7) hold single-byte text: 25,41,25,00 gives "%A%", and
  // 61,00,62,63,00,00 gives "a" and "bc". A qword is kept in its "hex(b):" form, and hex digits of
  // a dword are read regardless of case.
  Write(work_ + "all.reg",
        "REGEDIT4\r\n\r\n; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Qor\\All]\r\n"
        "@=\"default\"\r\n"
        "\"Path\"=\"C:\\\\Program Files\\\\\"\r\n"  // ends in an escaped backslash: no continuation
        "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
        "\"Dword\"=dword:DEADbeef\r\n"
        "\"Binary\"=hex:01,02,\\\r\n"
        "  ff\r\n"
        "\"Expand\"=hex(2):25,41,25,00\r\n"
        "\"Multi\"=hex(7):61,00,62,63,00,00\r\n"
        "\"Qword\"=hex(b):01,00,00,00,00,00,00,80\r\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\Qor\\Gone]\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Qor\\Kept]\r\n"
        "\"drop\"=-\r\n");
  ASSERT_TRUE(RegImportFile(work_ + "all.reg", &error)) << error;
  const std::string key = "Software\\Qor\\All";
  const std::vector<std::pair<std::string, std::string>> strings = {
      {"", "default"}, {"Path", "C:\\Program Files\\"}, {"Quote", "say \"hi\""}, {"Binary", "hex:01,02,ff"},
      {"Expand", "%A%"}, {"Multi", "a\nbc"}, {"Qword", "hex(b):01,00,00,00,00,00,00,80"}};
  for (const auto& [name, value] : strings) EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, name), value) << name;
  EXPECT_EQ(RegReadDword(RegRoot::LocalMachine, key, "Dword"), 0xDEADBEEFu);
  // Seven string values plus Dword make eight, so neither the comment line nor the continued "
  // ff" may have become a value of its own.
  EXPECT_EQ(RegEnumValues(RegRoot::LocalMachine, key).size(), strings.size() + 1) << "nothing else";
  EXPECT_FALSE(RegKeyExists(RegRoot::LocalMachine, "Software\\Qor\\Gone"));
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, "Software\\Qor\\Kept", "drop"), std::nullopt);
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, "Software\\Qor\\Kept", "keep"), "1");

  // Garbage between good lines: reported by line, the hive stays readable and keeps the rest.
  Write(work_ + "garbage.reg",
        "REGEDIT4\n[HKEY_CURRENT_USER\\G]\n\"a\"=\"1\"\nthis is no value\n\"b\"=hex:zz\n\"c\"=dword:123456789\n"
        "\"unterminated=\"x\"\n\"d\"=\"2\"\n");
  EXPECT_FALSE(RegImportFile(work_ + "garbage.reg", &error));
  for (const char* line : {"line 4", "line 5", "line 6", "line 7"}) EXPECT_NE(error.find(line), std::string::npos) << error;
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, "G", "a"), "1");
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, "G", "d"), "2");
  // Only "a" and "d" survive in G. The check at 347 shows that the failed import also left the
  // earlier import's data intact.
  EXPECT_EQ(RegEnumValues(RegRoot::CurrentUser, "G").size(), 2u);
  EXPECT_EQ(RegReadDword(RegRoot::LocalMachine, key, "Dword"), 0xDEADBEEFu);
}

TEST_F(RegistryTest, ShellFoldersAreSeededIntoTheRegistryOnFirstUse) {
  // The key must not exist before the first ShellFolder call, which seeds it.
  EXPECT_FALSE(RegKeyExists(RegRoot::CurrentUser, kShellFoldersKey));
  const std::string programs = ShellFolder("Programs");
  ASSERT_FALSE(programs.empty());
  // Seeded folders lie under the machine root, exist as directories and are written back into the
  // CurrentUser key.
  EXPECT_EQ(programs.rfind(posix::MachineRoot(), 0), 0u) << programs;
  EXPECT_TRUE(DirectoryExists(programs));
  EXPECT_EQ(RegReadString(RegRoot::CurrentUser, kShellFoldersKey, "Programs"), programs);
  for (const char* name : {"Desktop", "AppData", "SendTo", "Start Menu", "Startup", "Favorites"}) {
    const std::string dir = ShellFolder(name);
    EXPECT_TRUE(DirectoryExists(dir)) << name;
    EXPECT_EQ(RegReadString(RegRoot::CurrentUser, kShellFoldersKey, name), dir) << name;
  }
  // Programs is nested in Start Menu, and Quick Launch in AppData, under the fixed subpath shown.
  EXPECT_EQ(ShellFolder("Programs"), ShellFolder("Start Menu") + "/Programs");
  EXPECT_EQ(ShellFolder("Quick Launch"),
            ShellFolder("AppData") + "/Microsoft/Internet Explorer/Quick Launch");
  EXPECT_TRUE(DirectoryExists(ShellFolder("Quick Launch")));
  // Common folders are seeded under LocalMachine, not CurrentUser.
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, kShellFoldersKey, "Common Programs"),
            ShellFolder("Common Programs"));
  EXPECT_EQ(ShellFolder("No Such Folder"), "");

  // A value the user changed is what the programs get.
  const std::string moved = work_ + "Elsewhere";
  // A value the user wrote is returned as it stands, and its directory is created on lookup.
  ASSERT_TRUE(RegWriteString(RegRoot::CurrentUser, kShellFoldersKey, "Desktop", moved));
  EXPECT_EQ(ShellFolder("Desktop"), moved);
  EXPECT_TRUE(DirectoryExists(moved));
}

TEST_F(ServicesTest, InstallWritesTheServiceKey) {
  std::string error;
  // An empty name fails and fills in the error text.
  EXPECT_FALSE(InstallService(HelperService("", Helper()), &error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(InstallService(HelperService("ABCDEFABCDEFABCD", Helper()), &error)) << error;
  // Names are compared without regard to case, so a second install that differs only in case
  // fails, and lookups in any case succeed.
  EXPECT_FALSE(InstallService(HelperService("abcdefabcdefabcd", Helper()), &error));
  EXPECT_TRUE(IsServiceInstalled("abcdefABCDEFabcd"));
  ASSERT_TRUE(SetServiceDescription("ABCDEFABCDEFABCD", "Support for urgent update."));
  const std::string key = "SYSTEM\\CurrentControlSet\\Services\\ABCDEFABCDEFABCD";
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, "DisplayName"), "QORUpdateNsvr urgent tcp server - {0A1B}");
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, "ImagePath"), "\"" + Helper() + "\"");
  EXPECT_EQ(RegReadString(RegRoot::LocalMachine, key, "Description"), "Support for urgent update.");
  // The Start and Type dwords are written by InstallService itself; the config here sets only
  // name, display name, image path and interactive.
  EXPECT_EQ(RegReadDword(RegRoot::LocalMachine, key, "Start"), 2u);
  EXPECT_EQ(RegReadDword(RegRoot::LocalMachine, key, "Type"), 0x110u);
  EXPECT_EQ(ListServices(), std::vector<std::string>{"ABCDEFABCDEFABCD"});
  // With true, ListServices gives display names instead of key names.
  EXPECT_EQ(ListServices(true), std::vector<std::string>{"QORUpdateNsvr urgent tcp server - {0A1B}"});
  EXPECT_EQ(QueryServiceState("ABCDEFABCDEFABCD"), kServiceStopped);
  // An unknown service reports -1 rather than a stopped state.
  EXPECT_EQ(QueryServiceState("Missing"), -1);

  // The firewall's settings share the Services key but are no service.
  ASSERT_TRUE(FirewallAddPort("urgent_update_Orvane-KIPPO", 7777));
  // The firewall entry under the Services key must not appear as a second service.
  EXPECT_EQ(ListServices().size(), 1u);

  ASSERT_TRUE(DeleteService("ABCDEFABCDEFABCD", &error)) << error;
  EXPECT_FALSE(IsServiceInstalled("ABCDEFABCDEFABCD"));
  // Deleting a service that is already gone fails.
  EXPECT_FALSE(DeleteService("ABCDEFABCDEFABCD", &error));
}

TEST_F(ServicesTest, StartAndStopFollowTheServiceStateMachine) {
  const std::string name = "QorSvc";
  ASSERT_TRUE(InstallService(HelperService(name, Helper())));
  std::string error;
  // Stopping a service that was never started fails.
  EXPECT_FALSE(StopService(name, &error));  // not started
  ASSERT_TRUE(StartService(name, &error)) << error;
  ServiceStatus status;
  ASSERT_TRUE(QueryServiceStatus(name, &status));
  // Starting may return before the process reports in, so either pending or running is acceptable
  // here.
  EXPECT_TRUE(status.state == kServiceStartPending || status.state == kServiceRunning) << status.state;
  ASSERT_EQ(WaitForState(name, kServiceRunning), kServiceRunning);
  // Starting a running service fails.
  EXPECT_FALSE(StartService(name, &error));  // already running

  ASSERT_TRUE(StopService(name, &error)) << error;
  ASSERT_EQ(WaitForState(name, kServiceStopped), kServiceStopped);
  const auto events = Lines(Witness("eventlog.log"));
  ASSERT_EQ(events.size(), 2u);
  // The first field differs on every run, so it is copied from the actual line and only the
  // program, service, level and message are compared.
  EXPECT_EQ(SplitTabs(events[0]), (std::vector<std::string>{SplitTabs(events[0])[0], "platform_test_helper",
                                                            name, "information", "service started"}));
  EXPECT_EQ(SplitTabs(events[1]).back(), "service stopped");

  // Started again after the stop.
  ASSERT_TRUE(StartService(name, &error)) << error;
  ASSERT_EQ(WaitForState(name, kServiceRunning), kServiceRunning);
  ASSERT_TRUE(StopService(name));
  EXPECT_EQ(WaitForState(name, kServiceStopped), kServiceStopped);
}

TEST_F(ServicesTest, AServiceWhoseProcessEndedIsStopped) {
  // The "vanish" argument makes the helper's process end, after which the service must read as
  // stopped without any StopService call.
  ASSERT_TRUE(InstallService(HelperService("Vanishing", Helper(), "vanish")));
  ASSERT_TRUE(StartService("Vanishing"));
  EXPECT_EQ(WaitForState("Vanishing", kServiceStopped), kServiceStopped);
  // A missing image cannot start.
  ASSERT_TRUE(InstallService(HelperService("NoImage", work_ + "none")));
  std::string error;
  // A missing image fails the start with an error, and the state stays stopped rather than
  // pending.
  EXPECT_FALSE(StartService("NoImage", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(QueryServiceState("NoImage"), kServiceStopped);
  // A disabled service does not start either.
  auto disabled = HelperService("Disabled", Helper());
  // The start type is the only change from an otherwise working config, so it alone makes the
  // start fail.
  disabled.startType = ServiceStartType::Disabled;
  ASSERT_TRUE(InstallService(disabled));
  EXPECT_FALSE(StartService("Disabled"));
}

TEST_F(SystemTest, QorOsChoosesTheReportedSystem) {
  struct Case {
    const char* value;
    OsFamily family;
    int major, minor, build;
    const char* servicePack;
  };
  // The value is family:major.minor.build, optionally followed by a service pack. The family
  // ignores case, and an unknown family gives Other. The service pack is everything after the
  // third colon, including further colons ("SP: 1") and a lone blank; without it the pack is
  // empty.
  const Case cases[] = {
      {"9x:4.10.2222:A", OsFamily::Win9x, 4, 10, 2222, "A"},
      {"9x:4.0.950", OsFamily::Win9x, 4, 0, 950, ""},
      {"9x:4.90.3000: ", OsFamily::Win9x, 4, 90, 3000, " "},
      {"nt:5.1.2600:Service Pack 2", OsFamily::NT, 5, 1, 2600, "Service Pack 2"},
      {"NT:4.0.1381:Service Pack 6a", OsFamily::NT, 4, 0, 1381, "Service Pack 6a"},
      {"nt:5.2.3790:SP: 1", OsFamily::NT, 5, 2, 3790, "SP: 1"},
      {"os2:1.2.3", OsFamily::Other, 1, 2, 3, ""},
  };
  for (const auto& c : cases) {
    ::setenv("QOR_OS", c.value, 1);
    const OsVersion v = GetOsVersion();
    EXPECT_EQ(v.family, c.family) << c.value;
    EXPECT_EQ(v.major, c.major) << c.value;
    EXPECT_EQ(v.minor, c.minor) << c.value;
    EXPECT_EQ(v.build, c.build) << c.value;
    EXPECT_EQ(v.servicePack, c.servicePack) << c.value;
  }
  ::unsetenv("QOR_OS");
  // Without QOR_OS the version is NT, with the running kernel's numbers and "Linux" as the service
  // pack.
  const OsVersion linux = GetOsVersion();
  EXPECT_EQ(linux.family, OsFamily::NT);
  EXPECT_GE(linux.major, 2);  // the running kernel's numbers
  EXPECT_EQ(linux.servicePack, "Linux");
}

TEST_F(SystemTest, MachineDirectoriesLieInTheMachineRoot) {
  // root_ is the fixture's machine root, and the three Windows directories below it must already
  // exist.
  EXPECT_EQ(posix::MachineRoot(), root_);
  EXPECT_EQ(WindowsDir(), root_ + "Windows/");
  EXPECT_EQ(SystemDir(), root_ + "Windows/System32/");
  EXPECT_EQ(FontsDir(), root_ + "Windows/Fonts/");
  for (const auto& d : {WindowsDir(), SystemDir(), FontsDir()}) EXPECT_TRUE(DirectoryExists(d)) << d;
  // A root that does not exist yet is made on first use.
  const std::string fresh = work_ + "new/root";
  ::setenv("QOR_PLATFORM_ROOT", fresh.c_str(), 1);
  // MachineRoot reads the environment on each call, as the three different results show, and it
  // adds the trailing slash.
  EXPECT_EQ(posix::MachineRoot(), fresh + "/");
  EXPECT_TRUE(DirectoryExists(fresh));
  // Unset, the root follows XDG_STATE_HOME.
  ::unsetenv("QOR_PLATFORM_ROOT");
  ::setenv("XDG_STATE_HOME", (work_ + "state").c_str(), 1);
  EXPECT_EQ(posix::MachineRoot(), work_ + "state/qor-platform/");
  ::unsetenv("XDG_STATE_HOME");
}

TEST_F(UiTest, ShutdownIsRecordedAndRunsOnlyTheConfiguredCommand) {
  SetProgramName("quitbox");
  // Without QOR_REBOOT_COMMAND the request is only recorded, and it succeeds.
  EXPECT_TRUE(RequestShutdown(2));
  const std::string marker = work_ + "rebooted";
  ::setenv("QOR_REBOOT_COMMAND", ("echo \"$1\" > '" + marker + "'").c_str(), 1);
  EXPECT_TRUE(RequestShutdown(6));
  EXPECT_EQ(ReadWholeFile(marker).value_or(""), "6\n");
  ::setenv("QOR_REBOOT_COMMAND", "exit 3", 1);
  // A command that exits nonzero makes the request fail, but the request is still recorded, which
  // gives three log lines.
  EXPECT_FALSE(RequestShutdown(6));
  const auto lines = Lines(Witness("shutdown.log"));
  ASSERT_EQ(lines.size(), 3u);
  // The fields are a varying first field, the name from SetProgramName and the code.
  EXPECT_EQ(SplitTabs(lines[0]), (std::vector<std::string>{SplitTabs(lines[0])[0], "quitbox", "2"}));
  EXPECT_EQ(SplitTabs(lines[1])[2], "6");
}

TEST_F(UiTest, ConsoleScreenWithoutTerminalWritesPlainLines) {
  const std::string out = work_ + "screen.txt";
  // With sh -c, the words after the script become $0 and $1, so the helper runs "screen" with its
  // output redirected to a file, not a terminal.
  Process p = StartProcessArgs({"/bin/sh", "-c", "exec \"$0\" screen > \"$1\"", Helper(), out});
  ASSERT_EQ(p.Wait(10000), WaitResult::Ended);
  EXPECT_EQ(p.ExitCode(), 0);
  // With no terminal, positioned text becomes plain lines padded to the column. "Connecting" is 10
  // characters plus 55 blanks, which puts "[OK]" at column 65. "After clear" is 11 plus 54, which
  // also reaches column 65.
  EXPECT_EQ(ReadWholeFile(out).value_or(""),
            "Connecting" + std::string(55, ' ') + "[OK]\n"
            "Download file - a.txt\n"
            "After clear" + std::string(54, ' ') + "[FAILED]\n"
            "After restore\n");
}

TEST_F(UiTest, ConsoleScreenOnATerminalPositionsAndColours) {
  // A pseudo-terminal from Debian's Python stands in for the console window.
  const std::string out = work_ + "tty.bin";
  // The parent reads until the pseudo-terminal closes (EOF or an OSError), then reaps the child
  // and saves the raw bytes.
  const char* script =
      "import os, pty, sys\n"
      "pid, fd = pty.fork()\n"
      "if pid == 0:\n"
      "    os.execv(sys.argv[1], [sys.argv[1], 'screen'])\n"
      "data = b''\n"
      "while True:\n"
      "    try:\n"
      "        chunk = os.read(fd, 4096)\n"
      "    except OSError:\n"
      "        break\n"
      "    if not chunk:\n"
      "        break\n"
      "    data += chunk\n"
      "os.waitpid(pid, 0)\n"
      "open(sys.argv[2], 'wb').write(data)\n";
  Process p = StartProcessArgs({"/usr/bin/python3", "-c", script, Helper(), out});
  ASSERT_EQ(p.Wait(20000), WaitResult::Ended);
  ASSERT_EQ(p.ExitCode(), 0);
  const std::string tty = ReadWholeFile(out).value_or("");
  const std::string esc = "\x1b[";
  const std::vector<std::string> expected{
      esc + "?1049h",                                                   // a screen of its own
      esc + "?25l",                                                     // cursor hidden
      esc + "1;1H" + esc + "0;37;40mConnecting",                        // grey at row 0, column 0
      esc + "1;66H" + esc + "0;92;40m[OK]",                             // bright green at column 65
      esc + "2;4H" + esc + "0;96;40m# #",                               // bright cyan progress
      esc + "2J" + esc + "H",                                           // Clear: blank window, home
      esc + "1;66H" + esc + "0;91;40m[FAILED]",                         // bright red
      esc + "?25h" + esc + "?1049l",                                    // the terminal's screen back
      "After restore\r\n",                                             // then plain lines
  };
  // Each piece is searched for after the end of the previous match, so the pieces must appear in
  // this order, though other bytes may lie between them.
  std::size_t at = 0;
  for (const auto& piece : expected) {
    const auto found = tty.find(piece, at);
    // substr(1) drops the escape byte so that the failure message stays printable.
    ASSERT_NE(found, std::string::npos) << "missing in order: " << piece.substr(1);
    at = found + piece.size();
  }
  // Positions, no line feeds, until the screen is given back.
  EXPECT_EQ(tty.substr(0, tty.find(esc + "?1049l")).find("\n"), std::string::npos);
}


TEST_F(FilesTest, PathConversions) {
  // Backslashes become slashes and a drive letter is dropped; FilePath does the reverse.
  EXPECT_EQ(NativePath("\\sub\\app.exe"), "/sub/app.exe");
  EXPECT_EQ(NativePath("sub\\a.txt"), "sub/a.txt");
  EXPECT_EQ(NativePath("C:\\App\\a.txt"), "/App/a.txt");
  EXPECT_EQ(FilePath("/sub/app"), "\\sub\\app");
  EXPECT_EQ(IncludeTrailingDelim("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingDelim("/a/"), "/a/");
  EXPECT_EQ(ExcludeTrailingDelim("/a/"), "/a");
  // The root "/" keeps its slash, while ExtractFileDir keeps the trailing slash of the directory.
  EXPECT_EQ(ExcludeTrailingDelim("/"), "/");
  EXPECT_EQ(ExtractFileDir("/a/b/c.txt"), "/a/b/");
  EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
  // A name without an extension is returned unchanged.
  EXPECT_EQ(ExeName("QORUpdateC"), "QORUpdateC");
  EXPECT_EQ(ExtractFileName(ExeFilePath()), "test_platform");
  // ExeDirectory is the directory of the running test binary, with a trailing slash.
  EXPECT_EQ(ExeDirectory(), ExtractFileDir(ExeFilePath()));
  EXPECT_TRUE(IsAbsolutePath("/a/b"));
  // A converted drive path counts as absolute, while an empty path does not.
  EXPECT_TRUE(IsAbsolutePath(NativePath("C:\\App")));
  EXPECT_FALSE(IsAbsolutePath("a/b"));
  EXPECT_FALSE(IsAbsolutePath(""));
}

TEST_F(RegistryTest, EnumerationKeepsInsertionOrder) {
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  ASSERT_TRUE(RegWriteString(RegRoot::LocalMachine, key, "zeta", "1"));
  ASSERT_TRUE(RegWriteDword(RegRoot::LocalMachine, key, "Alpha", 2));
  ASSERT_TRUE(RegWriteString(RegRoot::LocalMachine, key, "mid", "3"));
  // Rewriting keeps the place and the first spelling of the name.
  ASSERT_TRUE(RegWriteString(RegRoot::LocalMachine, key, "ZETA", "4"));
  const auto values = RegEnumValues(RegRoot::LocalMachine, key);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].name, "zeta");
  EXPECT_EQ(values[0].text, "4");
  EXPECT_EQ(values[1].name, "Alpha");
  EXPECT_TRUE(values[1].isDword);
  EXPECT_EQ(values[1].dword, 2u);
  EXPECT_EQ(values[2].name, "mid");

  for (const char* sub : {"Zed", "beta", "Alpha"}) ASSERT_TRUE(RegCreateKey(RegRoot::LocalMachine, std::string("Software\\") + sub));
  // Microsoft comes first because the value writes above created it. The remaining keys follow in
  // creation order, not sorted.
  EXPECT_EQ(RegEnumKeys(RegRoot::LocalMachine, "Software"),
            (std::vector<std::string>{"Microsoft", "Zed", "beta", "Alpha"}));
  EXPECT_TRUE(RegEnumKeys(RegRoot::LocalMachine, "Nothing").empty());
  EXPECT_TRUE(RegEnumValues(RegRoot::LocalMachine, "Nothing").empty());
}

TEST_F(SystemTest, ShortDateAndLongTimeFollowTheMachineFormat) {
  // The time is 5 July 2009 plus 13*3600 + 4*60 + 9 = 47049 seconds as a fraction of 86400, that
  // is 13:04:09.
  const DateTime t = EncodeDate(2009, 7, 5) + (13 * 3600 + 4 * 60 + 9) / 86400.0;
  struct Case {
    const char* dateFormat;
    const char* timeFormat;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {nullptr, nullptr, "05.07.2009", "13:04:09"},
      {"d.M.yyyy", "H:m:s", "5.7.2009", "13:4:9"},
      {"yyyy-MM-dd", "HH.mm", "2009-07-05", "13.04"},
      {"M/d/yy", "HH:mm:ss", "7/5/09", "13:04:09"},
      {"dd'. 'MM", "'at 'HH", "05. 07", "at 13"},
  };
  for (const auto& c : cases) {
    // An empty variable acts as unset, giving the default dd.MM.yyyy and HH:mm:ss. Single letters
    // are not padded, yy gives two digits, and quoted text is copied literally.
    if (c.dateFormat) SetEnv("QOR_DATE_FORMAT", c.dateFormat); else SetEnv("QOR_DATE_FORMAT", "");
    if (c.timeFormat) SetEnv("QOR_TIME_FORMAT", c.timeFormat); else SetEnv("QOR_TIME_FORMAT", "");
    EXPECT_EQ(FormatShortDate(t), c.date);
    EXPECT_EQ(FormatLongTime(t), c.time);
    // FormatDateTime joins date and time with one blank.
    EXPECT_EQ(FormatDateTime(t), std::string(c.date) + " " + c.time);
  }
}


TEST_F(ProcessTest, BareNamesAreFoundAlongPathAndTextFilesAreNoPrograms) {
  // The bare name "sh" is found along PATH, and its exit code passes through unchanged.
  Process onPath = StartProcess("sh -c \"exit 5\"");
  ASSERT_TRUE(onPath.Valid());
  EXPECT_EQ(onPath.Wait(10000), WaitResult::Ended);
  EXPECT_EQ(onPath.ExitCode(), 5);
  // A file without execute bits is no program.
  Write(work_ + "notexec", "plain text");
  // A file without execute bits gives no valid process at all, not one that fails after starting.
  EXPECT_FALSE(StartProcess(work_ + "notexec").Valid());
}


TEST_F(UiTest, WitnessRecordsFromSeveralProcessesStayWhole) {
  std::vector<Process> children;
  // Without "/s", each missing library makes regsvr32 record an error box, and all four children
  // run at the same time.
  for (int i = 0; i < 4; ++i)
    children.push_back(StartHelper({"run", "regsvr32.exe " + work_ + "missing" + std::to_string(i) + ".dll"}));
  for (auto& c : children) ASSERT_EQ(c.Wait(20000), WaitResult::Ended);
  const auto lines = Lines(Witness("msgbox.log"));
  // Exactly four lines of five tab fields each show that concurrent appends were neither split nor
  // interleaved.
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& line : lines) {
    const auto fields = SplitTabs(line);
    ASSERT_EQ(fields.size(), 5u) << line;
    EXPECT_EQ(fields[1], "regsvr32.exe");
    EXPECT_EQ(fields[3], "error");
  }
}

}  // namespace
}  // namespace qor::platform::test
