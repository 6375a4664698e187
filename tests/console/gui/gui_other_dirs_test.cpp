// The other-directories windows driven as an administrator drives them: threads made in the
// editor and its choosers, the structure built and undone, the version published to a real
// loopback FTP server, and a real workstation copying the files into the other directory.
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTreeWidget>
#include <filesystem>

#include "common/ini.h"
#include "console/core/other_dirs.h"
#include "console/gui/frm_update_other_directories.h"
#include "console/gui/frm_version_ini_generator.h"
#include "gui_fixture.h"

namespace qor::console::gui::test {
namespace {

namespace fs = std::filesystem;
using qor::test::ReadText;
using qor::test::WriteText;

QListWidgetItem* Entry(QWidget* form, const char* list, const QString& text) {
  auto* l = Child<QListWidget>(form, list);
  const auto found = l->findItems(text, Qt::MatchExactly);
  EXPECT_EQ(found.size(), 1) << text.toStdString();
  return found.isEmpty() ? nullptr : found.first();
}

void ClickEntry(QWidget* form, const char* list, const QString& text, Qt::KeyboardModifiers mods = {}) {
  auto* l = Child<QListWidget>(form, list);
  if (QListWidgetItem* item = Entry(form, list, text))
    QTest::mouseClick(l->viewport(), Qt::LeftButton, mods, l->visualItemRect(item).center());
}

void OpenEntry(QWidget* form, const char* list, const QString& text) {
  auto* l = Child<QListWidget>(form, list);
  if (QListWidgetItem* item = Entry(form, list, text)) {
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(item).center());
    emit l->itemDoubleClicked(item);  // the offscreen platform's synthetic double click is not reliable
  }
}

QStringList Column(QWidget* form, const char* list, int column) {
  QStringList out;
  auto* t = Child<QTreeWidget>(form, list);
  for (int i = 0; i < t->topLevelItemCount(); ++i) out << t->topLevelItem(i)->text(column);
  return out;
}

bool Ticked(QWidget* form, const char* list, int row, int column) {
  QTreeWidgetItem* item = Child<QTreeWidget>(form, list)->topLevelItem(row);
  EXPECT_NE(item, nullptr) << list << " has no row " << row;
  return item && item->checkState(column) == Qt::Checked;
}

void ClickCell(QWidget* form, const char* list, int row, int column) {
  auto* t = Child<QTreeWidget>(form, list);
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(row, column)).center());
}

// A file chooser step: into the folders given, pick the file, set the move box, OK.
ModalScript::Step PickFile(QStringList folders, QString file, bool move) {
  return [folders, file, move](QWidget* chooser) {
    EXPECT_EQ(chooser->objectName(), "frmFilesDirectoriesAddFiles");
    EXPECT_FALSE(Child<QWidget>(chooser, "btnBack")->isEnabled());  // the upload directory is the top
    EXPECT_TRUE(Child<QCheckBox>(chooser, "chkUpdateIfFileIsUse")->isChecked());
    for (const auto& f : folders) OpenEntry(chooser, "ShellListView1", f);
    ClickEntry(chooser, "ShellListView1", file);
    if (move) Child<QCheckBox>(chooser, "chkMoveFileFromOrigPos")->click();
    Click(chooser, "btnOK");
  };
}

// A directory chooser step: the path typed, the create box as given, OK.
ModalScript::Step TypeDirectory(std::string path, bool create = true) {
  return [path, create](QWidget* chooser) {
    EXPECT_EQ(chooser->objectName(), "frmFilesDirectoriesAddDir");
    EXPECT_TRUE(Child<QCheckBox>(chooser, "chkCreateIfNotExist")->isChecked());
    if (!create) Child<QCheckBox>(chooser, "chkCreateIfNotExist")->click();
    Type(chooser, "edtPath", QString::fromStdString(path));
    Click(chooser, "btnOK");
  };
}

// A directory chooser step: from the machine's top down to folder by double-clicks, the
// folder picked by a click (its path goes into the field), one level up and back, OK.
ModalScript::Step BrowseDirectory(std::string folder) {
  return [folder](QWidget* chooser) {
    auto* dirs = qobject_cast<TfrmFilesDirectoriesAddDir*>(chooser);
    ASSERT_NE(dirs, nullptr);
    auto* path = Child<QLineEdit>(chooser, "edtPath");
    EXPECT_TRUE(dirs->Folder().empty());  // the top: the machine's drives
    EXPECT_FALSE(Child<QWidget>(chooser, "btnBack")->isEnabled());
    const fs::path target = fs::path(folder).make_preferred();
    std::vector<std::string> steps;
    for (const auto& part : target) steps.push_back(part.string());
    ASSERT_GE(steps.size(), 2u);
    for (size_t i = 0; i + 1 < steps.size(); ++i) OpenEntry(chooser, "ShellListView1", QString::fromStdString(steps[i]));
    EXPECT_EQ(Child<QListWidget>(chooser, "ShellListView1")->count(), 1);  // folders only
    ClickEntry(chooser, "ShellListView1", QString::fromStdString(steps.back()));
    EXPECT_EQ(path->text().toStdString(), target.string());
    Click(chooser, "btnBack");
    EXPECT_EQ(path->text().toStdString(), target.parent_path().parent_path().string() + "/");
    OpenEntry(chooser, "ShellListView1", QString::fromStdString(steps[steps.size() - 2]));
    ClickEntry(chooser, "ShellListView1", QString::fromStdString(steps.back()));
    EXPECT_EQ(path->text().toStdString(), target.string());
    Click(chooser, "btnOK");
  };
}

// The structure window is covered by its own box or chooser; the box step checks its bars.
ModalScript::Step StructureBox(std::vector<std::string>* boxes, QMessageBox::StandardButton button = QMessageBox::Ok) {
  return [boxes, button](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr) << w->objectName().toStdString();
    boxes->push_back(box->text().toStdString());
    auto* structure = qobject_cast<TfrmProgressBar*>(box->parentWidget());
    EXPECT_NE(structure, nullptr);
    if (structure)
      for (const char* bar : {"ProgressBar1", "ProgressBar2"}) {
        auto* b = Child<QProgressBar>(structure, bar);
        EXPECT_EQ(b->value(), b->maximum()) << bar;
      }
    QTest::mouseClick(box->button(button), Qt::LeftButton);
  };
}

class GuiOtherDirsTest : public GuiTest {
 protected:
  std::string Up() const { return home_ + "upload/Sample/"; }
  TOtherDirectories Dirs() const { return TOtherDirectories(Up()); }
  std::string LocalVersion() const {
    IniFile ini(ws_->AppDir() + "QORversion.ver");
    return std::to_string(ini.ReadInteger("VersionInfo", "MajorVersion", -1)) + "." +
           std::to_string(ini.ReadInteger("VersionInfo", "MinorVersion", -1)) + "." +
           std::to_string(ini.ReadInteger("VersionInfo", "SubVersion", -1));
  }
  static ModalScript::Step Generator(std::function<void(QWidget*)> beforeGenerate) {
    return [beforeGenerate](QWidget* dlg) {
      auto* g = qobject_cast<TfrmVersionIniGenerator*>(dlg);
      ASSERT_NE(g, nullptr);
      ASSERT_TRUE(WaitFor([g] { return g->Detected() && !g->Busy(); }));
      beforeGenerate(dlg);
    };
  }
};

// Ticking the box opens the thread list; a thread is made in the editor with its choosers
// (a moved file, a copied one, a name twice, a file and a directory added and taken out
// again, flags toggled), Done builds the structure, and the generator publishes it. The
// workstation copies both files into the other directory; the undo puts the moved one back.
TEST_F(GuiOtherDirsTest, ThreadMadeInTheEditorsReachesTheOtherDirectoryOfAWorkstation) {
  WriteShortcut(ws_->Server().password());
  const std::string up = Up();
  WriteText(up + "app", qor::test::Workstation::AppScript("1.0.0"));
  WriteText(up + "lib/moved.dll", "moved");
  WriteText(up + "lib/copied.dll", "copied");
  WriteText(up + "lib/extra.dll", "extra");
  WriteText(up + "other/copied.dll", "another copied");
  const std::string shared = ws_->Root() + "shared place/common";
  const std::string picked = ws_->Root() + "browse/picked";
  fs::create_directories(picked);
  WriteText(ws_->Root() + "browse/a file.txt", "not a folder");
  TfrmUpdateQOR& main = Main();

  std::string guid;
  std::vector<std::string> structureBoxes;
  ModalScript gen;
  gen.Ignore("frmProgressBar")
      .Then(Generator([](QWidget* dlg) {
        Child<QCheckBox>(dlg, "chkRunUpdateAlways")->click();
        auto* box = Child<QCheckBox>(dlg, "chkUpdateOtherDirectories");
        EXPECT_FALSE(box->isChecked());  // no QOROFile.upd yet
        box->click();                    // the thread list, until Done
        EXPECT_TRUE(box->isChecked());
        Click(dlg, "btnGenerate");
      }))
      .Then([&](QWidget* list) {
        EXPECT_EQ(list->objectName(), "frmUpdateOtherDirectories");
        EXPECT_EQ(list->windowTitle(), "Update other directories");
        EXPECT_TRUE(Column(list, "lstDirToUpdate", 0).isEmpty());
        Click(list, "btnAddUpdateDir");
        ASSERT_EQ(Column(list, "lstDirToUpdate", 2).size(), 1);
        guid = Column(list, "lstDirToUpdate", 2)[0].toStdString();
        EXPECT_EQ(Column(list, "lstDirToUpdate", 0), QStringList{QString::fromStdString(shared)});
        EXPECT_EQ(Column(list, "lstDirToUpdate", 1),
                  QStringList{QString::fromStdString(fs::path(up + "lib/moved.dll").make_preferred().string() + ";" +
                                                     fs::path(up + "lib/copied.dll").make_preferred().string())});
        Click(list, "btnOK");  // Done
      })
      .Then([&](QWidget* editor) {
        EXPECT_EQ(editor->objectName(), "frmFilesDirectoriesSelector");
        const std::string g = qobject_cast<TfrmFilesDirectoriesSelector*>(editor)->Guid();
        EXPECT_EQ(Child<QGroupBox>(editor, "grbSelector")->title().toStdString(), "Selector - " + g);
        EXPECT_FALSE(Dirs().HasThread(g));  // nothing written for a new thread yet
        Click(editor, "btnAddFiles");       // moved.dll, moved
        Click(editor, "btnAddFiles");       // copied.dll
        Click(editor, "btnAddFiles");       // another copied.dll: refused by name
        EXPECT_EQ(Column(editor, "lsvFiles", 0).size(), 2);
        EXPECT_TRUE(Ticked(editor, "lsvFiles", 0, 2));   // moved
        EXPECT_FALSE(Ticked(editor, "lsvFiles", 1, 2));  // copied
        EXPECT_TRUE(Ticked(editor, "lsvFiles", 1, 1));
        Click(editor, "btnOK");  // files without a destination
        // A flag cell toggles its flag and writes it at once; the name cell does nothing.
        ClickCell(editor, "lsvFiles", 1, 1);
        EXPECT_FALSE(Ticked(editor, "lsvFiles", 1, 1));
        EXPECT_FALSE(Dirs().Thread(g).files.at(1).updateInUse);
        ClickCell(editor, "lsvFiles", 1, 0);
        EXPECT_FALSE(Dirs().Thread(g).files.at(1).updateInUse);
        ClickCell(editor, "lsvFiles", 1, 1);
        EXPECT_TRUE(Dirs().Thread(g).files.at(1).updateInUse);
        Click(editor, "btnAddFiles");  // extra.dll, then taken out again
        ASSERT_EQ(Column(editor, "lsvFiles", 0).size(), 3);
        ClickCell(editor, "lsvFiles", 2, 0);
        Click(editor, "btnRemoveFiles");  // answered Yes
        EXPECT_EQ(Column(editor, "lsvFiles", 0).size(), 2);
        Click(editor, "btnAddDirectories");
        Click(editor, "btnAddDirectories");  // the same path again
        Click(editor, "btnAddDirectories");  // a second one, taken out again
        EXPECT_EQ(Column(editor, "lsvDirectories", 0).size(), 2);
        EXPECT_TRUE(Ticked(editor, "lsvDirectories", 0, 1));
        ClickCell(editor, "lsvDirectories", 1, 1);  // create off
        EXPECT_FALSE(Dirs().Thread(g).directories.at(1).create);
        ClickCell(editor, "lsvDirectories", 1, 0);
        Click(editor, "btnRemoveDirectories");  // answered Yes
        EXPECT_EQ(Column(editor, "lsvDirectories", 0), QStringList{QString::fromStdString(shared)});
        Child<QCheckBox>(editor, "chkFonts")->click();
        EXPECT_TRUE(Dirs().Thread(g).fonts);
        Child<QCheckBox>(editor, "chkFonts")->click();
        EXPECT_FALSE(Dirs().Thread(g).fonts);
        Click(editor, "btnOK");
      })
      .Then(PickFile({"lib"}, "moved.dll", true))
      .Then(PickFile({"lib"}, "copied.dll", false))
      .Then(PickFile({"other"}, "copied.dll", false))
      .Box()  // File with this name copied.dll already exists in list.
      .Box()  // Please fill both parties in form.
      .Then(PickFile({"lib"}, "extra.dll", false))
      .Box(QMessageBox::Yes)  // Delete file from list?
      .Then(TypeDirectory(shared))
      .Then(TypeDirectory(shared))
      .Box()  // Path with this name ... already exists in list.
      .Then(BrowseDirectory(picked))
      .Box(QMessageBox::Yes)  // Delete dir from list?
      .Box(QMessageBox::Yes)  // Create update structure ...?
      .Then(StructureBox(&structureBoxes))
      .GenerateAndUpload();
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(gen.Wait(90000));
  ASSERT_GE(gen.boxes.size(), 6u);
  EXPECT_EQ(gen.boxes[0], "File with this name copied.dll already exists in list.");
  EXPECT_EQ(gen.boxes[1], "Please fill both parties in form.");
  EXPECT_EQ(gen.boxes[2], "Delete file from list?");
  EXPECT_EQ(gen.boxes[3], "Path with this name " + shared + " already exists in list.");
  EXPECT_EQ(gen.boxes[4], "Delete dir from list?");
  EXPECT_EQ(gen.boxes[5], "Create update structure for update\nother directories on remote system?");
  EXPECT_EQ(structureBoxes, std::vector<std::string>{"Structure created successfully."});
  EXPECT_EQ(gen.boxes.back(), "Upload transfer is successfull!");

  // The move took the file from where it was chosen; the copy left it.
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_FALSE(fs::exists(up + "lib/moved.dll"));
  EXPECT_EQ(ReadText(up + "lib/copied.dll"), "copied");
  EXPECT_EQ(ReadText(up + guid + "/moved.dll"), "moved");
  EXPECT_EQ(ReadText(up + guid + "/copied.dll"), "copied");
  EXPECT_FALSE(fs::exists(up + guid + "/extra.dll"));
  const std::string dir = ws_->ServerHome() + "1.0.0/update/";
  EXPECT_EQ(ReadText(dir + guid + "/moved.dll"), "moved");
  EXPECT_EQ(ReadText(dir + "QOROFile.upd"), ReadText(up + "QOROFile.upd"));
  EXPECT_EQ(IniFile(dir + "UpdateConnect.ini").ReadString("UPDATE-CFG", "CfgUpdateOtherDirectorie", ""), "1");

  ws_->NewInstallation();
  ASSERT_EQ(ws_->RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.0") << ws_->ErrorLog();
  EXPECT_EQ(ReadText(shared + "/moved.dll"), "moved") << ws_->ErrorLog();
  EXPECT_EQ(ReadText(shared + "/copied.dll"), "copied");
  EXPECT_FALSE(fs::exists(picked + "/moved.dll"));  // taken out of the thread

  // Undo move file: the GUID chooser offers the thread, and the moved file comes back.
  std::vector<std::string> undoBoxes;
  ModalScript undo;
  undo.Ignore("frmProgressBar")
      .Then([](QWidget* list) {
        Click(list, "BitBtn1");
        QTest::keyClick(list, Qt::Key_Escape);  // leaves without building
      })
      .Then([&](QWidget* chooser) {
        EXPECT_EQ(chooser->objectName(), "fmChooiseSectionToUndoMoveFile");
        auto* guids = Child<QListWidget>(chooser, "lstGUIDList");
        ASSERT_EQ(guids->count(), 1);
        EXPECT_EQ(guids->item(0)->text().toStdString(), guid);
        EXPECT_EQ(guids->item(0)->checkState(), Qt::Unchecked);
        guids->item(0)->setCheckState(Qt::Checked);
        Click(chooser, "BitBtn1");
      })
      .Then(StructureBox(&undoBoxes));
  TfrmUpdateOtherDirectories list(main, &main);
  EXPECT_EQ(list.exec(), QDialog::Rejected);
  ASSERT_TRUE(undo.Wait());
  EXPECT_EQ(undoBoxes, std::vector<std::string>{"Undo move file operation successfully."});
  EXPECT_EQ(ReadText(up + "lib/moved.dll"), "moved");
  EXPECT_EQ(ReadText(up + "lib/copied.dll"), "copied");
}

// A prepared QOROFile.upd is the generator's preset and survives the box ticked again and
// the list left with Esc; without any thread the generator refuses and names the file and
// the editor. A new thread closed at once leaves no section behind.
TEST_F(GuiOtherDirsTest, PreparedThreadsAreKeptAndNoThreadIsRefused) {
  WriteShortcut(ws_->Server().password());
  const std::string up = Up();
  WriteText(up + "app", "app");
  TfrmUpdateQOR& main = Main();

  ModalScript refused;
  refused
      .Then(Generator([](QWidget* dlg) {
        Child<QCheckBox>(dlg, "chkUpdateOtherDirectories")->click();
        Click(dlg, "btnGenerate");
        Click(dlg, "btnCancel");
      }))
      .Then([](QWidget* list) {
        Click(list, "btnAddUpdateDir");
        EXPECT_TRUE(Column(list, "lstDirToUpdate", 0).isEmpty());
        Click(list, "BitBtn1");  // nothing to undo
        QTest::keyClick(list, Qt::Key_Escape);
      })
      .Then([](QWidget* editor) { Click(editor, "btnOK"); })  // nothing at all may close
      .Box()                                                  // No structure.
      .Box();                                                 // the refusal
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(refused.Wait(60000));
  ASSERT_EQ(refused.boxes.size(), 2u);
  EXPECT_EQ(refused.boxes[0], "No structure.");
  EXPECT_NE(refused.boxes[1].find("QOROFile.upd is empty or missing"), std::string::npos) << refused.boxes[1];
  EXPECT_NE(refused.boxes[1].find("other-directories editor"), std::string::npos) << refused.boxes[1];
  EXPECT_TRUE(Dirs().Threads().empty());
  EXPECT_FALSE(fs::exists(up + "QORversion.ver"));
  EXPECT_FALSE(fs::exists(ws_->ServerHome() + "latest"));

  // The administrator's prepared threads.
  WriteText(up + "lib/a.dll", "a");
  TOtherDirectories dirs = Dirs();
  const std::string g = TOtherDirectories::NewThread();
  ASSERT_TRUE(dirs.AddFile(g, up + "lib/a.dll", true, false));
  ASSERT_TRUE(dirs.AddDirectory(g, ws_->Root() + "shared", true));
  const std::string prepared = ReadText(up + "QOROFile.upd");
  ModalScript kept;
  kept.Then(Generator([](QWidget* dlg) {
        auto* box = Child<QCheckBox>(dlg, "chkUpdateOtherDirectories");
        EXPECT_TRUE(box->isChecked());  // preset from the prepared file
        box->click();                   // unticked: nothing opens
        EXPECT_FALSE(box->isChecked());
        box->click();
        Click(dlg, "btnCancel");
      }))
      .Then([&](QWidget* list) {
        EXPECT_EQ(Column(list, "lstDirToUpdate", 2), QStringList{QString::fromStdString(g)});
        QTest::keyClick(list, Qt::Key_Escape);
      });
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(kept.Wait(60000));
  EXPECT_EQ(ReadText(up + "QOROFile.upd"), prepared);
  EXPECT_FALSE(fs::exists(up + g));  // not built without Done
}

// Editing a thread (Enter on its row) and taking a file out removes that file's staged copy;
// Remove asks first and then deletes the thread with its staging folder.
TEST_F(GuiOtherDirsTest, EditingPrunesStagedCopiesAndRemoveDeletesTheThread) {
  WriteShortcut(ws_->Server().password());
  const std::string up = Up();
  WriteText(up + "lib/a.dll", "a");
  WriteText(up + "lib/b.dll", "b");
  TOtherDirectories dirs = Dirs();
  const std::string g = TOtherDirectories::NewThread();
  ASSERT_TRUE(dirs.AddFile(g, up + "lib/a.dll", true, false));
  ASSERT_TRUE(dirs.AddFile(g, up + "lib/b.dll", true, false));
  ASSERT_TRUE(dirs.AddDirectory(g, ws_->Root() + "shared", true));
  ASSERT_TRUE(dirs.Build().failed.empty());
  ASSERT_TRUE(fs::exists(up + g + "/b.dll"));
  TfrmUpdateQOR& main = Main();

  ModalScript script;
  script
      .Then([&](QWidget* list) {
        auto* rows = Child<QTreeWidget>(list, "lstDirToUpdate");
        ASSERT_EQ(rows->topLevelItemCount(), 1);
        EXPECT_EQ(rows->currentItem(), rows->topLevelItem(0));  // the first row is selected
        rows->setFocus();
        QTest::keyClick(rows, Qt::Key_Return);  // edits the row
        EXPECT_EQ(Column(list, "lstDirToUpdate", 1).join("").toStdString(),
                  fs::path(up + "lib/a.dll").make_preferred().string());
        EXPECT_EQ(ReadText(up + g + "/a.dll"), "a");
        EXPECT_FALSE(fs::exists(up + g + "/b.dll"));
        Click(list, "btnRemoveUpdateDir");  // answered No
        EXPECT_EQ(rows->topLevelItemCount(), 1);
        Click(list, "btnRemoveUpdateDir");  // answered Yes
        EXPECT_EQ(rows->topLevelItemCount(), 0);
        QTest::keyClick(list, Qt::Key_Escape);
      })
      .Then([&](QWidget* editor) {
        EXPECT_EQ(qobject_cast<TfrmFilesDirectoriesSelector*>(editor)->Guid(), g);
        EXPECT_EQ(Column(editor, "lsvFiles", 0).size(), 2);
        ClickCell(editor, "lsvFiles", 1, 0);
        Click(editor, "btnRemoveFiles");
        EXPECT_EQ(Column(editor, "lsvFiles", 0).size(), 1);
        QTest::keyClick(editor, Qt::Key_Escape);  // leaves as OK does: the thread is complete
      })
      .Box(QMessageBox::Yes)  // Delete file from list?
      .Box(QMessageBox::No)   // Delete update thread?
      .Box(QMessageBox::Yes)
      .Box();  // Structure successfully deleted.
  TfrmUpdateOtherDirectories list(main, &main);
  EXPECT_EQ(list.exec(), QDialog::Rejected);
  ASSERT_TRUE(script.Wait());
  EXPECT_EQ(script.boxes, (std::vector<std::string>{"Delete file from list?", "Delete update thread?",
                                                    "Delete update thread?", "Structure successfully deleted."}));
  EXPECT_FALSE(fs::exists(up + g));
  EXPECT_TRUE(Dirs().Threads().empty());
  EXPECT_EQ(ReadText(up + "lib/b.dll"), "b");  // the chosen files themselves stay
}

// Files that cannot be copied are named in the structure window's box, and nothing is lost:
// a moved file whose copy failed stays where it was; an undo without a staged copy leaves the
// place as it is.
TEST_F(GuiOtherDirsTest, StructureNamesTheFilesItCouldNotCopy) {
  WriteShortcut(ws_->Server().password());
  const std::string up = Up();
  fs::create_directories(up);
  TfrmUpdateQOR& main = Main();
  struct Case {
    const char* name;
    TfrmProgressBar::Mode mode;
    const char* says;
  } cases[] = {
      {"build, a source that is gone", TfrmProgressBar::kBuild, "Cannot stage these files"},
      {"undo, a staged copy that is gone", TfrmProgressBar::kUndo, "Cannot put these files back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(up);
    fs::create_directories(up);
    WriteText(up + "lib/kept.dll", "kept");
    TOtherDirectories dirs = Dirs();
    const std::string g = TOtherDirectories::NewThread();
    ASSERT_TRUE(dirs.AddFile(g, up + "lib/gone.dll", true, true));
    ASSERT_TRUE(dirs.AddFile(g, up + "lib/kept.dll", true, c.mode == TfrmProgressBar::kUndo));
    ASSERT_TRUE(dirs.AddDirectory(g, "/opt/x", true));
    if (c.mode == TfrmProgressBar::kUndo) WriteText(up + g + "/kept.dll", "kept");
    std::vector<std::string> boxes;
    ModalScript script;
    script.Ignore("frmProgressBar");
    if (c.mode == TfrmProgressBar::kUndo)
      script.Then([&](QWidget* chooser) {
        Child<QListWidget>(chooser, "lstGUIDList")->item(0)->setCheckState(Qt::Checked);
        Click(chooser, "BitBtn1");
      });
    script.Then(StructureBox(&boxes));
    TfrmProgressBar structure(main, &main, c.mode);
    structure.exec();
    ASSERT_TRUE(script.Wait());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(c.says), std::string::npos) << boxes[0];
    const std::string gone = fs::path(up + "lib/gone.dll").make_preferred().string();
    EXPECT_NE(boxes[0].find(gone), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[0].find("kept.dll"), std::string::npos) << boxes[0];
    EXPECT_EQ(structure.Result().failed, std::vector<std::string>{up + "lib/gone.dll"});
    EXPECT_EQ(ReadText(up + "lib/kept.dll"), "kept");
  }
}

}  // namespace
}  // namespace qor::console::gui::test
