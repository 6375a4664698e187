/*
 * Runs the "report" and "uninstall" commands. Cli::Report and Cli::Uninstall check the options and
 * build a request. They pass it to RunReport or RunUninstall and turn a failed Status into an exit
 * code through Failed. RunReport opens the report window object, picks a version, reads the
 * reports, sorts the classified rows and prints them as JSON or as a table with counts.
 * RunUninstall opens the remote-uninstall window object. It either lists that object's rows or
 * resolves every word to exactly one row before ticking and saving.
 */
#include "console/cli/workstations_cmd.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "common/computer_record.h"
#include "common/text.h"
#include "console/cli/cli.h"
#include "console/cli/help.h"
#include "console/core/remote_uninstall.h"
#include "console/core/updated_report.h"
#include "platform/files.h"

namespace qor::console::cli {

namespace {

// Sort rank: latest first, then newer, older, and workstations without a report last. The final
// return covers a value outside the listed cases.
int StatusOrder(ReportStatus s) {
  switch (s) {
    case ReportStatus::Latest: return 0;
    case ReportStatus::Newer: return 1;
    case ReportStatus::Older: return 2;
    case ReportStatus::None: return 3;
  }
  return 3;
}

}  // namespace

// Prints rows as columns two blanks apart; the last column is not padded.
void PrintTable(const std::vector<std::vector<std::string>>& rows) {
  // widths[i] becomes the longest cell of column i over all rows, header included. Rows may differ
  // in length, so the vector grows as columns appear.
  std::vector<std::size_t> widths;
  for (const auto& r : rows)
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], r[i].size());
    }
  for (const auto& r : rows) {
    std::string line;
    // Each cell but the last is padded to its column width plus two. For widths 6 and cells "OK",
    // "x", the line is "OK" followed by six blanks and "x". Blanks left by an empty last cell are
    // trimmed next.
    for (std::size_t i = 0; i < r.size(); ++i) line += i + 1 < r.size() ? PadRight(r[i], widths[i] + 2) : r[i];
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
}

Status RunReport(TConsole& console, const ReportRequest& request) {
  TShowReportOfUpdatedComputers report(console);
  // A failure only because nothing is published is not an error. JSON gets an empty latest and no
  // workstations, text gets the window's message, and the command succeeds. Any other failure
  // returns the window's error.
  if (!report.FormShow()) {
    if (!report.NothingPublished()) return report.LastError();
    if (request.json) PrintJson(nlohmann::ordered_json{{"latest", ""}, {"workstations", nlohmann::ordered_json::array()}});
    else std::printf("%s\n", report.LastError().text().c_str());
    return Status::Ok();
  }
  // The window is asked to switch only when --version differs from its current selection. A
  // version it refuses fails with a hint toward the JSON list of versions.
  if (request.version && *request.version != report.SelectedVersion() && !report.SelectVersion(*request.version)) return report.LastError().Appended(" (see the versions with: report --json)");
  std::map<std::string, std::set<std::string>> reported;
  // reported is filled here and handed, with the window's computers and selected version, to
  // ClassifyWorkstations.
  if (!report.ReadAllReports(&reported)) return report.LastError();
  std::vector<WorkstationReport> rows = ClassifyWorkstations(report.All(), report.SelectedVersion(), reported);
  // Stable: rows equal in rank and in upper-cased name keep the order ClassifyWorkstations gave
  // them.
  std::stable_sort(rows.begin(), rows.end(), [](const WorkstationReport& a, const WorkstationReport& b) {
    if (StatusOrder(a.status) != StatusOrder(b.status)) return StatusOrder(a.status) < StatusOrder(b.status);
    return UpperCase(a.computer.name) < UpperCase(b.computer.name);
  });

  if (request.json) {
    nlohmann::ordered_json out;
    out["application"] = Trim(console.CurrentApplication());
    out["latest"] = report.LatestText();
    out["version"] = report.SelectedVersion();
    out["versions"] = report.Versions();
    out["workstations"] = nlohmann::ordered_json::array();
    for (const auto& r : rows) {
      nlohmann::ordered_json w;
      w["name"] = r.computer.name;
      w["ip"] = r.computer.ip;
      w["mac"] = r.computer.mac;
      w["guid"] = r.computer.guid;
      w["uninstalled"] = r.computer.uninstalled != 0;
      w["status"] = ReportStatusName(r.status);
      // A workstation with no reported version gets JSON null rather than an empty string.
      w["reported"] = r.version.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.version);
      out["workstations"].push_back(w);
    }
    // Names and texts are bytes from the server: never let one stop the output.
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return Status::Ok();
  }

  // An empty selected version means no workstation has reported one, so the heading says so
  // instead of naming a version.
  if (report.SelectedVersion().empty())
    std::printf("No workstation has reported a version yet (latest published: %s).\n",
                report.LatestText().empty() ? "none" : report.LatestText().c_str());
  else
    std::printf("Version %s (latest published: %s)\n", report.SelectedVersion().c_str(),
                report.LatestText().empty() ? "none" : report.LatestText().c_str());
  std::vector<std::vector<std::string>> table = {{"STATUS", "VERSION", "COMPUTER", "IP", "MAC", "GUID", "NOTE"}};
  // Statuses that never occur still print as 0, since operator[] in the summary inserts a zero.
  std::map<ReportStatus, int> counts;
  for (const auto& r : rows) {
    ++counts[r.status];
    table.push_back({ReportStatusName(r.status), r.version.empty() ? "-" : r.version, r.computer.name, r.computer.ip,
                     r.computer.mac, r.computer.guid, r.computer.uninstalled ? "uninstalled" : ""});
  }
  // Checked after the heading is printed, so an empty list shows the heading and this message but
  // no column titles.
  if (rows.empty()) {
    std::printf("No workstation has a record under %s on the server.\n", kComputersDir);
    return Status::Ok();
  }
  PrintTable(table);
  std::printf("%zu workstation%s: %d latest, %d older, %d newer, %d without a report\n", rows.size(),
              rows.size() == 1 ? "" : "s", counts[ReportStatus::Latest], counts[ReportStatus::Older],
              counts[ReportStatus::Newer], counts[ReportStatus::None]);
  return Status::Ok();
}

Status RunUninstall(TConsole& console, const UninstallRequest& request) {
  const std::string uploadDir = console.UploadDir();
  TUninstallFromRemotePC window(console, uploadDir);
  if (!window.Open()) return window.LastError();
  std::vector<UninstallRow>& rows = window.Rows();
  // With neither --computer nor --clear the command only lists, marking ticked rows with "*".
  // Nothing is written and the upload directory is not checked.
  if (request.computers.empty() && !request.clear) {
    std::vector<std::vector<std::string>> table = {{"CHOSEN", "COMPUTER", "IP", "MAC", "GUID", "NOTE"}};
    for (const auto& r : rows)
      table.push_back({r.ticked ? "*" : "", r.computer.name, r.computer.ip, r.computer.mac, r.computer.guid,
                       r.computer.uninstalled ? "uninstalled" : ""});
    if (rows.empty())
      std::printf("No workstation has a record under %s on the server.\n", kComputersDir);
    else
      PrintTable(table);
    return Status::Ok();
  }
  if (!platform::DirectoryExists(uploadDir))
    return Error(ErrorKind::LocalFile, "Upload directory " + uploadDir + " does not exist (make it, or give --upload-dir).");
  std::vector<ComputerItem> items;
  for (const auto& r : rows) items.push_back(r.computer);
  // Every word is checked before anything is written.
  std::vector<std::size_t> chosen;
  // Each word must match exactly one row. No match or several matches returns before any tick
  // changes, so nothing is saved. items mirrors rows one to one, so a found index addresses rows
  // directly.
  for (const auto& word : request.computers) {
    const std::vector<std::size_t> found = FindComputerItems(items, word);
    if (found.empty())
      return Error(ErrorKind::Other, "No workstation \"" + word + "\" among the records under " + kComputersDir +
                                         " on the server (see: UpdateQOR-cli report).");
    if (found.size() > 1)
      return Error(ErrorKind::Other, "\"" + word + "\" names " + std::to_string(found.size()) +
                                         " workstations; give the computer identifier (GUID) instead.");
    chosen.push_back(found[0]);
  }
  // Without --add, earlier ticks are cleared so only the named rows remain. With --clear this
  // leaves none ticked.
  if (!request.add) window.DeselectAll();
  for (const std::size_t i : chosen) {
    rows[i].ticked = true;
    // An already-uninstalled workstation is still ticked here. Only the warning on standard error
    // depends on --quiet.
    if (rows[i].computer.uninstalled && !request.quiet)
      std::fprintf(stderr, "UpdateQOR-cli: warning: %s (%s) is uninstalled already; it is left out.\n",
                   rows[i].computer.name.c_str(), rows[i].computer.guid.c_str());
  }
  if (!window.Save()) return window.LastError();
  // n counts ChosenGuids over the saved rows. Zero gives the message that the list file was
  // removed.
  const std::size_t n = ChosenGuids(rows).size();
  if (!request.quiet) {
    if (n == 0)
      std::printf("No workstation chosen: %s removed from %s.\n", kUninstallListFile, uploadDir.c_str());
    else
      std::printf("%zu workstation%s chosen in %s. The next generated version removes the application there"
                  " (generate takes --full-uninstall by itself while the file is there).\n",
                  n, n == 1 ? "" : "s", window.ListPath().c_str());
  }
  return Status::Ok();
}

int Cli::Report() {
  NeedArgs(0);
  // A nonzero status from UseCompleteApplication ends the command with that code before any
  // request is built.
  if (const int status = UseCompleteApplication(); status != kExitOk) return status;
  ReportRequest r;
  r.version = o_.Value("--version");
  r.json = o_.Flag("--json");
  const Status done = RunReport(*console_, r);
  return done ? kExitOk : Failed(done.error());
}

int Cli::Uninstall() {
  NeedArgs(0);
  if (const int status = UseCompleteApplication(); status != kExitOk) return status;
  UninstallRequest r;
  r.computers = o_.List("--computer");
  r.add = o_.Flag("--add");
  r.clear = o_.Flag("--clear");
  r.quiet = o_.Flag("--quiet");
  // Conflicting options are refused as usage errors before RunUninstall opens anything.
  if (r.clear && (r.add || !r.computers.empty())) throw UsageError("--clear takes neither --computer nor --add");
  if (r.add && r.computers.empty()) throw UsageError("--add needs --computer");
  const Status done = RunUninstall(*console_, r);
  return done ? kExitOk : Failed(done.error());
}

}  // namespace qor::console::cli
