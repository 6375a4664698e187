// The shortcut editors without their windows: the icon creator's list of the shortcuts in
// QORIconConf.ini of the upload directory, and the icon configurator's folder tree, checks
// and save. Every change is written to the file at once, as the windows do. The checks
// return the label of the message a window shows (msg01, ...), empty when all is well.
// Failure: writers return false (the window shows its write error).
#pragma once

#include <string>
#include <vector>

#include "common/icon_conf.h"

namespace qor::console {

// One row of the icon creator's list.
struct IconRow {
  std::string name;      // file-name part of LNK_NAME
  std::string createIn;  // "Desktop; QuickLaunch; ..." and the folder below Programs
  std::string startIn;
  std::string guid;
  bool deleted = false;  // drawn in red
};
IconRow MakeIconRow(const IconEntry& e);

// QORIconConf.ini of an upload directory.
class TIconConf {
 public:
  explicit TIconConf(const std::string& uploadDir);
  const std::string& Path() const { return path_; }

  std::vector<IconEntry> Entries() const;
  std::vector<IconRow> Rows() const;
  std::vector<std::string> Folders() const;
  // The entry of a section; false when there is none.
  bool Find(const std::string& guid, IconEntry* entry) const;
  // "Remove shortcut": the section disappears (workstations keep the shortcut).
  bool RemoveShortcut(const std::string& guid);
  // "De&lete icon": LNK_DELETE of the section.
  bool SetDeleteIcon(const std::string& guid, bool deleted);
  // Done: no shortcut left but the folder section still there (the question msg03).
  bool OnlyFolderTreeLeft() const;
  // Done answered Yes: the folder section goes and the file is deleted.
  bool DeleteFolderTreeAndFile();
  // Saves a shortcut of the configurator (a new GUID when entry->guid is empty) and the
  // whole folder tree.
  bool Save(IconEntry* entry, const std::vector<std::string>& folders);
  // Removes the folder key whose value equals path exactly.
  bool RemoveFolderKey(const std::string& path);

 private:
  std::string path_;
};

// The configurator's tree below Programs; the root ("\") stands for Programs itself.
class FolderTree {
 public:
  // Built from the folder section's values in file order (components matched without case).
  explicit FolderTree(const std::vector<std::string>& folders = {});
  // The node a path leads to, following existing children only ("\" when none matches).
  std::string Select(const std::string& path) const;
  bool HasChildren(const std::string& path) const;
  bool HasFolders() const { return !root_.children.empty(); }
  // Add folder: "" and the new node's path in *added; "msg01" when the name is taken; an
  // empty name or "program" is ignored (returns "" and leaves *added empty).
  std::string AddFolder(const std::string& parentPath, const std::string& name, std::string* added);
  // Remove folder, after the question msg04: "msg02" with subfolders, "msg03" when a
  // shortcut not marked for removal uses it; otherwise "" and the key goes from the file.
  std::string RemoveFolder(const std::string& path, TIconConf& conf);
  // Every node but the root, parents before children.
  std::vector<std::string> Paths() const;

 private:
  struct Node {
    std::string name;
    std::vector<Node> children;
  };
  static const Node* Child(const Node& n, const std::string& name);  // without regard to case
  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;
  static void Collect(const Node& n, const std::string& prefix, std::vector<std::string>* out);
  Node root_;
};

// A file or folder chosen with a browse button, as the shortcut list stores it: relative to
// the upload directory ("\bin\x.exe", "\" for the directory itself); empty when it lies
// outside, where no workstation could find it.
std::string IconRelativePath(const std::string& chosen, const std::string& uploadDir);

// What the configurator holds when OK is pressed.
struct IconForm {
  IconEntry entry;           // fields as typed; guid empty for a new shortcut
  std::string selectedPath;  // the tree's selected node ("\" for the root)
};
// The save checks in the window's order: msg05, msg06, msg07, msg08, msg09, msg10 or "".
std::string CheckIconSave(const IconForm& form, const std::vector<IconEntry>& all, const FolderTree& tree);
// The entry as the configurator writes it: target, start-in, icon file and comment trimmed,
// the folder the selected node.
IconEntry IconEntryToSave(const IconForm& form);

}  // namespace qor::console
