// The version generator without its window: detects the server's latest version, proposes
// the next number, and writes the next version into the upload directory (version, latest
// and connect files, the action lists, the public key, the checksum list and, last, the
// signed manifest when the shortcut has a signing key).
// Failure: operations log, return false and leave the Error (kind and text) in LastError().
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/version_file.h"
#include "common/error.h"
#include "console/core/console_config.h"
#include "console/core/version_signing.h"

namespace qor::console {

// What the administrator chooses in the generator window.
struct GenerateRequest {
  std::string header = kDefaultIniHeader;  // IniHeader
  bool newClient = false;                  // "You have new version QORUpdateC program?"
  std::string runFile;                     // run-file dialog's field
  bool runAlways = false;                  // "Run update al&ways after start"
  int days = 1;                            // "Run after:" (1..77)
  TActionFlags flags = DefaultFlags();
  bool createCrcLog = true;                // "Creat&e CRC32 log"
  std::string readmeName;                  // file name of the readme shown after the update
  // The editors' lists (registry files, DLL/OCX libraries with their OS mask, deletions).
  std::vector<std::string> registryList;
  std::vector<std::pair<std::string, int>> dllOcxList;
  std::vector<std::string> deleteList;
  // A public key file the version carries instead of the signing key's own (a key rotation:
  // the version is signed by the current key and brings the next one).
  std::string carryKeyFile;

  static TActionFlags DefaultFlags() {
    TActionFlags f;
    f.QueryRebootAfterUpdate = true;  // checked at design time
    return f;
  }
};

// The local files a generation writes and deletes (full paths), in the order it does so.
struct FilePlan {
  std::vector<std::string> written;
  std::vector<std::string> deleted;
};

enum class DetectState { NotRun, Detected, NoVersion, Unreachable, Failed };

class TVersionGenerator : public LastFailure {
 public:
  explicit TVersionGenerator(TConsole& console);

  // Removes the work files of a previous generation from the upload and temp directories.
  void ClearWorkFiles();
  // Asks the server for its latest version and proposes the next number (1.0.0 when there
  // is none). False when generation cannot go on (server unreachable, version unreadable,
  // version limit reached); Caption() and LastError() tell why. clearWorkFiles false leaves
  // the previous generation's files in the upload directory (a check before the request is
  // accepted: its version file names the run file the next generate proposes).
  bool DetectVersion(bool clearWorkFiles = true);
  // Version text major.minor.sub from a latest file's DIR; empty when it has none.
  std::string FillEdit(const std::string& latestPath);
  // Proposes the number after the one in versionFile; false when it cannot.
  bool NextVersionNumber(const std::string& versionFile);

  DetectState State() const { return state_; }
  const std::string& Caption() const { return caption_; }  // the group box caption
  const std::string& MajorField() const { return major_; }
  const std::string& MinorField() const { return minor_; }
  const std::string& SubField() const { return sub_; }
  std::string RemoteDir() const;  // "/" + major + "." + minor + "." + sub + "/update/"
  bool GenerateEnabled() const { return generateEnabled_; }
  int PreviousUpdater() const { return previousUpdater_; }
  // Sets the proposed number by hand (the window's fields), e.g. for tests and tools.
  void SetVersionFields(const std::string& major, const std::string& minor, const std::string& sub);

  // The check boxes preset from the upload directory's action files.
  TActionFlags PresetFlags(TActionFlags base = GenerateRequest::DefaultFlags()) const;
  // The run file of the previous version file in the upload directory, or "meapp.exe".
  std::string DefaultRunFile() const;

  // Stores run-always, days and the last-update date in the shortcut's section.
  bool RunInfoSaveToCfg(bool runAlways, int days);
  // Everything Generate refuses before it writes (lists, names, keys, the run file), with
  // the delete list's entries put into the list files' form. Before detection it checks all
  // but what depends on the server (whether its latest version is signed): a caller that
  // checks before DetectVersion() clears the work files leaves the upload directory as it was
  // when the request is refused.
  bool CheckRequest(GenerateRequest& request);
  // A ticked list action without entries in the request takes the list file the administrator
  // prepared in the upload directory; false (LastError names the list and how to fill it) when
  // a ticked action still has no entries, as every workstation would miss its list.
  bool CompleteLists(GenerateRequest& request);
  // The files Generate would write and delete for a completed request; changes nothing.
  FilePlan PlannedFiles(const GenerateRequest& request) const;
  // Generate steps: everything the window does after the Generate button. Needs a
  // successful DetectVersion.
  bool Generate(const GenerateRequest& request);
  // The checksum list over the whole upload directory.
  bool WriteCheckSumList();

  const TVersionInfo& VersionInfo() const { return info_; }
  std::function<void(std::size_t done, std::size_t total)> onChecksumProgress;

 private:
  bool WriteLists(const GenerateRequest& request);
  bool WriteVersionSet(const GenerateRequest& request);  // steps 8 to 13, latest before the checksums
  void WarnFlagsNotCarriedOut() const;
  void WarnClientDropped() const;
  bool CheckFileNames();  // every name in the upload directory survives the formats
  bool LoadKeys(const GenerateRequest& request);  // the signing key and the key to carry
  bool WriteSignature();  // the manifest and its signature, or the warning without a key

  TConsole& console_;
  DetectState state_ = DetectState::NotRun;
  std::string caption_;
  std::string major_ = "1", minor_ = "0", sub_ = "0";
  bool generateEnabled_ = true;
  int previousUpdater_ = 0;
  bool previousSigned_ = false;  // the server's latest version carries a signed manifest
  std::string clientCarriedBy_;  // the server's latest version when it carries QORUpdateC
  TVersionInfo info_;
  std::optional<SigningKey> key_;
  std::string carriedKey_;  // the public key the version carries
};

// The server's published version, read without touching the upload directory.
struct ServerVersion {
  bool exists = false;   // a latest file is on the server
  std::string dir;       // its DIR
  VersionNumber number;  // of the version file in DIR
  int updater = 0;       // VerUpdater
  std::string runFile;   // fExeNameApp
  // The highest version directory of the root, published or not (an upload cut short, a
  // latest file lost); none on an empty server.
  std::optional<VersionNumber> highestDir;
  bool carriesClient = false;  // DIR holds the workstations' client QORUpdateC
};
// Connects with the current shortcut; the Error when the server cannot be asked or its
// latest file or version file cannot be read.
Result<ServerVersion> ReadServerVersion(TConsole& console);

// The number to propose: after the published one and after every version directory, so
// that no number some workstation may hold is used again; 1.0.0 on an empty server. False
// when no number is left (as NextVersionAfter).
bool ProposeNumber(const std::optional<VersionNumber>& published, const std::optional<VersionNumber>& highestDir,
                   VersionNumber* next);

// The warning about a version without the workstations' client after one (carriedBy,
// "1.2.0") that carried it.
std::string ClientDroppedText(const std::string& carriedBy);

// The highest version directory ("x.y.z") among the lines of a root listing.
std::optional<VersionNumber> HighestVersionDir(const std::vector<std::string>& rootListing);

// The number the generator proposes after v; false when v is out of range or the last
// number (99.99.99), with *next set as the window would show it.
bool NextVersionAfter(const VersionNumber& v, VersionNumber* next);

// Parses a version field as the class library's integer conversion does.
bool VersionFieldToInt(const std::string& text, int* value);

}  // namespace qor::console
