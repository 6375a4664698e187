// Report of updated computers without its window: which known workstations reported which
// version. A workstation is known by its record under /computers/ (gathered into the
// computers digest) and has taken a version when its report file lies under
// /updatedcomp/<version>/. Failures: false with LastError(); a failure the window only
// reports in a box on the way goes to the console's notices.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/ftp_session.h"
#include "console/core/computer_items.h"
#include "console/core/computer_list.h"
#include "console/core/console_config.h"

namespace qor::console {

// The version box: sorted as text, so "10.0.0" comes before "9.0.0".
std::vector<std::string> SortVersionNames(std::vector<std::string> names);
// The version the window selects: the published (latest) version, else the box's last name;
// empty for neither.
std::string ChooseReportVersion(const std::vector<std::string>& sortedNames, const std::string& latestText);
// Splits the items, in their order, by the report file names of one version (compared in
// upper case).
void SplitByReports(const std::vector<ComputerItem>& all, const std::vector<std::string>& reportNames,
                    std::vector<ComputerItem>* updated, std::vector<ComputerItem>* noUpdated);

// Where a workstation stands against one version (the command line's three-way report).
enum class ReportStatus { Latest, Older, Newer, None };
struct WorkstationReport {
  ComputerItem computer;
  ReportStatus status = ReportStatus::None;
  std::string version;  // the selected version, else the newest other one reported; "" for none
};
const char* ReportStatusName(ReportStatus status);  // "latest", "older", "newer", "none"
// Orders version names by their numbers ("9.0.0" before "10.0.0"); other text after them.
bool VersionNameLess(const std::string& a, const std::string& b);
// Each item: Latest when it reported the selected version, else Older or Newer by the
// newest version it did report, else None. In item order.
std::vector<WorkstationReport> ClassifyWorkstations(const std::vector<ComputerItem>& all, const std::string& selected,
                                                   const std::map<std::string, std::set<std::string>>& reported);

class TShowReportOfUpdatedComputers : public LastFailure {
 public:
  explicit TShowReportOfUpdatedComputers(TConsole& console);
  ~TShowReportOfUpdatedComputers();

  // Opening the window: connects, reads the latest version text, builds the computers list,
  // fills the version box (the versions reported and the published one) and selects the
  // published version. False with LastError when connecting or reading the latest file fails
  // (everything stays empty), or when the computers list breaks off partway (a record that
  // cannot be downloaded). Without computer records the lists stay empty and the box is
  // not filled; a failure to list /updatedcomp/ is the notice "Error retrieving information of
  // downloaded version." and the published version is still selected.
  bool FormShow();
  // Splits All() into Updated() and NoUpdated() by the reports of one version: of the box, or
  // any version directory on the server (nobody reported it: every workstation not updated).
  bool SelectVersion(const std::string& name);
  // Deletes the workstation's record from /computers/ and rebuilds everything; its reports
  // under /updatedcomp/ stay.
  bool DeleteWorkstation(const std::string& guid);
  // The versions each workstation reported (identifier in upper case -> version names), read
  // from every directory of the box: for the command line's three-way report.
  bool ReadAllReports(std::map<std::string, std::set<std::string>>* reported);

  // Progress of gathering the computer records (may throw to cancel), on the calling thread.
  ComputerListProgress onListProgress;

  const std::string& LatestText() const { return latestText_; }
  // FormShow failed because the server publishes nothing yet (no latest file): nothing to
  // report, which the command line does not count as a failure.
  bool NothingPublished() const { return nothingPublished_; }
  const std::vector<std::string>& Versions() const { return versions_; }
  const std::string& SelectedVersion() const { return selected_; }
  const std::vector<ComputerItem>& All() const { return all_; }
  const std::vector<ComputerItem>& Updated() const { return updated_; }
  const std::vector<ComputerItem>& NoUpdated() const { return noUpdated_; }

 private:
  // True with the entries loaded, false without records (or cancelled), else the failure.
  Result<bool> LoadComputers();
  bool LoadVersions();
  std::vector<std::string> ReportNames(const std::string& version);
  bool IsVersionOnServer(const std::string& name);

  TConsole& console_;
  std::unique_ptr<FtpSession> ftp_;  // the window's own connection, for its lifetime
  std::string latestText_;
  bool nothingPublished_ = false;
  std::vector<std::string> versions_;    // the box: the versions reported, and the published one
  std::vector<std::string> reportDirs_;  // the directories under /updatedcomp/
  std::string selected_;
  std::vector<ComputerItem> all_, updated_, noUpdated_;
};

}  // namespace qor::console
