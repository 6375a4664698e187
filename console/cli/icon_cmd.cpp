/*
 * Runs the "icon" command on the shortcut file of the upload directory. Cli::Icon copies the
 * parsed options into an IconRequest. RunIcon checks that the upload directory exists, then hands
 * the request to list, add or remove, each of which loads its own TIconConf. Add fills an IconForm
 * the way the window would: it creates missing folder levels in a FolderTree and runs
 * CheckIconSave before saving. Each step returns a Status, and Cli::Icon turns a failed one into
 * an exit code through Failed.
 */
#include "console/cli/icon_cmd.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "console/cli/cli.h"
#include "console/cli/help.h"
#include "console/core/icon_editor.h"
#include "platform/files.h"

namespace qor::console::cli {
namespace {

Status ListIcons(TConsole& console, const IconRequest& r) {
  const TIconConf conf(console.UploadDir());
  const auto rows = conf.Rows();
  // --json prints every entry from Entries(), including those marked for deletion, with createIn
  // taken from MakeIconRow; the table below uses Rows() instead.
  if (r.json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : conf.Entries())
      out.push_back({{"guid", e.guid}, {"name", e.name}, {"target", e.target}, {"params", e.params},
                     {"startIn", e.startIn}, {"iconFile", e.iconFile}, {"iconIndex", e.iconIndex},
                     {"comment", e.comment}, {"createIn", MakeIconRow(e).createIn}, {"delete", e.deleted}});
    std::printf("%s\n", out.dump(2).c_str());
    return Status::Ok();
  }
  // With no rows the icon creator's msg02 text is printed instead of an empty table with only its
  // header.
  if (rows.empty()) {
    std::printf("%s\n", console.Msg().Text(kIconCreatorForm, "msg02").c_str());
    return Status::Ok();
  }
  std::printf("%-24s %-40s %-20s %s\n", "Name", "Create in", "Start in", "Ico GUID");
  // Entries marked for deletion stay in the table, tagged "(delete)".
  for (const auto& row : rows)
    std::printf("%-24s %-40s %-20s %s%s\n", row.name.c_str(), row.createIn.c_str(), row.startIn.c_str(),
                row.guid.c_str(), row.deleted ? "  (delete)" : "");
  return Status::Ok();
}

Status AddIcon(TConsole& console, const IconRequest& r) {
  if (r.args.size() != 1) 
    return Error(ErrorKind::Usage, "icon add takes the shortcut's NAME");
  TIconConf conf(console.UploadDir());
  FolderTree tree(conf.Folders());
  IconForm form;
  form.entry = r.entry;
  // Any GUID left in r.entry is dropped so the add is a new shortcut; the GUID printed at the end
  // is read from entry after Save has been given its address.
  form.entry.guid.clear();
  form.entry.name = r.args[0];
  form.selectedPath = "\\";
  // A folder of just "\" sets inPrograms but keeps selectedPath at "\"; a deeper folder such as
  // "\A\B" adds and selects each level in turn.
  if (!r.folder.empty() && r.folder != "\\") {
    // Like Add folder in the tree: each missing level below the one before.
    std::string parent = "\\";
    for (const auto& part : SplitText(r.folder, '\\')) {
      if (part.empty()) continue;
      std::string added;
      tree.AddFolder(parent, part, &added);
      // Select's result becomes the parent of the next level; for "\A\B" the parent goes "\" then
      // "\A\" then "\A\B\", which ends up as selectedPath.
      parent = tree.Select(parent + part + "\\");
    }
    form.selectedPath = parent;
    form.entry.inPrograms = true;
  } else if (!r.folder.empty()) {
    form.entry.inPrograms = true;
  }
  // Example: target "C:\App\run.exe" gives startIn "C:\App\", and a target without a backslash
  // leaves startIn empty.
  if (Trim(form.entry.startIn).empty()) {
    // The target's directory, as choosing the target in the window sets it.
    const std::string t = Trim(form.entry.target);
    const auto cut = t.find_last_of('\\');
    form.entry.startIn = cut == std::string::npos ? std::string() : t.substr(0, cut + 1);
  }
  // An empty label means the form passes; otherwise the label names the configurator text that
  // becomes the error message.
  const std::string label = CheckIconSave(form, conf.Entries(), tree);
  if (!label.empty()) 
    return Error(ErrorKind::Other, console.Msg().Text(kIconConfigForm, label));
  IconEntry entry = IconEntryToSave(form);
  // Save gets the tree's paths, so the folders added above are written together with the entry.
  if (!conf.Save(&entry, tree.Paths())) 
    return Error(ErrorKind::LocalFile, console.Msg().Text(kIconConfigForm, "msg11") + " (" + conf.Path() + ")");
  if (!r.quiet) std::printf("%s %s\n", entry.guid.c_str(), entry.name.c_str());
  return Status::Ok();
}

Status RemoveIcon(TConsole& console, const IconRequest& r) {
  if (r.args.size() != 1) 
    return Error(ErrorKind::Usage, "icon remove takes the shortcut's NAME or GUID");
  TIconConf conf(console.UploadDir());
  std::vector<std::string> found;
  for (const auto& e : conf.Entries())
    if (SameText(e.guid, r.args[0]) || SameText(e.name, r.args[0])) found.push_back(e.guid);
  if (found.size() != 1)
    return Error(ErrorKind::Other, found.empty() ? "no shortcut " + r.args[0] + " (see: icon list)"
                                                 : "several shortcuts are named " + r.args[0] +
                                                       "; give its GUID (see: icon list)");
  // --from-workstations keeps the section and marks it for deletion; without it the shortcut is
  // removed from the file.
  const bool ok = r.fromWorkstations ? conf.SetDeleteIcon(found[0], true) : conf.RemoveShortcut(found[0]);
  if (!ok) 
    return Error(ErrorKind::LocalFile, "Cannot write " + conf.Path());
  // Done in the icon creator: a tree without shortcuts goes with the file.
  if (conf.OnlyFolderTreeLeft()) conf.DeleteFolderTreeAndFile();
  return Status::Ok();
}

}  // namespace

Status RunIcon(TConsole& console, const IconRequest& r) {
  if (!platform::DirectoryExists(console.UploadDir())) 
    return Error(ErrorKind::LocalFile, "Upload directory " + console.UploadDir() + " does not exist.");
  if (r.action == "list") return ListIcons(console, r);
  if (r.action == "add") return AddIcon(console, r);
  if (r.action == "remove") return RemoveIcon(console, r);
  return Error(ErrorKind::Usage, "icon takes list, add or remove");
}

int Cli::Icon() {
  // A missing action is a usage error thrown before the application is loaded.
  if (o_.args.empty()) throw UsageError("icon takes list, add or remove");
  if (!UseApplication()) return Failed(console_->LastError());
  IconRequest r;
  r.action = o_.args[0];
  r.args.assign(o_.args.begin() + 1, o_.args.end());
  IconEntry& e = r.entry;
  e.target = o_.Value("--target").value_or("");
  e.params = o_.Value("--params").value_or("");
  e.comment = o_.Value("--comment").value_or("");
  e.startIn = o_.Value("--start-in").value_or("");
  e.iconFile = o_.Value("--icon-file").value_or("");
  // The index must lie in 0..777; without the option iconIndex keeps IconEntry's default.
  if (auto index = o_.Value("--icon-index")) e.iconIndex = ParseInt("--icon-index", *index, 0, 777);
  e.desktop = o_.Flag("--desktop");
  e.quickLaunch = o_.Flag("--quick-launch");
  e.startMenu = o_.Flag("--start-menu");
  e.sendTo = o_.Flag("--send-to");
  e.programs = o_.Flag("--programs");
  r.folder = o_.Value("--folder").value_or("");
  r.fromWorkstations = o_.Flag("--from-workstations");
  r.json = o_.Flag("--json");
  r.quiet = o_.Flag("--quiet");
  const Status done = RunIcon(*console_, r);
  return done ? kExitOk : Failed(done.error());
}

}  // namespace qor::console::cli
