/*
 * Works out, for each workstation record on the server, whether and what it reported. The free
 * functions do the pure work: they sort and choose versions, split items by one version's report
 * names, and rank each item against a selected version. TShowReportOfUpdatedComputers owns the FTP
 * session. FormShow connects and reads the published version, then LoadComputers fills all_ and
 * LoadVersions fills reportDirs_ and the box and selects a version. SelectVersion, ReadAllReports
 * and DeleteWorkstation work on the session and the state FormShow left.
 */
#include "console/core/updated_report.h"

#include <algorithm>
#include <exception>

#include "common/ini.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "common/text.h"
#include "common/version_file.h"
#include "console/core/computer_list.h"
#include "console/core/ftp_connect.h"
#include "platform/files.h"

namespace qor::console {

namespace {

// Absolute and slash-ended, so kReportsDir + version + "/" yields "/updatedcomp/<version>/".
constexpr const char* kReportsDir = "/updatedcomp/";

// Names of the entries of the current server directory (files and directories).
std::vector<std::string> ListNames(FtpSession& ftp, bool directories) {
  std::vector<std::string> names;
  for (const auto& line : ftp.List()) {
    // Keeps only directories or only files, as asked, and drops the listing's total line; the dot
    // entries are dropped below.
    if (IsTotalLine(line) || IsDirectoryLine(line) != directories) continue;
    const std::string name = FileNameOfLine(line);
    if (!name.empty() && name != "." && name != "..") names.push_back(name);
  }
  return names;
}

}  // namespace

std::vector<std::string> SortVersionNames(std::vector<std::string> names) {
  // A sorted string list compares without regard to case.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return UpperCase(a) < UpperCase(b); });
  return names;
}

std::string ChooseReportVersion(const std::vector<std::string>& sortedNames, const std::string& latestText) {
  // Who is behind is asked of the published version, reported by anyone yet or not.
  if (!latestText.empty()) return latestText;
  // With no published version, the greatest name as text is chosen.
  return sortedNames.empty() ? std::string() : sortedNames.back();
}

void SplitByReports(const std::vector<ComputerItem>& all, const std::vector<std::string>& reportNames,
                    std::vector<ComputerItem>* updated, std::vector<ComputerItem>* noUpdated) {
  std::set<std::string> reported;
  // The set is upper case, so duplicates collapse and a guid "ab12" matches the report file
  // "AB12".
  for (const auto& n : reportNames) reported.insert(UpperCase(n));
  updated->clear();
  noUpdated->clear();
  // Each item goes to exactly one output, in its original order.
  for (const auto& item : all) (reported.count(UpperCase(item.guid)) ? updated : noUpdated)->push_back(item);
}

const char* ReportStatusName(ReportStatus status) {
  switch (status) {
    case ReportStatus::Latest: return "latest";
    case ReportStatus::Older: return "older";
    case ReportStatus::Newer: return "newer";
    case ReportStatus::None: return "none";
  }
  // Reached only for a value outside the four enumerators.
  return "none";
}

bool VersionNameLess(const std::string& a, const std::string& b) {
  auto numbers = [](const std::string& name, std::vector<long long>* parts) {
    for (const auto& piece : SplitText(name, '.')) {
      long long v = 0;
      // An empty piece or a non-digit makes the whole name text, as with "1..2" or "1.0-rc".
      if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos || !ParseInteger(piece, &v))
        return false;
      parts->push_back(v);
    }
    return true;
  };
  std::vector<long long> pa, pb;
  const bool na = numbers(a, &pa), nb = numbers(b, &pb);
  // A numbered name ranks below a text name, so VersionNameLess("1.0", "beta") is true.
  if (na != nb) return na;  // numbered versions first
  // Vectors compare element by element: {9,0,0} < {10,0,0}, and "1.2" < "1.2.0" because a prefix
  // is less.
  return na ? pa < pb : a < b;
}

std::vector<WorkstationReport> ClassifyWorkstations(const std::vector<ComputerItem>& all, const std::string& selected,
                                                   const std::map<std::string, std::set<std::string>>& reported) {
  std::vector<WorkstationReport> out;
  for (const auto& item : all) {
    WorkstationReport r{item, ReportStatus::None, {}};
    // The keys are looked up in upper case, as ReadAllReports builds them.
    const auto it = reported.find(UpperCase(item.guid));
    if (it != reported.end() && !it->second.empty()) {
      if (!selected.empty() && it->second.count(selected)) {
        r.status = ReportStatus::Latest;
        r.version = selected;
      } else {
        // The newest is taken by number, not text, so {"9.1", "10.0"} gives "10.0".
        r.version = *std::max_element(it->second.begin(), it->second.end(), VersionNameLess);
        // Newer only when the newest reported version ranks above the selected one; with no
        // selection, it is Older. For example, selected "2.0" with reports {"1.5"} gives Older
        // with version "1.5".
        r.status = !selected.empty() && VersionNameLess(selected, r.version) ? ReportStatus::Newer : ReportStatus::Older;
      }
    }
    out.push_back(r);
  }
  return out;
}

TShowReportOfUpdatedComputers::TShowReportOfUpdatedComputers(TConsole& console) : console_(console) {}

TShowReportOfUpdatedComputers::~TShowReportOfUpdatedComputers() {
  if (ftp_) ftp_->Disconnect();
}

bool TShowReportOfUpdatedComputers::FormShow() {
  // Cleared first, so a failing call leaves empty lists instead of those of an earlier showing.
  latestText_.clear();
  nothingPublished_ = false;
  versions_.clear();
  selected_.clear();
  all_.clear();
  updated_.clear();
  noUpdated_.clear();
  if (!console_.CfgComplete()) return Fail(ErrorKind::Configuration, console_.Msg().Text(kMainForm, "msg09"));
  const std::string latest = console_.TempDir() + kLatestFileName;
  try {
    // A repeated FormShow closes the earlier session and opens a fresh one.
    if (ftp_) ftp_->Disconnect();
    ftp_ = std::make_unique<FtpSession>();
    AttachDebugTrace(*ftp_, console_);
    ftp_->Connect(console_.ServerOptions());
    if (!platform::DirectoryExists(console_.TempDir())) platform::ForceDirectories(console_.TempDir());
    // A leftover copy is removed, so FileExists after Get reflects only this download.
    platform::DeleteFile(latest);
    ftp_->ChangeDir("/");
    // A server that publishes nothing yet has no latest file: told apart from a failure.
    bool published = false;
    for (const std::string& line : ftp_->List())
      if (!IsTotalLine(line) && !IsDirectoryLine(line) && FileNameOfLine(line) == kLatestFileName) published = true;
    if (!published) {
      nothingPublished_ = true;
      return Fail(ErrorKind::Other, "The server publishes no version yet: nothing to report.");
    }
    ftp_->Get(kLatestFileName, latest);
    // latestText_ stays empty when nothing arrived; the box then falls back to its last name.
    if (platform::FileExists(latest)) latestText_ = VersionTextOfDir(ReadLatestDir(latest));
    platform::DeleteFile(latest);
  } catch (const std::exception& e) {
    LogError(std::string("TfrmShowReportOfUpdatedComputers.FormShow ") + e.what());
    // The temporary copy is removed on the failure path as well.
    platform::DeleteFile(latest);
    return Fail(ErrorOf(e).Prefixed("Cannot read the report from the server: "));
  }
  const Result<bool> loaded = LoadComputers();
  if (!loaded) return Fail(loaded.error());
  // A false result (no records, or cancelled) still returns true, with the box unfilled; FormShow
  // returns true whatever LoadVersions returns.
  if (*loaded) LoadVersions();
  return true;
}

Result<bool> TShowReportOfUpdatedComputers::LoadComputers() {
  all_.clear();
  const FtpOptions options = console_.ServerOptions();
  // The result is a local file path; an empty path means there are no records.
  const Result<std::string> digest = BuildComputerList(*ftp_, console_.TempDir(), onListProgress, &options);
  if (!digest) return digest.error().Prefixed("Cannot read the computers list from the server: ");
  if (digest->empty()) return false;
  std::vector<std::string> entries;
  const bool read = ReadComputerList(*digest, &entries);
  // The local digest is removed whether or not reading it succeeded.
  platform::DeleteFile(*digest);
  if (!read) return Error(ErrorKind::LocalFile, "Cannot read the computers list " + *digest);
  all_ = ComputerItemsOf(entries);
  return true;
}

bool TShowReportOfUpdatedComputers::LoadVersions() {
  versions_.clear();
  reportDirs_.clear();
  selected_.clear();
  updated_.clear();
  noUpdated_.clear();
  bool listed = true;
  try {
    ftp_->ChangeDir("/");
    ftp_->ChangeDir(kReportsDir);
    reportDirs_ = ListNames(*ftp_, true);
  } catch (const std::exception& e) {
    LogError(std::string("TfrmShowReportOfUpdatedComputers.FormShow ") + e.what());
    console_.Notify(Notice::Error, "Error retrieving information of downloaded version.");
    // A listing failure is only a notice: the box still receives the published version, and the
    // method returns false at the end.
    listed = false;
  }
  // The published version is in the box even before anyone reported it: everyone is behind.
  versions_ = reportDirs_;
  if (!latestText_.empty() && std::find(versions_.begin(), versions_.end(), latestText_) == versions_.end())
    versions_.push_back(latestText_);
  versions_ = SortVersionNames(versions_);
  // Selection happens only when the box has a name; its failure returns false ahead of the listing
  // result.
  if (!versions_.empty() && !SelectVersion(ChooseReportVersion(versions_, latestText_))) return false;
  return listed;
}

bool TShowReportOfUpdatedComputers::IsVersionOnServer(const std::string& name) {
  ftp_->ChangeDir("/");
  for (const std::string& line : ftp_->List())
    if (!IsTotalLine(line) && IsDirectoryLine(line) && FileNameOfLine(line) == name) return true;
  return false;
}

std::vector<std::string> TShowReportOfUpdatedComputers::ReportNames(const std::string& version) {
  ftp_->ChangeDir("/");
  ftp_->ChangeDir(kReportsDir + version + "/");
  return ListNames(*ftp_, false);
}

bool TShowReportOfUpdatedComputers::SelectVersion(const std::string& name) {
  // There is nothing to select against without a session, or with both the box and the computer
  // list empty.
  if (!ftp_ || (versions_.empty() && all_.empty())) return false;
  try {
    const bool inBox = std::find(versions_.begin(), versions_.end(), name) != versions_.end();
    // A name outside the box is accepted only when the server root holds a directory of that name.
    if (!inBox && !IsVersionOnServer(name))
      return Fail(ErrorKind::Other, "No version " + name + " on the server and no reports of it.");
    // A version nobody reported has no directory of reports: every workstation is behind.
    const bool reported = std::find(reportDirs_.begin(), reportDirs_.end(), name) != reportDirs_.end();
    const std::vector<std::string> names = reported ? ReportNames(name) : std::vector<std::string>{};
    // Set only after the report names were listed, so a listing failure keeps the previous
    // selection and lists.
    selected_ = name;
    SplitByReports(all_, names, &updated_, &noUpdated_);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TfrmShowReportOfUpdatedComputers.cmbDownloadedUpdateReportVersionChange ") + e.what());
    console_.Notify(Notice::Error, "Error retrieving information of downloaded version.");
    return Fail(ErrorOf(e).Prefixed("Cannot list the reports of version " + name + ": "));
  }
}

bool TShowReportOfUpdatedComputers::ReadAllReports(std::map<std::string, std::set<std::string>>* reported) {
  reported->clear();
  if (!ftp_) return Fail(ErrorKind::Connection, "Not connected.");
  try {
    for (const auto& version : reportDirs_)
      for (const auto& name : ReportNames(version)) (*reported)[UpperCase(name)].insert(version);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TfrmShowReportOfUpdatedComputers.ReadAllReports ") + e.what());
    return Fail(ErrorOf(e).Prefixed("Cannot list the reports on the server: "));
  }
}

bool TShowReportOfUpdatedComputers::DeleteWorkstation(const std::string& guid) {
  // Requires that FormShow has filled both the box and the computer list.
  if (versions_.empty() || all_.empty() || !ftp_) return Fail(ErrorKind::Other, "No workstation to delete.");
  bool known = false;
  // The guid matches without regard to case.
  for (const auto& item : all_) known = known || SameText(item.guid, guid);
  if (!known) return Fail(ErrorKind::Other, "No workstation " + guid + " in the computers list.");
  try {
    ftp_->ChangeDir("/");
    ftp_->ChangeDir("/computers/");
    for (const auto& item : all_)
      if (SameText(item.guid, guid)) ftp_->Delete(item.guid);
  } catch (const std::exception& e) {
    LogError(std::string("TfrmShowReportOfUpdatedComputers.btnDeleteWSClick ") + e.what());
    return Fail(ErrorOf(e).Prefixed("Cannot delete the record of " + guid + ": "));
  }
  // As on opening: with no record left every list is empty.
  updated_.clear();
  noUpdated_.clear();
  // Rebuilt from the server, so the lists, the box and the selection reflect the remaining
  // records.
  const Result<bool> loaded = LoadComputers();
  if (!loaded) return Fail(loaded.error());
  if (*loaded) LoadVersions();
  return true;
}

}  // namespace qor::console
