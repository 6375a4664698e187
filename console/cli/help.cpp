/*
 * Builds the command line's help texts and its typo hints. kPages holds one page per command.
 * OverviewHelp lists every page's summary between a fixed head and tail, and CommandHelp assembles
 * one page, filling its placeholders. CommandNames and IsCommand read the same table, so adding a
 * page makes a command known. ClosestMatch ranks candidates by case-insensitive edit distance and
 * accepts only small slips; DidYouMean wraps it into a hint. ExitCodeOf maps error kinds to exit
 * statuses.
 */
#include "console/cli/help.h"

#include <algorithm>
#include <cctype>

#include "common/text.h"
#include "console/cli/list_commands.h"

namespace qor::console::cli {

namespace {

// One help page. Its options text may contain "@KEYS@", which CommandHelp replaces with the
// settings keys. It may also be exactly "@LIST@", which takes the matching lines of the list
// commands' shared help instead.
struct CommandPage {
  // The command word, matched exactly and case-sensitively by FindPage.
  const char* name;
  const char* usage;    // after "Usage: UpdateQOR-cli "
  const char* summary;  // one line for the overview
  const char* options;  // the command's own options, may be empty
  // One or more indented lines, each ending in a newline.
  const char* examples;
};

// Every line of these texts stays within 80 columns (a test checks).
const CommandPage kPages[] = {
    {"list", "list [--json]", "list the application shortcuts (* marks the current one)", "",
     "  UpdateQOR-cli list\n"},
    {"add", "add NAME", "add a shortcut with a new installation identifier, select it", "",
     "  UpdateQOR-cli add Payroll\n"},
    {"remove", "remove NAME [--delete-data] [--yes]", "remove a shortcut",
     "  --delete-data   also delete its initialization and upload directories; on a\n"
     "                  terminal the command lists them and asks first\n"
     "  --yes           do not ask\n",
     "  UpdateQOR-cli remove Payroll --delete-data --yes\n"},
    {"select", "select NAME", "make NAME the shortcut later commands work on",
     "  The choice is kept in UpdateQOR-cli.ini beside the settings file.\n",
     "  UpdateQOR-cli select Payroll\n"},
    {"show", "show [--json]", "show the current shortcut's settings (passwords hidden)", "",
     "  UpdateQOR-cli --app Payroll show --json\n"},
    {"set", "set KEY=VALUE... [--ftp-password-stdin]",
     "change settings of the current shortcut",
     "  KEY is a key of UpdateConnectC.ini:\n"
     "@KEYS@\n"
     "  --ftp-password-stdin   read FTPPassword from the first line of standard input\n"
     "  --smtp-password-stdin  read LOGSPAPassword from the next line of input\n"
     "  --workstation-password-stdin\n"
     "                         read WorkstationPassword from the next line of input\n"
     "  SigningKeyFile names the private key that signs every version (keygen);\n"
     "  WorkstationUser and its password go into the workstations' connect files\n"
     "  instead of the shortcut's own account.\n",
     "  UpdateQOR-cli set FTPAddress=ftp.example.lan FTPUserName=payroll\n"
     "  printf '%s\\n' \"$PW\" | UpdateQOR-cli set --ftp-password-stdin\n"
     "  UpdateQOR-cli set SigningKeyFile=/etc/qor/payroll.pem WorkstationUser=ws\n"},
    {"init-file", "init-file --run-file FILE [--run-always | --days N]",
     "the connect file and version file 0.0.0 for new installations",
     "  --run-file FILE  run file of the application (app or \\bin\\app)\n"
     "  --run-always     look for updates at every start\n"
     "  --days N         look for updates every N days (1..77, default 1)\n"
     "  The files land in HOME/_Initialization_/NAME/; with a signing key set,\n"
     "  its public key QORpubkey.pem too.\n",
     "  UpdateQOR-cli init-file --run-file app --days 1\n"},
    {"bundle", "bundle DIR --run-file FILE [--run-always | --days N]",
     "put what a new workstation needs into DIR",
     "  DIR receives the connect file UpdateConnect.ini, the version file 0.0.0\n"
     "  and QORUpdateC, and with a signing key set its public key QORpubkey.pem:\n"
     "  copy them into the application's directory on the workstation and start\n"
     "  QORUpdateC there. Options as for init-file.\n",
     "  UpdateQOR-cli bundle /media/stick/payroll --run-file app\n"},
    {"latest", "latest [--json]", "show the version the server publishes",
     "  With --quiet only its number (an empty line when there is none).\n",
     "  UpdateQOR-cli latest -q\n"},
    {"versions", "versions [--json]",
     "the versions on the server: dates, sizes, which one latest names", "",
     "  UpdateQOR-cli versions\n"},
    {"verify", "verify [VERSION] [--public-key FILE] [--json]",
     "check a published version's signature and files",
     "  Reports missing, extra and changed files of VERSION (default: the latest)\n"
     "  against its checksum list and, with a key, first its signature\n"
     "  QORsha256.sig, then every file's size and SHA-256 against QORsha256.log.\n"
     "  --public-key FILE  check with this public key (default: the public key of\n"
     "                     SigningKeyFile; without either only the checksum list)\n"
     "  Exit status 1 when anything is wrong.\n",
     "  UpdateQOR-cli verify 1.2.0\n"
     "  UpdateQOR-cli verify --public-key payroll.pem.pub\n"},
    {"set-latest", "set-latest VERSION [--allow-downgrade]",
     "point latest at an existing version (to withdraw a bad one)",
     "  --allow-downgrade  also a version below the one latest names now; needed\n"
     "                     to withdraw, as workstations never go back by themselves\n",
     "  UpdateQOR-cli set-latest 1.2.0 --allow-downgrade\n"},
    {"prune", "prune --keep N [--dry-run] [--yes]",
     "remove old version directories, never the latest one",
     "  --keep N    keep the N highest versions (1..999), the latest one among them;\n"
     "              a latest below them (set-latest back) is kept besides\n"
     "  --dry-run   only list what would be removed\n"
     "  --yes       do not ask on a terminal\n",
     "  UpdateQOR-cli prune --keep 3 --dry-run\n"},
    {"generate", "generate [options]", "write the next version into the upload directory",
     "  --run-file FILE         run file (default: the previous generation's)\n"
     "  --header TEXT           header of the version file\n"
     "  --set-version X.Y.Z     this number instead of the proposed next one\n"
     "  --new-client            the version carries a new QORUpdateC (in the upload\n"
     "                          directory); raises the client generation by one\n"
     "  --run-always | --days N update check at every start, or every N days\n"
     "  --reboot                reboot after the update; with it --no-query-reboot,\n"
     "                          --force-reboot, --force-if-hung\n"
     "  --readme FILE           show this file of the version after the update\n"
     "  --delete-all-data       empty the application directory before the update\n"
     "  --delete-file PATH      delete this file of the application directory after\n"
     "                          the update (data/x, /data/x or \\data\\x; repeatable)\n"
     "  --keep-removed          keep on the workstations the files the latest version\n"
     "                          shipped and this one does not (else they are deleted)\n"
     "  --delete-list           delete action with the files given, else with the\n"
     "                          list of \"delete add\" (refused when both are empty)\n"
     "  --reg-file NAME.reg     import this registry file (repeatable)\n"
     "  --registry-import       registry action with the files given, else with the\n"
     "                          upload directory's QORRegImp.rif (refused when none)\n"
     "  --dll-ocx \\PATH[|MASK]  register this library (MASK: 1 9x, 256 NT5+,\n"
     "                          65536 NT4; default 65793 = all) (repeatable)\n"
     "  --dll-ocx-register      registration action with the libraries given, else\n"
     "                          with QORDllOcx.rif (refused when none)\n"
     "  --create-icon | --no-create-icon             (default: QORIconConf.ini;\n"
     "                          refused without a shortcut: see icon add)\n"
     "  --update-other-dirs | --no-update-other-dirs (default: QOROFile.upd)\n"
     "  --full-uninstall | --no-full-uninstall       (default: uninstall list;\n"
     "                          refused without a computer: see uninstall)\n"
     "  --no-crc                no checksum list\n"
     "  --carry-key FILE        the version carries this public key instead of the\n"
     "                          signing key's own (key rotation; see keygen)\n"
     "  --exclude PATTERN       leave out matching files (repeatable; also the\n"
     "                          lines of .qorignore in the upload directory;\n"
     "                          .git/ and editor backups are always left out)\n"
     "  --dry-run               show the number, the files and the changes against\n"
     "                          the server's latest version, and each local file\n"
     "                          generate would write or delete; change nothing\n"
     "  --upload                upload the version when it is generated; on a\n"
     "                          terminal asks first unless --set-version or --yes\n"
     "  --yes                   do not ask\n"
     "  --overwrite             with --upload: replace an existing version\n"
     "  --allow-downgrade       with --upload: publish below the server's latest\n",
     "  UpdateQOR-cli generate --run-file app --days 1 --dry-run\n"
     "  UpdateQOR-cli generate --set-version 1.2.0 --upload\n"
     "  UpdateQOR-cli --upload-dir build/out generate --upload --yes\n"},
    {"upload", "upload [--dry-run] [--overwrite] [--allow-downgrade]",
     "upload the generated version and make it the latest",
     "  With SigningKeyFile set, the checksum list and the signature are made\n"
     "  anew just before the transfer, from the files as they are then.\n"
     "  --dry-run          show the files and the changes; change nothing\n"
     "  --overwrite        replace a version directory of the same number\n"
     "  --allow-downgrade  publish below the server's latest number\n"
     "  --exclude PATTERN  leave out matching files (as for generate)\n"
     "  -v, --verbose      one line per file with its remote path\n",
     "  UpdateQOR-cli upload --dry-run\n"
     "  UpdateQOR-cli upload -v\n"},
    {"report", "report [--version X.Y.Z] [--json]",
     "the workstations and the version each reported",
     "  --version X.Y.Z  stand against this version instead of the published one (any\n"
     "                   version on the server, reported by anyone yet or not)\n"
     "  Each workstation is latest (reported the version), older, newer or none (no\n"
     "  report). A version nobody has reported yet lists everyone as older or none.\n",
     "  UpdateQOR-cli report --json\n"},
    {"uninstall", "uninstall [--computer ID|NAME]... [--add | --clear]",
     "workstations the next version removes the application from",
     "  Without options: the workstations and which are chosen.\n"
     "  --computer ID|NAME  choose this workstation (repeatable); the choice\n"
     "                      replaces the earlier one\n"
     "  --add               add to the earlier choice\n"
     "  --clear             choose none\n"
     "  The choice is QORUpdateUninstallPC.dat in the upload directory; generate\n"
     "  then sets the full-uninstall action.\n",
     "  UpdateQOR-cli uninstall --computer 'Lab 1'\n"},
    {"urgent", "urgent (--from-server | --list FILE) [options]",
     "ask the workstations' listeners to update at their next start",
     "  --from-server   the addresses of the computer records on the server\n"
     "  --list FILE     a GUID_IP_list file or one address per line\n"
     "  --timeout S     seconds to wait for each answer (1..60, default 2)\n"
     "  --interval M    minutes between passes (0..120, default 30)\n"
     "  --until M       end the run after M minutes (0..1020, default 120)\n"
     "  --endless       only success or Ctrl+C end the run\n"
     "  --bind ADDRESS  own address of the sender\n"
     "  --parallel N    addresses served at once (1..1024, default 64)\n"
     "  Answers come back on CfgUpdateNPort; the log is urgentupdate.log in the\n"
     "  current directory. Exit status 0 only when every address answered OK.\n",
     "  UpdateQOR-cli urgent --from-server --until 30\n"},
    {"computers", "computers [--from-server | --list FILE] [--json]",
     "the computer records: identifier, address, uninstalled, name", "",
     "  UpdateQOR-cli computers --json\n"},
    {"delete", "delete list | add PATH... | remove ENTRY...",
     "the delete list of the next version", "@LIST@", "  UpdateQOR-cli delete add old.dll\n"},
    {"otherdir", "otherdir thread|add-file|add-destination|build|undo ...",
     "update threads for directories outside the application", "@LIST@",
     "  UpdateQOR-cli otherdir thread add --system\n"},
    {"keygen", "keygen --out FILE [--public FILE]",
     "make a key pair that signs versions",
     "  --out FILE     the private key (PKCS#8 PEM), readable by you alone; keep it\n"
     "                 off the FTP server and out of the upload directory\n"
     "  --public FILE  the public key (default: FILE.pub of --out)\n"
     "  An existing file is never overwritten. Then: set SigningKeyFile=FILE.\n"
     "  A new key: generate --carry-key NEW.pub with the current key, upload, then\n"
     "  set SigningKeyFile to the new private key.\n",
     "  UpdateQOR-cli keygen --out /etc/qor/payroll.pem\n"
     "  UpdateQOR-cli generate --carry-key /etc/qor/payroll-2.pem.pub --upload\n"},
    {"icon", "icon list | add NAME [options] | remove NAME|GUID",
     "the shortcuts the workstations create",
     "  icon list [--json]    the shortcuts of the next version (QORIconConf.ini)\n"
     "  icon add NAME         add a shortcut the workstations create\n"
     "    --target \\PATH      program, relative to the application directory\n"
     "    --params TEXT       its arguments\n"
     "    --comment TEXT      its description\n"
     "    --start-in \\DIR     working directory (default: the target's)\n"
     "    --icon-file \\PATH   .ico or icon library\n"
     "    --icon-index N      icon in it (0..777)\n"
     "    --desktop --quick-launch --start-menu --send-to --programs\n"
     "                        where (one at least)\n"
     "    --folder \\A\\B\\      in this folder below Programs\n"
     "  icon remove NAME|GUID  remove it from the list (workstations keep it)\n"
     "    --from-workstations keep it, marked to be removed from every workstation\n",
     "  UpdateQOR-cli icon add Payroll --target \\app --desktop\n"},
};

// Stays fixed. OverviewHelp appends one line per page after "Commands:", so a new page needs no
// edit here.
const char* kOverviewHead =
    "Usage: UpdateQOR-cli [options] COMMAND [arguments]\n"
    "\n"
    "The administrator console without its windows: keeps the application\n"
    "shortcuts of UpdateConnectC.ini, writes connect files, generates and\n"
    "uploads new versions, and looks after the versions on the server.\n"
    "\n"
    "Commands:\n";

// Follows the generated command lines and ends the overview.
const char* kOverviewTail =
    "\n"
    "Options:\n"
    "  --config FILE     settings file UpdateConnectC.ini (default: in HOME)\n"
    "  --home DIR        directory of the settings, _Initialization_, upload and\n"
    "                    QORError.log (default: the directory of --config; else\n"
    "                    the program's directory when it is writable and holds\n"
    "                    UpdateConnectC.ini; else $XDG_CONFIG_HOME/UpdateQOR)\n"
    "  --app NAME        shortcut to work on (default: the selected one)\n"
    "  --upload-dir DIR  upload directory (default: HOME/upload/NAME/)\n"
    "  --json            JSON output (list, show, latest, versions, verify,\n"
    "                    report, computers, urgent, icon list; generate and\n"
    "                    upload refuse it)\n"
    "  -q, --quiet       print only errors\n"
    "  -v, --verbose     more detail (upload: each file's remote path)\n"
    "  --no-progress     no progress bar\n"
    "  --version         print the program's version\n"
    "  -h, --help        this text; COMMAND --help for a command's options\n"
    "  --                end of options: what follows are arguments\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  any other failure (verify: the version is damaged; urgent: an address\n"
    "     did not answer OK)\n"
    "  2  usage: unknown command or option, bad value\n"
    "  3  configuration: no shortcut, settings not complete, port clash\n"
    "  4  connection: the FTP server is unreachable or stopped answering\n"
    "  5  login: user name or password refused\n"
    "  6  certificate: the server's TLS certificate is not trusted\n"
    "  7  server refused: a command was refused (missing file, no permission)\n"
    "  8  version exists: on the server already (--overwrite) or older than its\n"
    "     latest (--allow-downgrade)\n"
    "  9  local file: a local file or directory cannot be read or written\n"
    "\n"
    "Examples:\n"
    "  UpdateQOR-cli add Payroll\n"
    "  UpdateQOR-cli set FTPAddress=ftp.example.lan FTPUserName=payroll\n"
    "  UpdateQOR-cli generate --run-file app --dry-run\n"
    "  UpdateQOR-cli generate --run-file app --upload\n"
    "  UpdateQOR-cli generate --help\n";

// Linear search by exact name. A null result is what makes IsCommand false and CommandHelp empty.
const CommandPage* FindPage(const std::string& name) {
  for (const auto& p : kPages)
    if (name == p.name) return &p;
  return nullptr;
}

// The lines of the list commands' shared help that belong to one of them.
std::string ListCommandLines(const std::string& command) {
  // Collects the lines of the one entry block that belongs to the command.
  std::string out;
  bool mine = false;
  for (const auto& line : SplitText(ListCommandsHelp(), '\n')) {
    // Any line whose third character is not a space starts a new entry. That entry is the
    // command's when its text from the third character begins with the command and a space, so "
    // delete add PATH" opens the delete block. Deeper-indented lines keep the current state.
    if (line.size() > 2 && line[2] != ' ') mine = StartsWith(line.substr(2), command + " ");
    // Empty lines are dropped even inside the command's block.
    if (mine && !line.empty()) out += line + "\n";
  }
  return out;
}

// Levenshtein distance ignoring letter case, computed with a single row of b.size()+1 cells.
// "LIST" against "list" gives 0, "generat" against "generate" gives 1, and the swap "lsit" against
// "list" costs two substitutions, so 2.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  // Row 0 is the cost of building b's first j letters from nothing.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal holds the previous row's value at j-1 before it is overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      // The minimum of deleting from a, inserting into a, and substituting (free when the letters
      // match).
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

// Kinds without a status of their own reach kExitFailed, Other among them.
int ExitCodeOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Usage: return kExitUsage;
    case ErrorKind::Configuration: return kExitConfig;
    case ErrorKind::Connection: return kExitConnection;
    case ErrorKind::Login: return kExitLogin;
    case ErrorKind::Certificate: return kExitCertificate;
    case ErrorKind::ServerRefused: return kExitRefused;
    case ErrorKind::VersionExists: return kExitVersionExists;
    case ErrorKind::LocalFile: return kExitLocalFile;
    case ErrorKind::Other: break;
  }
  return kExitFailed;
}

// In kPages order.
std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const auto& p : kPages) names.push_back(p.name);
  return names;
}

bool IsCommand(const std::string& name) { return FindPage(name) != nullptr; }

// Each line indents the name and pads it to 12 characters; the longest name, "set-latest", has 10.
std::string OverviewHelp() {
  std::string out = kOverviewHead;
  for (const auto& p : kPages) out += "  " + PadRight(p.name, 12) + p.summary + "\n";
  return out + kOverviewTail;
}

// Returns an empty string for an unknown command.
std::string CommandHelp(const std::string& command, const std::string& setKeys) {
  const CommandPage* p = FindPage(command);
  if (!p) return {};
  std::string options = p->options;
  options = ReplaceAll(options, "@KEYS@", setKeys);
  // Only an options text that is exactly "@LIST@" is replaced, so the placeholder never sits among
  // other lines.
  if (options == "@LIST@") options = ListCommandLines(command);
  std::string summary = p->summary;
  // Capitalizes the summary's first letter to open a sentence; every summary in kPages is
  // non-empty.
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  // Layout: the usage line, a blank line, the summary ending in a full stop, the options if any,
  // the examples, then a pointer to the general options.
  std::string out = "Usage: " + std::string(kProgram) + " " + p->usage + "\n\n" + summary + ".\n";
  if (!options.empty()) out += "\n" + options;
  out += "\nExamples:\n" + std::string(p->examples);
  out += "\nGeneral options (--config, --app, --upload-dir, -q, -v, --json) and the\n"
         "exit codes: UpdateQOR-cli --help\n";
  return out;
}

// Returns the candidate with the least distance. Ties go to the one listed first, because only a
// strictly smaller distance replaces the current best. No candidates gives an empty string.
std::string ClosestMatch(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = 0;
  for (const auto& c : candidates) {
    const std::size_t d = EditDistance(word, c);
    if (best.empty() || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  // A slip: a few letters off, never most of the word.
  const std::size_t allowed = std::max<std::size_t>(1, std::min<std::size_t>(3, word.size() / 3));
  return !best.empty() && bestDistance <= allowed ? best : std::string();
}

// Gives an empty string when nothing is close enough, so callers can append the result
// unconditionally.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string match = ClosestMatch(word, candidates);
  return match.empty() ? std::string() : " (did you mean " + match + "?)";
}

}  // namespace qor::console::cli
