#include "console/cli/icon_cmd.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/text.h"
#include "console/core/icon_editor.h"
#include "platform/files.h"

namespace qor::console::cli {
namespace {

bool ListIcons(TConsole& console, const IconRequest& r) {
  const TIconConf conf(console.UploadDir());
  const auto rows = conf.Rows();
  if (r.json) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& e : conf.Entries())
      out.push_back({{"guid", e.guid}, {"name", e.name}, {"target", e.target}, {"params", e.params},
                     {"startIn", e.startIn}, {"iconFile", e.iconFile}, {"iconIndex", e.iconIndex},
                     {"comment", e.comment}, {"createIn", MakeIconRow(e).createIn}, {"delete", e.deleted}});
    std::printf("%s\n", out.dump(2).c_str());
    return true;
  }
  if (rows.empty()) {
    std::printf("%s\n", console.Msg().Text(kIconCreatorForm, "msg02").c_str());
    return true;
  }
  std::printf("%-24s %-40s %-20s %s\n", "Name", "Create in", "Start in", "Ico GUID");
  for (const auto& row : rows)
    std::printf("%-24s %-40s %-20s %s%s\n", row.name.c_str(), row.createIn.c_str(), row.startIn.c_str(),
                row.guid.c_str(), row.deleted ? "  (delete)" : "");
  return true;
}

bool AddIcon(TConsole& console, const IconRequest& r, std::string* error) {
  if (r.args.size() != 1) {
    *error = "icon add takes the shortcut's NAME";
    return false;
  }
  TIconConf conf(console.UploadDir());
  FolderTree tree(conf.Folders());
  IconForm form;
  form.entry = r.entry;
  form.entry.guid.clear();
  form.entry.name = r.args[0];
  form.selectedPath = "\\";
  if (!r.folder.empty() && r.folder != "\\") {
    // Like Add folder in the tree: each missing level below the one before.
    std::string parent = "\\";
    for (const auto& part : SplitText(r.folder, '\\')) {
      if (part.empty()) continue;
      std::string added;
      tree.AddFolder(parent, part, &added);
      parent = tree.Select(parent + part + "\\");
    }
    form.selectedPath = parent;
    form.entry.inPrograms = true;
  } else if (!r.folder.empty()) {
    form.entry.inPrograms = true;
  }
  if (Trim(form.entry.startIn).empty()) {
    // The target's directory, as choosing the target in the window sets it.
    const std::string t = Trim(form.entry.target);
    const auto cut = t.find_last_of('\\');
    form.entry.startIn = cut == std::string::npos ? std::string() : t.substr(0, cut + 1);
  }
  const std::string label = CheckIconSave(form, conf.Entries(), tree);
  if (!label.empty()) {
    *error = console.Msg().Text(kIconConfigForm, label);
    return false;
  }
  IconEntry entry = IconEntryToSave(form);
  if (!conf.Save(&entry, tree.Paths())) {
    *error = console.Msg().Text(kIconConfigForm, "msg11") + " (" + conf.Path() + ")";
    return false;
  }
  if (!r.quiet) std::printf("%s %s\n", entry.guid.c_str(), entry.name.c_str());
  return true;
}

bool RemoveIcon(TConsole& console, const IconRequest& r, std::string* error) {
  if (r.args.size() != 1) {
    *error = "icon remove takes the shortcut's NAME or GUID";
    return false;
  }
  TIconConf conf(console.UploadDir());
  std::vector<std::string> found;
  for (const auto& e : conf.Entries())
    if (SameText(e.guid, r.args[0]) || SameText(e.name, r.args[0])) found.push_back(e.guid);
  if (found.size() != 1) {
    *error = found.empty() ? "no shortcut " + r.args[0] + " (see: icon list)"
                           : "several shortcuts are named " + r.args[0] + "; give its GUID (see: icon list)";
    return false;
  }
  const bool ok = r.fromWorkstations ? conf.SetDeleteIcon(found[0], true) : conf.RemoveShortcut(found[0]);
  if (!ok) {
    *error = "Cannot write " + conf.Path();
    return false;
  }
  // Done in the icon creator: a tree without shortcuts goes with the file.
  if (conf.OnlyFolderTreeLeft()) conf.DeleteFolderTreeAndFile();
  return true;
}

}  // namespace

bool RunIcon(TConsole& console, const IconRequest& r, std::string* error) {
  if (!platform::DirectoryExists(console.UploadDir())) {
    *error = "Upload directory " + console.UploadDir() + " does not exist.";
    return false;
  }
  if (r.action == "list") return ListIcons(console, r);
  if (r.action == "add") return AddIcon(console, r, error);
  if (r.action == "remove") return RemoveIcon(console, r, error);
  *error = "icon takes list, add or remove";
  return false;
}

}  // namespace qor::console::cli
