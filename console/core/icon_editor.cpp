/*
 * Implements the shortcut list over QORIconConf.ini and the configurator's in-memory folder tree.
 * TIconConf holds only the file's path and opens a fresh IniFile in each call, so every read sees
 * the file as last written. FolderTree mirrors the folder section as nodes whose names match
 * without regard to case. AddFolder changes only the tree in memory, while RemoveFolder also
 * deletes the folder's key from the file. CheckIconSave returns the label of the first failing
 * check, and IconEntryToSave produces the trimmed entry with its folder.
 */
#include "console/core/icon_editor.h"

#include "common/safe_paths.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/system.h"

namespace qor::console {
namespace {

// Splits at backslashes and drops empty parts, so "\a\b\" and "a\b" both give {a, b}, and "\"
// gives none.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> out;
  for (const auto& part : SplitText(path, '\\'))
    if (!part.empty()) out.push_back(part);
  return out;
}

}  // namespace

IconRow MakeIconRow(const IconEntry& e) {
  IconRow r;
  // The list shows the name after the last backslash, so "\Tools\Editor" becomes "Editor"; a name
  // without one is shown whole.
  const auto cut = e.name.find_last_of('\\');
  r.name = cut == std::string::npos ? e.name : e.name.substr(cut + 1);
  const struct {
    bool on;
    const char* text;
  } places[] = {{e.desktop, "Desktop"}, {e.quickLaunch, "QuickLaunch"}, {e.startMenu, "StartMenu"},
                {e.programs, "Programs"}, {e.sendTo, "SendTo"}};
  // Places are joined with "; " in this fixed order, and the Programs folder path comes last, for
  // example "Desktop; SendTo; \Tools\".
  for (const auto& p : places)
    if (p.on) r.createIn += (r.createIn.empty() ? "" : "; ") + std::string(p.text);
  if (e.inPrograms) r.createIn += (r.createIn.empty() ? "" : "; ") + e.inProgramsPath;
  r.startIn = e.startIn;
  r.guid = e.guid;
  r.deleted = e.deleted;
  return r;
}

TIconConf::TIconConf(const std::string& uploadDir) : path_(platform::IncludeTrailingDelim(uploadDir) + kIconConfFile) {}

std::vector<IconEntry> TIconConf::Entries() const { return ReadIconEntries(IniFile(path_)); }

std::vector<IconRow> TIconConf::Rows() const {
  std::vector<IconRow> rows;
  for (const auto& e : Entries()) rows.push_back(MakeIconRow(e));
  return rows;
}

std::vector<std::string> TIconConf::Folders() const { return ReadIconFolders(IniFile(path_)); }

bool TIconConf::Find(const std::string& guid, IconEntry* entry) const {
  const IniFile ini(path_);
  // Section names are compared without regard to case, but the entry is read under the section's
  // spelling as stored.
  for (const auto& s : IconSections(ini)) {
    if (SameText(s, guid)) {
      *entry = ReadIconEntry(ini, s);
      return true;
    }
  }
  return false;
}

bool TIconConf::RemoveShortcut(const std::string& guid) { return IniFile(path_).EraseSection(guid); }

bool TIconConf::SetDeleteIcon(const std::string& guid, bool deleted) {
  IniFile ini(path_);
  // Returns false for a GUID with no section, before anything is written.
  if (!ini.SectionExists(guid)) return false;
  WriteIconDeleted(ini, guid, deleted);
  return ini.Flush();
}

bool TIconConf::OnlyFolderTreeLeft() const {
  const IniFile ini(path_);
  // True only when no shortcut section remains but the Programs folder section does.
  return IconSections(ini).empty() && ini.SectionExists(kIconProgramsSection);
}

bool TIconConf::DeleteFolderTreeAndFile() {
  // The result rests on the file's absence alone; the erase's own result is not checked.
  IniFile(path_).EraseSection(kIconProgramsSection);
  platform::DeleteFile(path_);
  return !platform::FileExists(path_);
}

bool TIconConf::Save(IconEntry* entry, const std::vector<std::string>& folders) {
  // A new shortcut gets its GUID here, written back into *entry so the caller learns the section
  // name. If the GUID is still empty after that, the save fails without writing.
  if (entry->guid.empty()) entry->guid = platform::CreateGuidText();
  if (entry->guid.empty()) return false;
  IniFile ini(path_);
  // Auto-flush is off, so the entry and the folders reach the file in the one Flush whose result
  // is returned.
  ini.SetAutoFlush(false);
  WriteIconEntry(ini, *entry);
  WriteIconFolders(ini, folders);
  return ini.Flush();
}

bool TIconConf::RemoveFolderKey(const std::string& path) {
  IniFile ini(path_);
  // Deletes only the first key whose value matches the path exactly, with case counting here,
  // unlike in the tree. No match counts as success.
  for (const auto& k : ini.Keys(kIconProgramsSection))
    if (ini.ReadString(kIconProgramsSection, k, "") == path) return ini.DeleteKey(kIconProgramsSection, k);
  return true;
}

// Each folder path is walked from the root and its missing components are created. "\A\B\" alone
// yields A with a child B, and "\a\" after "\A\" reuses A.
FolderTree::FolderTree(const std::vector<std::string>& folders) {
  for (const auto& f : folders) {
    Node* n = &root_;
    for (const auto& c : Components(f)) {
      // Child takes a const node; the pointer it returns lies inside root_, which the constructor
      // is building.
      Node* next = const_cast<Node*>(Child(*n, c));
      if (next == nullptr) {
        n->children.push_back(Node{c, {}});
        // Taken after push_back. n is walked again from root_ for each folder, so no pointer from
        // an earlier folder is used after a vector grows.
        next = &n->children.back();
      }
      n = next;
    }
  }
}

const FolderTree::Node* FolderTree::Child(const Node& n, const std::string& name) {
  for (const auto& child : n.children)
    if (SameText(child.name, name)) return &child;
  return nullptr;
}

const FolderTree::Node* FolderTree::Find(const std::string& path) const {
  const Node* n = &root_;
  for (const auto& c : Components(path))
    if ((n = Child(*n, c)) == nullptr) return nullptr;
  return n;
}

FolderTree::Node* FolderTree::Find(const std::string& path) {
  return const_cast<Node*>(static_cast<const FolderTree*>(this)->Find(path));
}

std::string FolderTree::Select(const std::string& path) const {
  // Follows the matching components and stops at the first unknown one, giving the deepest
  // existing path in the tree's own spelling. With A\B in the tree, "\a\x\" gives "\A\".
  std::string selected = "\\";
  const Node* n = &root_;
  for (const auto& c : Components(path)) {
    if ((n = Child(*n, c)) == nullptr) break;
    selected += n->name + "\\";
  }
  return selected;
}

bool FolderTree::HasChildren(const std::string& path) const {
  const Node* n = Find(path);
  return n != nullptr && !n->children.empty();
}

std::string FolderTree::AddFolder(const std::string& parentPath, const std::string& name, std::string* added) {
  added->clear();
  const std::string n = Trim(name);
  Node* parent = Find(parentPath);
  // A blank name, "program", or an unknown parent returns "" and leaves *added empty.
  if (n.empty() || n == "program" || parent == nullptr) return {};
  // A sibling with the same name in any case gives msg01.
  if (Child(*parent, n) != nullptr) return "msg01";
  parent->children.push_back(Node{n, {}});
  *added = Select(parentPath) + n + "\\";
  return {};
}

std::string FolderTree::RemoveFolder(const std::string& path, TIconConf& conf) {
  // A path with no components is the root.
  if (Components(path).empty()) return {};  // the root stays
  if (HasChildren(path)) return "msg02";
  // A shortcut marked deleted does not hold the folder. The path comparison ignores case.
  for (const auto& e : conf.Entries())
    if (!e.deleted && SameText(e.inProgramsPath, path)) return "msg03";
  // The key leaves the file before the node leaves the tree, so a failed write leaves the tree
  // unchanged.
  if (!conf.RemoveFolderKey(path)) return "msg11";
  const auto parts = Components(path);
  // The parent is the path minus its last component and one separator: "\A\B" has size 4, 4 - 1 -
  // 1 = 2 gives "\A", which Find resolves to A.
  Node* parent = Find(path.substr(0, path.size() - parts.back().size() - 1));
  if (parent != nullptr)
    for (auto it = parent->children.begin(); it != parent->children.end(); ++it)
      if (SameText(it->name, parts.back())) {
        parent->children.erase(it);
        break;
      }
  return {};
}

void FolderTree::Collect(const Node& n, const std::string& prefix, std::vector<std::string>* out) {
  for (const auto& child : n.children) {
    // Each path ends in a backslash and is emitted before its subtree, so parents precede
    // children.
    out->push_back(prefix + child.name + "\\");
    Collect(child, prefix + child.name + "\\", out);
  }
}

std::vector<std::string> FolderTree::Paths() const {
  std::vector<std::string> out;
  Collect(root_, "\\", &out);
  return out;
}

std::string IconRelativePath(const std::string& chosen, const std::string& uploadDir) {
  // An empty upload directory gives "", the same as a path outside it.
  if (uploadDir.empty()) return {};
  const std::string up = platform::IncludeTrailingDelim(uploadDir);
  // The directory itself, with or without its trailing separator, maps to "\".
  if (platform::IncludeTrailingDelim(chosen) == up) return "\\";
  if (!StartsWith(chosen, up)) return {};
  return platform::FilePath(RemovePathPrefix(chosen, up));
}

IconEntry IconEntryToSave(const IconForm& form) {
  IconEntry e = form.entry;
  e.target = Trim(e.target);
  e.startIn = Trim(e.startIn);
  e.iconFile = Trim(e.iconFile);
  e.comment = Trim(e.comment);
  // An empty selection becomes the root "\".
  e.inProgramsPath = form.selectedPath.empty() ? "\\" : form.selectedPath;
  return e;
}

std::string CheckIconSave(const IconForm& form, const std::vector<IconEntry>& all, const FolderTree& tree) {
  const IconEntry& e = form.entry;
  // No selection counts as the root.
  const bool rootSelected = form.selectedPath.empty() || form.selectedPath == "\\";
  // When the tree has folders, a Programs shortcut may not sit in its root.
  if (e.inPrograms && tree.HasFolders() && rootSelected) return "msg05";
  const std::string name = Trim(e.name);
  for (const auto& o : all) {
    // Other entries with the trimmed name, compared without case, clash when they are in the same
    // Programs folder or share any place. The shortcut's own GUID is skipped, so saving it again
    // passes.
    if (SameText(o.guid, e.guid) || !SameText(o.name, name)) continue;
    const bool sameFolder = o.inPrograms == e.inPrograms && SameText(o.inProgramsPath, form.selectedPath);
    const bool samePlace = (e.desktop && o.desktop) || (e.quickLaunch && o.quickLaunch) ||
                           (e.startMenu && o.startMenu) || (e.programs && o.programs) || (e.sendTo && o.sendTo);
    if (sameFolder || samePlace) return "msg06";
  }
  // The name check comes after the duplicate check, so an empty name that matches another empty
  // name gives msg06 first.
  if (name.empty()) return "msg07";
  if (Trim(e.target).empty()) return "msg08";
  if (Trim(e.startIn).empty()) return "msg09";
  const bool anyPlace = e.desktop || e.quickLaunch || e.startMenu || e.programs || e.sendTo;
  // Some place is required: one of the five flags, or a Programs folder other than the root.
  if (!anyPlace && !(e.inPrograms && !rootSelected)) return "msg10";
  return {};
}

}  // namespace qor::console
