// The versions on the server as the administrator looks after them: which are there (with
// date, size and which one latest names), whether a published version is whole against its
// checksum list, pointing latest at another version, and removing old ones.
// Failure: operations log "<operation> - <message>", return false and leave the text to show
// in LastError() with its kind. Each operation makes its own connection and closes it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/version_file.h"
#include "console/core/console_config.h"

namespace qor::console {

struct PublishedVersion {
  VersionNumber number;
  std::string dir;            // "/1.2.0/update/"
  std::string date;           // listing date of its version file ("Dec 13 16:55"); "" without one
  std::uint64_t bytes = 0;    // of every file below dir
  std::size_t files = 0;
  // Whole: its version file (stored last) is there, and every file its checksum list and
  // manifest name, at the manifest's size. incomplete says what is wrong otherwise.
  bool complete = false;
  std::string incomplete;
  bool latest = false;        // the root latest file names it
};

// A published version against its checksum list and, given a public key, its signed manifest.
struct VerifyResult {
  enum class Signature { NotChecked, Good, Missing, Bad };
  std::string version;                // "1.2.0"
  Signature signature = Signature::NotChecked;
  std::string signatureText;          // why Missing or Bad
  std::vector<std::string> missing;   // listed, not on the server ("\sub\a.dll")
  std::vector<std::string> extra;     // on the server, not listed
  std::vector<std::string> changed;   // CRC, size or SHA-256 differs from the lists
  std::map<std::string, std::string> why;  // what differs, by path of changed and extra
  std::size_t checked = 0;            // files compared
  // The highest lower version on the server that carries QORUpdateC, when this one does not
  // ("1.1.0"): new workstations would get no client. "" otherwise.
  std::string clientDroppedAfter;
  bool Whole() const {
    return missing.empty() && extra.empty() && changed.empty() && signature != Signature::Missing &&
           signature != Signature::Bad;
  }
};

// A local file of the upload directory against the server's latest version.
struct FileChange {
  enum class Kind { Added, Changed, Removed, Same } kind = Kind::Same;
  std::string path;  // "\sub\a.dll"
  // Named by the latest version's checksum list: a file that version shipped (a removed
  // file only listed on the server may be one a workstation made itself).
  bool listed = false;
};

class TServerVersions {
 public:
  explicit TServerVersions(TConsole& console);

  // Every version directory "/x.y.z/update/" of the root, lowest number first.
  bool ListVersions(std::vector<PublishedVersion>* out);
  // VERSION "x.y.z"; empty: the one latest names. With publicPem, the signature of the
  // manifest is checked first, then every file of the directory is downloaded and checked
  // against the manifest (size, SHA-256) and the checksum list; without, against the
  // checksum list alone.
  bool Verify(const std::string& version, const std::string& publicPem, VerifyResult* out);
  // Points latest at an existing, whole version (see PublishedVersion::complete). A version below the one latest names now is
  // refused unless allowDowngrade: workstations never go back by themselves.
  bool SetLatest(const std::string& version, bool allowDowngrade);
  // Whether the server holds the directory of VERSION ("1.2.0"), whole or not.
  bool HasVersion(const std::string& version, bool* exists);
  // The versions prune would remove: all but the keep highest (latest counts among them when
  // it is one of them) and the latest one.
  bool PruneCandidates(int keep, std::vector<PublishedVersion>* out);
  // Removes those version directories (with their "/x.y.z/" parent when it is left empty).
  bool Prune(const std::vector<PublishedVersion>& versions);
  // The server's latest checksum list against the upload directory's files (their paths
  // as "\sub\a.dll", CRC computed here); changes sorted by path. *latest is "" when the
  // server publishes nothing.
  bool CompareWithLatest(const std::vector<std::string>& localFiles, std::vector<FileChange>* out,
                         std::string* latest);

  const Error& LastError() const { return failure_.LastError(); }

 private:
  // Logs "TServerVersions.<operation> - <text>" and records the failure; false.
  bool Fail(const std::string& operation, const Error& error);

  TConsole& console_;
  LastFailure failure_;
};

// "1.2.0" as a version number; false when it is not three numbers 0..99.
bool ParseVersionText(const std::string& text, VersionNumber* out);

}  // namespace qor::console
