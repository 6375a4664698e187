// The console's windows driven as an administrator drives them, against a real loopback FTP
// server; a real workstation then installs what the windows published.
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSet>
#include <QSpinBox>
#include <cstdlib>
#include <filesystem>

#include <QTabWidget>

#include "common/ini.h"
#include "common/manifest.h"
#include "common/text.h"
#include "console/gui/frm_delete_list.h"
#include "console/gui/frm_icon_editors.h"
#include "console/gui/frm_registry_editors.h"
#include "console/core/messages.h"
#include "console/gui/frm_version_ini_generator.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "gui_fixture.h"
#include "tests/client/lnk_reader.h"
#include "platform/crypto.h"

namespace qor::console::gui::test {
namespace {

namespace fs = std::filesystem;
using qor::test::ReadText;
using qor::test::WriteText;

// Uploads crawl (receiving limited to 1 MB/s), so that the speed meter ticks during one.
class GuiUserTest : public GuiTest {
 protected:
  // The limit exists in the environment only while GuiTest::SetUp runs and is removed before the
  // test body, so processes started later do not inherit it.
  void SetUp() override {
    setenv("QOR_TEST_FTP_RECV_LIMIT", "1000000", 1);
    GuiTest::SetUp();
    unsetenv("QOR_TEST_FTP_RECV_LIMIT");
  }
  // Reads the workstation's QORversion.ver as major.minor.sub. A missing key reads as -1, so a
  // missing file gives "-1.-1.-1".
  std::string LocalVersion() const {
    IniFile ini(ws_->AppDir() + "QORversion.ver");
    return std::to_string(ini.ReadInteger("VersionInfo", "MajorVersion", -1)) + "." +
           std::to_string(ini.ReadInteger("VersionInfo", "MinorVersion", -1)) + "." +
           std::to_string(ini.ReadInteger("VersionInfo", "SubVersion", -1));
  }
};

// One chain in which each stage needs the one before: a shortcut, its settings, the set for new
// installations, connecting and browsing, generating and uploading 1.0.0 while sampling the speed
// panel, and finally a workstation client installing it.
TEST_F(GuiUserTest, ShortcutSettingsBrowseGenerateUploadAndAWorkstationInstalls) {
  TfrmUpdateQOR& main = Main();
  // The starting state: no shortcut in status panel 0 and no connection at the tree's root.
  EXPECT_EQ(main.Panel(0), "No shortcut...");
  EXPECT_EQ(RootText(), "No connect...");

  // A new shortcut through the shortcut manager and its input box.
  ModalScript add;
  // The first modal window is the shortcut manager. Add opens the input box, which the second step
  // answers in the nested loop, so the list already has one row right after Click(btnAdd).
  add.Then([](QWidget* chooser) {
       EXPECT_EQ(chooser->windowTitle(), "Manage application shortcut");
       EXPECT_FALSE(Child<QWidget>(chooser, "btnRemove")->isEnabled());
       Click(chooser, "btnAdd");
       EXPECT_EQ(Child<QListWidget>(chooser, "lstShortcut")->count(), 1);
       Click(chooser, "btnOk");
     })
      .Then([](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->labelText(), "Enter shortcut name:");
        // The proposed name, spelled as the dialog spells it.
        EXPECT_EQ(input->textValue(), "Aplication name");
        // The blank is dropped, so the shortcut becomes "Sample"; panel 0 and the new upload
        // directory below show that.
        input->setTextValue("Sam ple");  // blanks are dropped
        input->accept();
      });
  Click(&main, "tbtnChoiseApplication");
  ASSERT_TRUE(add.Wait());
  EXPECT_EQ(main.Panel(0), "Sample");
  EXPECT_TRUE(fs::is_directory(home_ + "upload/Sample"));

  // Settings, typed in as a user does.
  ModalScript settings;
  // The dialog's title carries the shortcut's name. Every field is typed key by key, as a user
  // would.
  settings.Then([this](QWidget* dlg) {
    EXPECT_EQ(dlg->windowTitle(), "Configuration - Sample");
    Type(dlg, "edtFtpAddress", "127.0.0.1");
    Type(dlg, "edtPort", QString::number(ws_->Server().port()));
    Type(dlg, "edtUserName", QString::fromStdString(ws_->Server().user()));
    Type(dlg, "edtPassword", QString::fromStdString(ws_->Server().password()));
    Child<QCheckBox>(dlg, "chkPassiveMode")->click();
    Child<QCheckBox>(dlg, "chkDontUseUrgentServer")->click();
    // Typed without a trailing slash; the stored value gains one, as the check after Wait shows.
    Type(dlg, "edtTmpHDD", QString::fromStdString(ws_->Root() + "backup"));
    Click(dlg, "btnSave");
  });
  Click(&main, "tbtnSettings");
  ASSERT_TRUE(settings.Wait());
  // True only once the fields typed above were saved.
  ASSERT_TRUE(main.Console().CfgComplete());
  EXPECT_EQ(main.Console().Cfg().tmpHDD, ws_->Root() + "backup/");

  // The set for new installations, placed beside the workstation's client.
  ModalScript init;
  // The title carries 0.0.0 because nothing has been generated yet. Ticking run-update-always
  // disables the days spin box.
  init.Then([](QWidget* dlg) {
        EXPECT_EQ(dlg->windowTitle(), "Create init ver file - 0.0.0");
        Child<QCheckBox>(dlg, "chkRunUpdateAlways")->click();
        EXPECT_FALSE(Child<QWidget>(dlg, "speDays")->isEnabled());
        Type(dlg, "edtExeName", "app");
        Click(dlg, "btnOk");
      })
      .Box();
  Click(&main, "tbtnCreateInitVerFile");
  ASSERT_TRUE(init.Wait());
  EXPECT_EQ(init.boxes, std::vector<std::string>{"Initialization file create successfull."});
  // Copies every file of the new-installation set into the workstation's application directory,
  // overwriting any there, so the client run at the end uses this configuration.
  for (const auto& e : fs::directory_iterator(home_ + "_Initialization_/Sample"))
    fs::copy_file(e.path(), ws_->AppDir() + e.path().filename().string(), fs::copy_options::overwrite_existing);

  // Connect and open a directory of the server.
  WriteText(ws_->ServerHome() + "docs/readme.txt", "hello");
  Click(&main, "tbtnConnect");
  // Connecting runs in the background; the root node shows the address once connected.
  ASSERT_TRUE(WaitFor([&] { return RootText() == "127.0.0.1"; }));
  // While connected, another shortcut cannot be chosen and Connect is disabled.
  EXPECT_FALSE(Enabled("tbtnChoiseApplication"));
  EXPECT_TRUE(Enabled("tbtnDisconnect"));
  EXPECT_FALSE(Enabled("tbtnConnect"));
  QTreeWidgetItem* docs = Node("docs");
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(Image(docs), kNodeDir);
  // Opening the node also runs in the background: wait until it shows the opened image and its
  // file appears below it.
  ClickNode(docs);
  ASSERT_TRUE(WaitFor([&] { return Image(Node("docs")) == kNodeOpenedDir && Node("readme.txt"); }));
  EXPECT_EQ(Image(Node("readme.txt")), kNodeFile);
  auto* memo = main.findChild<QWidget*>("memStatus");
  // Read through the plainText property, so no particular widget class is needed for the status
  // memo.
  EXPECT_TRUE(memo->property("plainText").toString().contains(" - Ftp STATUS >  Connected."));

  // The application's files; a bigger one keeps the upload going for a few meter ticks.
  const std::string upload = home_ + "upload/Sample/";
  // The run file is a script that reports version 1.0.0 once a workstation starts it.
  WriteText(upload + "app", qor::test::Workstation::AppScript("1.0.0"));
  WriteText(upload + "data/settings.txt", "settings 1.0.0\n");
  // 3,000,000 bytes under the 1,000,000 bytes-a-second limit from SetUp take about three seconds,
  // long enough for many 50 ms samples.
  WriteText(upload + "data/big.bin", std::string(3000000, 'b'));

  // Generate 1.0.0 and upload it, watching the speed meter in the status bar.
  QSet<QString> speeds;
  // Only distinct texts of panel 1 are kept, because a set ignores repeats.
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] { speeds.insert(main.Panel(1)); });
  sampler.start(50);
  // Different sentinels: if the last step never read the bar, the equality check after Wait fails.
  int totalMax = -1, totalValue = -2;
  ModalScript gen;
  // Waits until detection has finished. On an empty server the group title says so, and the first
  // remote directory is /1.0.0/update/.
  gen.Then([](QWidget* dlg) {
       auto* g = qobject_cast<TfrmVersionIniGenerator*>(dlg);
       ASSERT_NE(g, nullptr);
       ASSERT_TRUE(WaitFor([g] { return g->Detected() && !g->Busy(); }));
       EXPECT_EQ(Child<QGroupBox>(dlg, "gbGenerate")->title(), "Ftp is empty, no version detect.");
       EXPECT_EQ(Child<QLineEdit>(dlg, "edtRemoteDir")->text(), "/1.0.0/update/");
       Child<QCheckBox>(dlg, "chkRunUpdateAlways")->click();
       Click(dlg, "btnGenerate");
     })
      .Box(QMessageBox::No)  // no new client program
      .Then([](QWidget* runFile) {
        EXPECT_EQ(runFile->windowTitle(), "Run file chooiser");
        // The run file the dialog proposes before anything is typed.
        EXPECT_EQ(Child<QLineEdit>(runFile, "edtExeName")->text(), "meapp.exe");
        Type(runFile, "edtExeName", "app");
        Click(runFile, "btnOk");
      })
      .Box()  // version and latest file created
      .Box()  // no signing key: the workstations cannot check the version
      .Then([](QWidget* up) { EXPECT_EQ(up->windowTitle(), "Data uploading..."); })
      .Then([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        gen.boxes.push_back(box->text().toStdString());
        auto* total = box->parentWidget()->findChild<QProgressBar*>("prgTotalProgress");
        totalMax = total->maximum();
        totalValue = total->value();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
      });
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(gen.Wait(60000));
  sampler.stop();
  // The four boxes in order; the signing warning's text comes from the message catalogue, not from
  // a literal.
  EXPECT_EQ(gen.boxes, (std::vector<std::string>{"You have new version QORUpdateC program?",
                                                 "Version and latest file was created successfull.",
                                                 main.Console().Msg().Text(kGeneratorForm, "msg19"),
                                                 "Upload transfer is successfull!"}));
  // The total bar was full when the final box appeared, after more than three steps.
  EXPECT_EQ(totalValue, totalMax);
  EXPECT_GT(totalMax, 3);
  bool moved = false;
  // At least one nonzero rate was shown while the upload ran.
  for (const auto& s : speeds)
    if (s.startsWith("Upload speed: ") && s != "Upload speed: 0.00 KB/s") moved = true;
  EXPECT_TRUE(moved) << speeds.values().join(" | ").toStdString();
  // Back to zero once the upload is over.
  EXPECT_EQ(main.Panel(1), "Upload speed: 0.00 KB/s");
  // latest on the server points the workstations to the new version's directory.
  EXPECT_EQ(IniFile(ws_->ServerHome() + "latest").ReadString("UPDATE", "DIR", ""), "/1.0.0/update/");
  EXPECT_EQ(ReadText(ws_->ServerHome() + "1.0.0/update/data/big.bin").size(), 3000000u);

  // A workstation takes what the windows published.
  ASSERT_EQ(ws_->RunClient({"first"}).exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.0") << ws_->ErrorLog();
  EXPECT_EQ(ws_->StartedArgs(), "first");
  EXPECT_EQ(ws_->ReadApp("data/settings.txt"), "settings 1.0.0\n");
}

// The Security page: a signing key makes the generator sign what it publishes (no warning),
// and new workstations get the public key and the workstations' own account.
TEST_F(GuiUserTest, SecurityPageSignsTheVersionAndEquipsNewWorkstations) {
  // A fresh key pair. The private half goes into a file outside the console's home, and the
  // settings refer to it by path.
  WriteShortcut(ws_->Server().password());
  const auto pair = platform::GenerateSigningKey();
  ASSERT_TRUE(pair);
  const std::string key = ws_->Root() + "keys/signing.pem";
  WriteText(key, pair->privatePem);
  WriteText(home_ + "upload/Sample/app", qor::test::Workstation::AppScript("1.0.0"));
  TfrmUpdateQOR& main = Main();

  ModalScript settings;
  settings.Then([&](QWidget* dlg) {
    auto* pages = Child<QTabWidget>(dlg, "pgcSettings");
    // The page is chosen by its widget rather than its index, and its tab caption is checked.
    pages->setCurrentWidget(Child<QWidget>(dlg, "tsSecurity"));
    EXPECT_EQ(pages->tabText(pages->currentIndex()), "Security");
    Type(dlg, "edtSigningKeyFile", QString::fromStdString(key));
    Type(dlg, "edtWorkstationUser", "reader");
    Type(dlg, "edtWorkstationPassword", "reader-pw");
    // The workstations' password is masked while typed.
    EXPECT_EQ(Child<QLineEdit>(dlg, "edtWorkstationPassword")->echoMode(), QLineEdit::Password);
    Click(dlg, "btnSave");
  });
  Click(&main, "tbtnSettings");
  ASSERT_TRUE(settings.Wait());
  EXPECT_EQ(main.Console().Cfg().SigningKeyFile, key);
  EXPECT_EQ(main.Console().Cfg().WorkstationUser, "reader");
  // The password typed above does not appear in plain text anywhere in the saved ini.
  EXPECT_EQ(ReadText(home_ + "UpdateConnectC.ini").find("reader-pw"), std::string::npos);

  // Unlike GenerateAndUpload, there is no box about signing here, so the steps are spelled out
  // with one box fewer.
  ModalScript gen;
  gen.Then([](QWidget* dlg) {
       auto* g = qobject_cast<TfrmVersionIniGenerator*>(dlg);
       ASSERT_NE(g, nullptr);
       ASSERT_TRUE(WaitFor([g] { return g->Detected() && !g->Busy(); }));
       Click(dlg, "btnGenerate");
     })
      .Box(QMessageBox::No)
      .Then([](QWidget* runFile) {
        Type(runFile, "edtExeName", "app");
        Click(runFile, "btnOk");
      })
      .Box()  // version and latest file created; no warning follows
      .Then([](QWidget* up) { EXPECT_EQ(up->windowTitle(), "Data uploading..."); })
      .Box();
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(gen.Wait(60000));
  EXPECT_EQ(gen.boxes, (std::vector<std::string>{"You have new version QORUpdateC program?",
                                                 "Version and latest file was created successfull.",
                                                 "Upload transfer is successfull!"}));
  const std::string dir = ws_->ServerHome() + "1.0.0/update/";
  // The public key is published beside the version, and the manifest verifies against its
  // signature; why holds the reason if it does not.
  EXPECT_EQ(ReadText(dir + kPublicKeyName), pair->publicPem);
  std::string why;
  EXPECT_TRUE(platform::VerifySignature(pair->publicPem, ReadText(dir + kManifestName),
                                        ReadText(dir + kManifestSignatureName), &why))
      << why;
  // The UpdateConnect.ini published for the workstations names their own account, not the
  // administrator's.
  EXPECT_EQ(IniFile(dir + "UpdateConnect.ini").ReadString("UPDATE-CFG", "FTPUserName", ""), "reader");

  // The set for new installations gets the same public key and the same account.
  ModalScript init;
  init.Then([](QWidget* dlg) {
        Type(dlg, "edtExeName", "app");
        Click(dlg, "btnOk");
      })
      .Box();
  Click(&main, "tbtnCreateInitVerFile");
  ASSERT_TRUE(init.Wait());
  const std::string initDir = home_ + "_Initialization_/Sample/";
  EXPECT_EQ(ReadText(initDir + kPublicKeyName), pair->publicPem);
  EXPECT_EQ(IniFile(initDir + "UpdateConnect.ini").ReadString("UPDATE-CFG", "FTPUserName", ""), "reader");
}

// A file dialog's choice, as a user picks it.
ModalScript::Step Choose(const std::string& path) {
  // Sets the file name text, checks that the dialog takes it as its only selection, and closes the
  // dialog with Accepted.
  return [path](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr) << "expected a file dialog, got " << w->objectName().toStdString();
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(path));  // typed, as a user may
    EXPECT_EQ(dialog->selectedFiles(), QStringList{QString::fromStdString(path)});
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  };
}

// The texts of every row, in list order.
QStringList Rows(QWidget* form, const char* list) {
  QStringList rows;
  auto* l = Child<QListWidget>(form, list);
  for (int i = 0; i < l->count(); ++i) rows << l->item(i)->text();
  return rows;
}

// Exactly one row must match the text exactly. It is made current and then clicked at its centre,
// so handlers that react to a click also run.
void SelectRow(QWidget* form, const char* list, const QString& text) {
  auto* l = Child<QListWidget>(form, list);
  const auto found = l->findItems(text, Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << text.toStdString();
  l->setCurrentItem(found.first());
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(found.first()).center());
}

// Ticking the registry and library boxes opens their editors on the lists the upload directory
// holds; what the administrator adds and removes there is what the version carries, and what a
// workstation then imports and registers.
TEST_F(GuiUserTest, RegistryAndLibraryEditorsFromTheGeneratorReachTheWorkstation) {
  // The upload directory holds the run file, three registry files, a library in a subfolder, and
  // the administrator's own import list.
  WriteShortcut(ws_->Server().password());
  const std::string up = home_ + "upload/Sample/";
  WriteText(up + "app", qor::test::Workstation::AppScript("1.0.0"));
  WriteText(up + "prepared.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\QorGui]\r\n\"Prepared\"=\"yes\"\r\n");
  WriteText(up + "conf/added.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\QorGui]\r\n\"Added\"=\"yes\"\r\n");
  // The same file at the top and in conf/: adding conf/added.reg stores only the name, so adding
  // the top one afterwards is refused as a duplicate.
  WriteText(up + "added.reg", ReadText(up + "conf/added.reg"));
  WriteText(up + "dropped.reg", "REGEDIT4\r\n");
  WriteText(up + "ocx/grid.ocx", "library");
  // The prepared list the editor must open with.
  WriteText(up + "QORRegImp.rif", "prepared.reg\r\ndropped.reg\r\n");  // the administrator's own list
  TfrmUpdateQOR& main = Main();

  ModalScript gen;
  gen.Then([](QWidget* dlg) {
       auto* g = qobject_cast<TfrmVersionIniGenerator*>(dlg);
       ASSERT_NE(g, nullptr);
       ASSERT_TRUE(WaitFor([g] { return g->Detected() && !g->Busy(); }));
       Child<QCheckBox>(dlg, "chkRunUpdateAlways")->click();
       auto* reg = Child<QCheckBox>(dlg, "chkRegImporter");
       // The click opens the registry editor modally, and it is handled by the next steps before
       // click() returns. The library editor then opens the same way, and Generate comes only
       // after both have closed.
       reg->click();  // the editor, until Exit
       EXPECT_TRUE(reg->isChecked());
       auto* dll = Child<QCheckBox>(dlg, "chkDllOcxRegistrator");
       dll->click();
       EXPECT_TRUE(dll->isChecked());
       Click(dlg, "btnGenerate");
     })
      .Then([&](QWidget* editor) {
        EXPECT_EQ(editor->objectName(), "frmRegistryKeyImporterAddRegFile");
        EXPECT_EQ(Rows(editor, "lstImportList"), (QStringList{"prepared.reg", "dropped.reg"}));
        // Each Add opens a file dialog, answered by the two Choose steps that follow the editor
        // step, in order.
        Click(editor, "btnAddFile");  // a file from a subfolder: by name only
        Click(editor, "btnAddFile");  // the same name again
        EXPECT_EQ(Rows(editor, "lstImportList"), (QStringList{"prepared.reg", "dropped.reg", "added.reg"}));
        // With no current row, Remove only shows "Please select file in list."
        Child<QListWidget>(editor, "lstImportList")->setCurrentRow(-1);
        Click(editor, "btnRemove");  // no row
        SelectRow(editor, "lstImportList", "dropped.reg");
        // The first Remove on the selected row meets the No box, the second the Yes box.
        Click(editor, "btnRemove");  // answered No
        EXPECT_EQ(Rows(editor, "lstImportList").size(), 3);
        Click(editor, "btnRemove");  // answered Yes
        EXPECT_EQ(Rows(editor, "lstImportList"), (QStringList{"prepared.reg", "added.reg"}));
        Click(editor, "btnExit");
      })
      .Then(Choose(up + "conf/added.reg"))
      .Then(Choose(up + "added.reg"))
      .Box()  // File is in list.
      .Box()  // Please select file in list.
      .Box(QMessageBox::No)
      .Box(QMessageBox::Yes)
      .Then([&](QWidget* editor) {
        // The library editor starts empty because there is no QORDllOcx.rif in the upload
        // directory.
        EXPECT_EQ(editor->objectName(), "frmRegiterDllOcxLibrary");
        EXPECT_TRUE(Rows(editor, "lstRegisteringList").isEmpty());
        // Add opens the file dialog and then the OS selector; the Choose step and the OS step
        // answer both before Click returns.
        Click(editor, "btnAddFile");
        // Stored relative to the upload directory, with backslashes and a leading one.
        EXPECT_EQ(Rows(editor, "lstRegisteringList"), QStringList{"\\ocx\\grid.ocx"});
        SelectRow(editor, "lstRegisteringList", "\\ocx\\grid.ocx");
        // The OS caption for the selected row, reflecting the choices made in the OS selector.
        EXPECT_EQ(Child<QLabel>(editor, "txtOSType")->text(), "; Win2000/XP/2003 ->");
        QTest::keyClick(editor, Qt::Key_Escape);  // leaves as Exit does
      })
      .Then(Choose(up + "ocx/grid.ocx"))
      .Then([](QWidget* os) {
        EXPECT_EQ(os->objectName(), "frmOcxDllRegOSSelector");
        // These ticks produce the number after the bar in QORDllOcx.rif, checked after Wait.
        Child<QCheckBox>(os, "chkWindows9x")->click();
        Child<QCheckBox>(os, "chkWindowsNT")->click();
        Click(os, "BitBtn1");
      })
      .GenerateAndUpload();
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(gen.Wait(60000));
  // The first three boxes come from the registry editor; the last one is the upload's.
  ASSERT_GE(gen.boxes.size(), 4u);
  EXPECT_EQ(gen.boxes[0], "File is in list.");
  EXPECT_EQ(gen.boxes[1], "Please select file in list.");
  EXPECT_EQ(gen.boxes[2], "Do you want remove selected file from list?");
  EXPECT_EQ(gen.boxes.back(), "Upload transfer is successfull!");
  // The list as edited, saved in the upload directory and published unchanged.
  EXPECT_EQ(ReadText(up + "QORRegImp.rif"), "prepared.reg\r\nadded.reg\r\n");
  EXPECT_EQ(ReadText(up + "QORDllOcx.rif"), "\\ocx\\grid.ocx|256\r\n");
  const std::string dir = ws_->ServerHome() + "1.0.0/update/";
  EXPECT_EQ(ReadText(dir + "QORRegImp.rif"), "prepared.reg\r\nadded.reg\r\n");
  // The published configuration switches the registry importer on for the workstations.
  EXPECT_EQ(IniFile(dir + "UpdateConnect.ini").ReadString("UPDATE-CFG", "CfgRegistryKeyImporter", ""), "1");

  // A fresh installation: the client must import both values from the published .reg files and
  // register the library under its registrar key.
  ws_->NewInstallation();
  ASSERT_EQ(ws_->RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.0") << ws_->ErrorLog();
  for (const char* value : {"Prepared", "Added"})
    EXPECT_EQ(platform::RegReadString(platform::RegRoot::CurrentUser, "Software\\QorGui", value).value_or(""), "yes")
        << value << "\n" << ws_->ErrorLog();
  EXPECT_TRUE(platform::RegReadString(platform::RegRoot::ClassesRoot, "QORPlatform\\Registrar\\Servers",
                                      ws_->AppDir() + "ocx/grid.ocx")
                  .has_value())
      << ws_->ErrorLog();
}

// Closing an editor by its title bar leaves the list file as it was; an emptied list takes
// the file away, and the generator then refuses the ticked box with the list's name.
TEST_F(GuiUserTest, EditorsClosedOrEmptiedNeverPublishABrokenList) {
  WriteShortcut(ws_->Server().password());
  const std::string up = home_ + "upload/Sample/";
  WriteText(up + "app", "app");
  WriteText(up + "QORRegImp.rif", "kept.reg\r\n");
  TfrmUpdateQOR& main = Main();
  {
    ModalScript script;
    // Removes the only row (Yes), then closes the editor as the title bar does, which saves
    // nothing.
    script.Then([](QWidget* editor) {
      auto* l = Child<QListWidget>(editor, "lstImportList");
      l->setCurrentRow(0);
      Click(editor, "btnRemove");
      EXPECT_EQ(l->count(), 0);
      editor->close();  // the title bar's close: nothing saved
    }).Box(QMessageBox::Yes);
    TfrmRegistryKeyImporterAddRegFile editor(main, &main);
    editor.exec();
    ASSERT_TRUE(script.Wait());
  }
  // Unchanged, although the editor showed an empty list.
  EXPECT_EQ(ReadText(up + "QORRegImp.rif"), "kept.reg\r\n");
  {
    ModalScript script;
    script.Then([](QWidget* editor) {
      Child<QListWidget>(editor, "lstImportList")->setCurrentRow(0);
      Click(editor, "btnRemove");
      // Exit saves, and an empty list removes the file altogether.
      Click(editor, "btnExit");
    }).Box(QMessageBox::Yes);
    TfrmRegistryKeyImporterAddRegFile editor(main, &main);
    editor.exec();
    ASSERT_TRUE(script.Wait());
  }
  EXPECT_FALSE(fs::exists(up + "QORRegImp.rif"));

  // Ticking opens the editor, which is left by Exit with nothing to change. Generate then meets
  // the refusal box, and Cancel closes the generator.
  ModalScript gen;
  gen.Then([](QWidget* dlg) {
       auto* g = qobject_cast<TfrmVersionIniGenerator*>(dlg);
       ASSERT_TRUE(WaitFor([g] { return g->Detected() && !g->Busy(); }));
       Child<QCheckBox>(dlg, "chkRegImporter")->click();
       Click(dlg, "btnGenerate");
       Click(dlg, "btnCancel");
     })
      .Then([](QWidget* editor) { Click(editor, "btnExit"); })
      .Box();
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(gen.Wait(60000));
  ASSERT_EQ(gen.boxes.size(), 1u);
  // The refusal names the missing list and the editor that fills it.
  EXPECT_NE(gen.boxes[0].find("QORRegImp.rif is empty or missing"), std::string::npos) << gen.boxes[0];
  EXPECT_NE(gen.boxes[0].find("registry-file editor"), std::string::npos) << gen.boxes[0];
  // Nothing was generated, locally or on the server.
  EXPECT_FALSE(fs::exists(up + "QORversion.ver"));
  EXPECT_FALSE(fs::exists(ws_->ServerHome() + "latest"));
}

// Unlike SelectRow, this only sets the selection of every named row after clearing the old one: no
// current item and no click.
void SelectRows(QWidget* form, const char* list, const QStringList& texts) {
  auto* l = Child<QListWidget>(form, list);
  l->clearSelection();
  for (const auto& t : texts) {
    const auto found = l->findItems(t, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << t.toStdString();
    found.first()->setSelected(true);
  }
}

// Ticking the delete box opens the delete-list editor on the prepared list; the chooser adds
// what the administrator picks in the upload directory (a folder with everything below it, a
// file from the top after going into a folder and back), rows go again, and OK answered Yes
// takes the listed files out of the upload directory. The workstation then deletes them.
TEST_F(GuiUserTest, DeleteListEditorAndChooserFromTheGeneratorReachTheWorkstation) {
  // The upload directory holds a folder with a subfolder, two top-level files, and the
  // administrator's own delete list.
  WriteShortcut(ws_->Server().password());
  const std::string up = home_ + "upload/Sample/";
  WriteText(up + "app", qor::test::Workstation::AppScript("1.0.0"));
  for (const char* f : {"old/a.txt", "old/sub/b.txt", "top.txt", "keep.txt"}) WriteText(up + f, f);
  WriteText(up + "QORDelFile.rif", "\\gone.txt\r\n");  // the administrator's own list
  TfrmUpdateQOR& main = Main();

  // The rows a recursive pick of old adds: the folder itself, its subfolder, and every file below.
  const QStringList below = {"\\old\\a.txt", "\\old\\sub", "\\old\\sub\\b.txt", "\\old"};
  ModalScript gen;
  gen.Then([](QWidget* dlg) {
       auto* g = qobject_cast<TfrmVersionIniGenerator*>(dlg);
       ASSERT_TRUE(WaitFor([g] { return g->Detected() && !g->Busy(); }));
       Child<QCheckBox>(dlg, "chkRunUpdateAlways")->click();
       Child<QCheckBox>(dlg, "chkDeleteList")->click();
       EXPECT_TRUE(Child<QCheckBox>(dlg, "chkDeleteList")->isChecked());
       Click(dlg, "btnGenerate");
     })
      .Then([&](QWidget* editor) {
        EXPECT_EQ(editor->objectName(), "frmDeleteList");
        EXPECT_EQ(Rows(editor, "lstDeleteFileList"), QStringList{"\\gone.txt"});
        // Add opens the chooser, handled by the next step before Click returns. Afterwards there
        // are six rows: \gone.txt, \top.txt and the four entries of old.
        Click(editor, "btnAddFileToDelete");
        const QStringList rows = Rows(editor, "lstDeleteFileList");
        EXPECT_EQ(rows.size(), 6) << rows.join(" ").toStdString();
        for (const auto& e : below) EXPECT_TRUE(rows.contains(e)) << e.toStdString();
        EXPECT_TRUE(rows.contains("\\top.txt"));
        Child<QListWidget>(editor, "lstDeleteFileList")->clearSelection();
        // With nothing selected, this only shows "Please select one item to delete from list."
        Click(editor, "btnRemoveFileFromDeleteList");  // nothing selected
        // Dropping the two folder rows keeps their files, which leaves four rows.
        SelectRows(editor, "lstDeleteFileList", {"\\old", "\\old\\sub"});
        Click(editor, "btnRemoveFileFromDeleteList");
        EXPECT_EQ(Rows(editor, "lstDeleteFileList").size(), 4);
        // OK asks the Yes box, which deletes the listed files from the upload directory.
        Click(editor, "BitBtn1");
      })
      .Then([&](QWidget* chooser) {
        EXPECT_EQ(chooser->objectName(), "frmChooseDataToDelete");
        auto* view = Child<QListWidget>(chooser, "ShellListView1");
        // At the upload directory's root there is nowhere to go back to.
        EXPECT_FALSE(Child<QWidget>(chooser, "btnBacknavigator")->isEnabled());
        ASSERT_GE(view->count(), 1);
        EXPECT_EQ(view->item(0)->text(), "old");  // folders first
        // Into old and back up again.
        emit view->itemDoubleClicked(view->item(0));
        EXPECT_TRUE(ContainsText(qobject_cast<TfrmChooseDataToDelete*>(chooser)->Folder(), "old"));
        EXPECT_TRUE(Rows(chooser, "ShellListView1").contains("a.txt"));
        Click(chooser, "btnBacknavigator");
        SelectRows(chooser, "ShellListView1", {"old", "top.txt"});
        // Ticked before OK, so old is added with everything below it.
        Child<QCheckBox>(chooser, "chkRecursivellySubDir")->click();
        Click(chooser, "btnOK");
      })
      .Box()                   // Please select one item to delete from list.
      .Box(QMessageBox::Yes)   // Delete selected file on local computer?
      .GenerateAndUpload();
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(gen.Wait(60000));
  ASSERT_GE(gen.boxes.size(), 2u);
  EXPECT_EQ(gen.boxes[0], "Please select one item to delete from list.");
  EXPECT_EQ(gen.boxes[1], "Delete selected file on local computer?");
  EXPECT_EQ(gen.boxes.back(), "Upload transfer is successfull!");
  // The listed files have left the upload directory, and the unlisted keep.txt remains.
  for (const char* f : {"old/a.txt", "old/sub/b.txt", "top.txt"}) EXPECT_FALSE(fs::exists(up + f)) << f;
  EXPECT_TRUE(fs::exists(up + "keep.txt"));
  // The published list holds the prepared entry and every file picked.
  const std::string list = ReadText(ws_->ServerHome() + "1.0.0/update/QORDelFile.rif");
  for (const char* e : {"\\gone.txt\r\n", "\\top.txt\r\n", "\\old\\a.txt\r\n", "\\old\\sub\\b.txt\r\n"})
    EXPECT_NE(list.find(e), std::string::npos) << e << "\n" << list;

  ws_->NewInstallation();
  // The workstation starts with every listed file present, so the client run must remove each one
  // of them.
  for (const char* f : {"gone.txt", "top.txt", "old/a.txt", "old/sub/b.txt"}) WriteText(ws_->AppDir() + f, "old");
  ASSERT_EQ(ws_->RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.0") << ws_->ErrorLog();
  for (const char* f : {"gone.txt", "top.txt", "old/a.txt", "old/sub/b.txt"}) EXPECT_FALSE(fs::exists(ws_->AppDir() + f)) << f;
  EXPECT_EQ(ws_->ReadApp("keep.txt"), "keep.txt");
}

// Cancel leaves the list file as it was, whatever the editor showed.
TEST_F(GuiUserTest, DeleteListEditorCancelKeepsTheFile) {
  WriteShortcut(ws_->Server().password());
  const std::string up = home_ + "upload/Sample/";
  WriteText(up + "x.txt", "x");
  WriteText(up + "QORDelFile.rif", "\\gone.txt\r\n");
  TfrmUpdateQOR& main = Main();
  // The editor is left once by Close and once by Esc.
  for (const bool escape : {false, true}) {
    ModalScript script;
    script.Then([escape](QWidget* editor) {
      SelectRows(editor, "lstDeleteFileList", {"\\gone.txt"});
      Click(editor, "btnRemoveFileFromDeleteList");
      EXPECT_TRUE(Rows(editor, "lstDeleteFileList").isEmpty());
      // Help goes to the desktop, which logs the link; the check after the loop finds it.
      Click(editor, "btnHelp");
      if (escape) QTest::keyClick(editor, Qt::Key_Escape);
      else Click(editor, "btnClose");
    });
    TfrmDeleteList editor(main, &main);
    // Both ways of leaving end the dialog as Rejected.
    EXPECT_EQ(editor.exec(), QDialog::Rejected);
    ASSERT_TRUE(script.Wait());
    // The file is unchanged, although the editor had removed its only row.
    EXPECT_EQ(ReadText(up + "QORDelFile.rif"), "\\gone.txt\r\n");
  }
  EXPECT_NE(ws_->Witness("shell-open.log").find("README.md#action-lists\n"), std::string::npos);
}

// --- Shortcut editors ------------------------------------------------------------------------

QTreeWidget* IconList(QWidget* creator) { return Child<QTreeWidget>(creator, "lsvIcon"); }

// Column 0 of every top-level row, in order.
QStringList IconNames(QWidget* creator) {
  QStringList names;
  for (int i = 0; i < IconList(creator)->topLevelItemCount(); ++i) names << IconList(creator)->topLevelItem(i)->text(0);
  return names;
}

// Makes the first row with this name current; if there is none, a failure is recorded instead.
void SelectIcon(QWidget* creator, const QString& name) {
  auto* list = IconList(creator);
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(0) == name) {
      list->setCurrentItem(list->topLevelItem(i));
      return;
    }
  ADD_FAILURE() << "no row " << name.toStdString();
}

// Searches the whole tree for an exact name and returns the first match, or null.
QTreeWidgetItem* FolderNode(QWidget* configurator, const QString& name) {
  auto* tree = Child<QTreeWidget>(configurator, "tvShortCutMenu");
  const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

// An input box's answer, as a user types it.
ModalScript::Step Answer(const QString& text) {
  // Sets the answer and accepts, as typing it and pressing OK would.
  return [text](QWidget* w) {
    auto* input = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(input, nullptr) << "expected an input box, got " << w->objectName().toStdString();
    input->setTextValue(text);
    input->accept();
  };
}

// The generator until its Generate button, the questions of a generation and the upload.

std::string Place(const char* folder) { return platform::IncludeTrailingDelim(platform::ShellFolder(folder)); }

// Ticking "Create icon" opens the icon creator; shortcuts are added (one through the folder
// tree below Programs), refused as a duplicate, removed, edited and left unchanged by Cancel,
// and the workstation then has exactly the shortcuts the windows describe.
TEST_F(GuiUserTest, IconCreatorAndConfiguratorFromTheGeneratorReachTheWorkstation) {
  // The run file, an icon file, and a file outside the upload directory that the target browse
  // must refuse.
  WriteShortcut(ws_->Server().password());
  const std::string up = home_ + "upload/Sample/";
  WriteText(up + "app", qor::test::Workstation::AppScript("1.0.0"));
  WriteText(up + "icons/app.ico", "icon");
  WriteText(ws_->Root() + "elsewhere/tool", "outside");
  TfrmUpdateQOR& main = Main();
  // Set inside the creator step just before an edit is cancelled, and compared right after the
  // cancel.
  std::string beforeCancel;

  ModalScript gen;
  gen.Then([](QWidget* dlg) {
       auto* g = qobject_cast<TfrmVersionIniGenerator*>(dlg);
       ASSERT_TRUE(WaitFor([g] { return g->Detected() && !g->Busy(); }));
       auto* icon = Child<QCheckBox>(dlg, "chkCreateIcon");
       // No QORIconConf.ini exists yet, so the box starts unticked.
       EXPECT_FALSE(icon->isChecked()) << "no shortcut list in the upload directory";
       Child<QCheckBox>(dlg, "chkRunUpdateAlways")->click();
       icon->click();  // the icon creator, until Done
       EXPECT_TRUE(icon->isChecked());
       Click(dlg, "btnGenerate");
     })
      .Then([&](QWidget* creator) {
        EXPECT_EQ(creator->objectName(), "frmIconCreator");
        EXPECT_EQ(creator->windowTitle(), "Icon creator");
        // An empty list shows one placeholder row, which Edit and Remove ignore.
        EXPECT_EQ(IconNames(creator), QStringList{"No icon..."});
        Click(creator, "btnEditIcon");    // the placeholder: nothing opens
        Click(creator, "btnRemoveIcon");  // nor here
        // Add opens the first configurator step; once it saves, the row lists the places and a
        // start-in of "\".
        Click(creator, "btnAddIcon");
        EXPECT_EQ(IconNames(creator), QStringList{"Sample App"});
        EXPECT_EQ(IconList(creator)->topLevelItem(0)->text(1), "Desktop; StartMenu; \\Tools\\");
        EXPECT_EQ(IconList(creator)->topLevelItem(0)->text(2), "\\");
        // The second configurator step first tries the same name, is refused, and saves as Extra.
        Click(creator, "btnAddIcon");  // a duplicate first, then renamed
        EXPECT_EQ(IconNames(creator), (QStringList{"Sample App", "Extra"}));
        SelectIcon(creator, "Extra");
        // The first Remove meets the No box, the second the Yes box.
        Click(creator, "btnRemoveIcon");  // answered No
        EXPECT_EQ(IconNames(creator).size(), 2);
        Click(creator, "btnRemoveIcon");  // answered Yes
        EXPECT_EQ(IconNames(creator), QStringList{"Sample App"});
        beforeCancel = ReadText(up + "QORIconConf.ini");
        SelectIcon(creator, "Sample App");
        // Edit opens the step that changes the parameters and presses Esc, so nothing may be
        // written.
        Click(creator, "btnEditIcon");  // changed, then Cancel
        EXPECT_EQ(ReadText(up + "QORIconConf.ini"), beforeCancel) << "Cancel wrote the shortcut";
        // A double click also opens the configurator, and that step saves the parameters "-x 1".
        emit IconList(creator)->itemDoubleClicked(IconList(creator)->topLevelItem(0), 0);  // edited and saved
        // Done closes the creator; the steps appended by GenerateAndUpload then take over.
        Click(creator, "btnOK");
      })
      .Then([&](QWidget* conf) {  // the new shortcut
        EXPECT_EQ(conf->windowTitle(), "Icon configurator");
        auto* tree = Child<QTreeWidget>(conf, "tvShortCutMenu");
        // The tree has a single root named after the last part of the Programs folder's path. It
        // stays disabled until the in-program-menu box is ticked.
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(),
                  platform::ExtractFileName(platform::ExcludeTrailingDelim(platform::ShellFolder("Programs"))));
        EXPECT_FALSE(tree->isEnabled());
        // With the name empty, OK only shows the box about the name.
        Click(conf, "btnOK");  // nothing filled in
        Type(conf, "edtIconName", "Sample App");
        // The first browse picks the file outside the upload directory and is refused. The second
        // picks app, which yields the relative target and the start-in folder.
        Click(conf, "btnOpenTarget");
        Click(conf, "btnOpenTarget");
        EXPECT_EQ(Child<QLineEdit>(conf, "edtTarget")->text(), "\\app");
        EXPECT_EQ(Child<QLineEdit>(conf, "edtStartIn")->text(), "\\");
        Click(conf, "btnOpenShortCutIconFile");
        EXPECT_EQ(Child<QLineEdit>(conf, "edtShortCutIconFile")->text(), "\\icons\\app.ico");
        Type(conf, "edtComment", "The app");
        // With no place ticked yet, OK only shows the box about the scope.
        Click(conf, "btnOK");  // no place yet
        Child<QCheckBox>(conf, "chkDesktop")->click();
        Child<QCheckBox>(conf, "chkStartMenu")->click();
        Child<QCheckBox>(conf, "chkCreateShortCutInProgramMenu")->click();
        EXPECT_TRUE(tree->isEnabled());
        // Two Add folder clicks answered "Tools" and " tools ": the second is refused as existing,
        // so blanks and case do not make a new name.
        Click(conf, "btnAddFolder");
        Click(conf, "btnAddFolder");  // the same name again under the root
        QTreeWidgetItem* tools = FolderNode(conf, "Tools");
        ASSERT_NE(tools, nullptr);
        EXPECT_EQ(tools->parent(), tree->topLevelItem(0));
        // The root is current here, so OK asks for another item.
        Click(conf, "btnOK");  // the root is no folder for the shortcut
        tree->setCurrentItem(tools);
        // With Tools current, OK saves the shortcut.
        Click(conf, "btnOK");
      })
      .Box()  // Icon name is clean
      .Then(Choose(ws_->Root() + "elsewhere/tool"))
      .Box()  // not in the upload directory
      .Then(Choose(up + "app"))
      .Then(Choose(up + "icons/app.ico"))
      .Box()  // no place
      .Then(Answer("Tools"))
      .Then(Answer(" tools "))
      .Box()  // Folder already exists
      .Box()  // select other item in Programs menu
      .Then([](QWidget* conf) {  // a second shortcut of the same name on the desktop
        // The same name on the desktop is refused because the name already exists in another
        // folder; renamed Extra, it saves.
        Type(conf, "edtIconName", "Sample App");
        Type(conf, "edtTarget", "\\app");
        Type(conf, "edtStartIn", "\\");
        // The tree the first configurator saved is loaded again.
        EXPECT_TRUE(FolderNode(conf, "Tools") != nullptr) << "the saved tree";
        Child<QCheckBox>(conf, "chkDesktop")->click();
        Click(conf, "btnOK");
        Type(conf, "edtIconName", "Extra");
        Click(conf, "btnOK");
      })
      .Box()  // Icon already exists
      .Box(QMessageBox::No)
      .Box(QMessageBox::Yes)
      .Then([](QWidget* conf) {
        // The edit opens with the saved values, including the chosen folder.
        EXPECT_EQ(Child<QLineEdit>(conf, "edtIconName")->text(), "Sample App");
        EXPECT_EQ(Child<QLineEdit>(conf, "edtComment")->text(), "The app");
        EXPECT_TRUE(Child<QCheckBox>(conf, "chkStartMenu")->isChecked());
        EXPECT_EQ(Child<QTreeWidget>(conf, "tvShortCutMenu")->currentItem(), FolderNode(conf, "Tools"));
        Type(conf, "edtParams", "changed");
        // Esc leaves the changed parameters unsaved.
        QTest::keyClick(conf, Qt::Key_Escape);
      })
      .Then([](QWidget* conf) {
        Type(conf, "edtParams", "-x 1");
        Click(conf, "btnOK");
      });
  // Appended only now, because the steps run in the order the windows appear and the upload comes
  // after all the editors.
  gen.GenerateAndUpload();
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(gen.Wait(90000));
  // The editors' boxes in order. The box for a target outside the upload directory is the
  // catalogue text, a newline, and the refused path.
  const std::vector<std::string> expected = {
      "Icon name is clean, please fill this field.",
      main.Console().Msg().Text(kIconConfigForm, "msg13") + "\n" + ws_->Root() + "elsewhere/tool",
      "Please select one or more scope to create icon.",
      "Folder already exists. Cannot create!",
      "Please select other item in Programs menu.",
      "Icon already exists in another folder Please change name or folder.",
      "Do you want delete this icon?",
      "Do you want delete this icon?"};
  // The editors' boxes form the prefix of all boxes met; the upload box is the last one.
  ASSERT_GE(gen.boxes.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(gen.boxes.begin(), gen.boxes.begin() + expected.size()), expected);
  EXPECT_EQ(gen.boxes.back(), "Upload transfer is successfull!");

  const IniFile list(up + "QORIconConf.ini");
  // After the removal, the cancel and the edit, one shortcut remains, with the edited parameters
  // and one folder.
  const std::vector<IconEntry> entries = ReadIconEntries(list);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].params, "-x 1");
  EXPECT_EQ(ReadIconFolders(list), std::vector<std::string>{"\\Tools\\"});
  const std::string dir = ws_->ServerHome() + "1.0.0/update/";
  // The published list equals the local one.
  EXPECT_EQ(ReadText(dir + "QORIconConf.ini"), ReadText(up + "QORIconConf.ini"));
  EXPECT_EQ(IniFile(dir + "UpdateConnect.ini").ReadString("UPDATE-CFG", "CfgCreateIconToLocalComputer", ""), "1");

  ws_->NewInstallation();
  ASSERT_EQ(ws_->RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.0") << ws_->ErrorLog();
  // Each place ticked for the shortcut gets a link with the same target, arguments, comment,
  // working directory and icon.
  for (const std::string& link : {Place("Desktop") + "Sample App.lnk", Place("Start Menu") + "Sample App.lnk",
                                  Place("Programs") + "Tools/Sample App.lnk"}) {
    SCOPED_TRACE(link);
    const qor::test::LnkInfo lnk = qor::test::ReadLnk(ReadText(link));
    ASSERT_TRUE(lnk.valid);
    EXPECT_EQ(lnk.target, ws_->AppDir() + "app");
    EXPECT_EQ(lnk.arguments, "-x 1");
    EXPECT_EQ(lnk.description, "The app");
    EXPECT_EQ(lnk.workingDir, ws_->AppDir());
    EXPECT_EQ(lnk.iconLocation, ws_->AppDir() + "icons/app.ico");
  }
  // Extra was removed before publishing, and no link was made directly in Programs.
  EXPECT_FALSE(fs::exists(Place("Desktop") + "Extra.lnk"));
  EXPECT_FALSE(fs::exists(Place("Programs") + "Sample App.lnk")) << "not placed directly in Programs";
}

// A prepared shortcut list comes in ticked, survives the box being ticked again and the editors
// being left without a change (Done, Esc, Cancel), and is what the workstation uses.
TEST_F(GuiUserTest, PreparedShortcutListSurvivesTheEditorsAndIsWhatTheWorkstationUses) {
  WriteShortcut(ws_->Server().password());
  const std::string up = home_ + "upload/Sample/";
  WriteText(up + "app", qor::test::Workstation::AppScript("1.0.0"));
  const std::string prepared =
      "[SECTION_LNK_IN_PROGRAMS_PATH]\r\nLNK_POSITION_LNK_IN_PROGRAMS_PATH0=\\Group\\\r\n"
      "[{11111111-2222-3333-4444-555555555555}]\r\nLNK_NAME=Prepared\r\nLNK_TARGET=\\app\r\nLNK_PARAMS=-p\r\n"
      "LNK_START_IN=\\\r\nLNK_POSITION_DESKTOP=1\r\nLNK_POSITION_LNK_IN_PROGRAMS=1\r\n"
      "LNK_POSITION_LNK_IN_PROGRAMS_PATH=\\Group\\\r\n";
  WriteText(up + "QORIconConf.ini", prepared);
  TfrmUpdateQOR& main = Main();

  ModalScript gen;
  gen.Then([](QWidget* dlg) {
       auto* g = qobject_cast<TfrmVersionIniGenerator*>(dlg);
       ASSERT_TRUE(WaitFor([g] { return g->Detected() && !g->Busy(); }));
       auto* icon = Child<QCheckBox>(dlg, "chkCreateIcon");
       // A list holding a shortcut makes the box start ticked.
       EXPECT_TRUE(icon->isChecked()) << "preset from the prepared list";
       Child<QCheckBox>(dlg, "chkRunUpdateAlways")->click();
       // Unticking opens nothing. The clicks after it tick (creator, left by Esc), untick, and
       // tick again (creator, left by Done).
       icon->click();  // unticked: nothing opens
       EXPECT_FALSE(icon->isChecked());
       icon->click();  // ticked: the creator, left by Esc
       icon->click();
       icon->click();  // and again, left by Done after a look at the shortcut
       EXPECT_TRUE(icon->isChecked());
       Click(dlg, "btnGenerate");
     })
      .Then([](QWidget* creator) {
        EXPECT_EQ(IconNames(creator), QStringList{"Prepared"});
        EXPECT_EQ(IconList(creator)->topLevelItem(0)->text(1), "Desktop; \\Group\\");
        QTest::keyClick(creator, Qt::Key_Escape);
      })
      .Then([](QWidget* creator) {
        SelectIcon(creator, "Prepared");
        // Edit opens the configurator with the prepared values, which is left by Cancel; then Done
        // closes the creator.
        Click(creator, "btnEditIcon");
        Click(creator, "btnOK");
      })
      .Then([](QWidget* conf) {
        EXPECT_EQ(Child<QLineEdit>(conf, "edtParams")->text(), "-p");
        EXPECT_EQ(Child<QTreeWidget>(conf, "tvShortCutMenu")->currentItem(), FolderNode(conf, "Group"));
        Click(conf, "btnCancel");
      });
  gen.GenerateAndUpload();
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(gen.Wait(60000));
  EXPECT_EQ(gen.boxes.back(), "Upload transfer is successfull!");
  // Byte-for-byte the prepared text, both locally and on the server, after every editor was passed
  // through.
  EXPECT_EQ(ReadText(up + "QORIconConf.ini"), prepared);
  EXPECT_EQ(ReadText(ws_->ServerHome() + "1.0.0/update/QORIconConf.ini"), prepared);

  ws_->NewInstallation();
  ASSERT_EQ(ws_->RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.0") << ws_->ErrorLog();
  // The workstation creates both prepared links, each with the prepared arguments.
  for (const std::string& link : {Place("Desktop") + "Prepared.lnk", Place("Programs") + "Group/Prepared.lnk"}) {
    const qor::test::LnkInfo lnk = qor::test::ReadLnk(ReadText(link));
    EXPECT_TRUE(lnk.valid) << link;
    EXPECT_EQ(lnk.arguments, "-p") << link;
  }
}

// A list with the folder tree only: Done offers to drop it, and the generator then refuses the
// ticked box with the file's name and the editor to fill it in; nothing is generated.
TEST_F(GuiUserTest, CreateIconWithoutShortcutsIsRefused) {
  WriteShortcut(ws_->Server().password());
  const std::string up = home_ + "upload/Sample/";
  WriteText(up + "app", "app");
  // The list holds only the folder section and no shortcut.
  WriteText(up + "QORIconConf.ini", "[SECTION_LNK_IN_PROGRAMS_PATH]\r\nLNK_POSITION_LNK_IN_PROGRAMS_PATH0=\\A\\\r\n");
  TfrmUpdateQOR& main = Main();
  ModalScript gen;
  gen.Then([](QWidget* dlg) {
       auto* g = qobject_cast<TfrmVersionIniGenerator*>(dlg);
       ASSERT_TRUE(WaitFor([g] { return g->Detected() && !g->Busy(); }));
       auto* icon = Child<QCheckBox>(dlg, "chkCreateIcon");
       EXPECT_FALSE(icon->isChecked()) << "a folder tree is no shortcut";
       // Ticking opens the creator. Done with no shortcuts asks to drop the folders; Yes removes
       // the file, Generate then meets the refusal, and Cancel closes the generator.
       icon->click();
       Click(dlg, "btnGenerate");
       Click(dlg, "btnCancel");
     })
      .Then([](QWidget* creator) {
        EXPECT_EQ(IconNames(creator), QStringList{"No icon..."});
        // The delete mark is disabled while only the placeholder row exists.
        EXPECT_FALSE(Child<QCheckBox>(creator, "chkDeleteIcon")->isEnabled());
        Click(creator, "btnOK");
      })
      .Box(QMessageBox::Yes)  // drop the folders
      .Box();                 // the refusal
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(gen.Wait(60000));
  ASSERT_EQ(gen.boxes.size(), 2u);
  EXPECT_EQ(gen.boxes[0], "Were not defined no icons. Program thereby delete all folder from start menu.");
  EXPECT_NE(gen.boxes[1].find("QORIconConf.ini is empty or missing"), std::string::npos) << gen.boxes[1];
  EXPECT_NE(gen.boxes[1].find("icon creator"), std::string::npos) << gen.boxes[1];
  // The list file was removed by the Yes, and nothing was generated.
  EXPECT_FALSE(fs::exists(up + "QORIconConf.ini"));
  EXPECT_FALSE(fs::exists(up + "QORversion.ver"));
  EXPECT_FALSE(fs::exists(ws_->ServerHome() + "latest"));
}

// "De&lete icon" marks a shortcut for removal (its row turns red, and unmarked again black);
// published so, the workstation removes the shortcut it has.
TEST_F(GuiUserTest, DeleteIconMarkRemovesTheShortcutFromTheWorkstation) {
  WriteShortcut(ws_->Server().password());
  const std::string up = home_ + "upload/Sample/";
  WriteText(up + "app", qor::test::Workstation::AppScript("1.0.0"));
  // Two desktop shortcuts; Old gets the delete mark below, and Kept keeps it off.
  WriteText(up + "QORIconConf.ini",
            "[{11111111-2222-3333-4444-555555555555}]\r\nLNK_NAME=Old\r\nLNK_TARGET=\\app\r\n"
            "LNK_START_IN=\\\r\nLNK_POSITION_DESKTOP=1\r\n"
            "[{11111111-2222-3333-4444-666666666666}]\r\nLNK_NAME=Kept\r\nLNK_TARGET=\\app\r\n"
            "LNK_START_IN=\\\r\nLNK_POSITION_DESKTOP=1\r\n");
  // A link with the marked shortcut's name, which the client must remove.
  WriteText(Place("Desktop") + "Old.lnk", "the shortcut of an earlier version");
  TfrmUpdateQOR& main = Main();
  ModalScript gen;
  gen.Then([](QWidget* dlg) {
       auto* g = qobject_cast<TfrmVersionIniGenerator*>(dlg);
       ASSERT_TRUE(WaitFor([g] { return g->Detected() && !g->Busy(); }));
       Child<QCheckBox>(dlg, "chkRunUpdateAlways")->click();
       auto* icon = Child<QCheckBox>(dlg, "chkCreateIcon");
       // Unticking and ticking again opens the creator, because the box starts ticked from the
       // list.
       icon->click();  // off
       icon->click();  // on: the creator
       Click(dlg, "btnGenerate");
     })
      .Then([&](QWidget* creator) {
        EXPECT_EQ(IconNames(creator), (QStringList{"Old", "Kept"}));
        auto* mark = Child<QCheckBox>(creator, "chkDeleteIcon");
        SelectIcon(creator, "Kept");
        // Marking turns the row red, and unmarking turns it back.
        mark->click();
        EXPECT_EQ(IconList(creator)->currentItem()->foreground(0).color(), QColor(Qt::red));
        mark->click();
        EXPECT_NE(IconList(creator)->currentItem()->foreground(0).color(), QColor(Qt::red));
        // The box shows the mark of the current row only: Old starts unmarked, Kept does not show
        // Old's mark, and Old shows it again.
        SelectIcon(creator, "Old");
        EXPECT_FALSE(mark->isChecked());
        mark->click();
        SelectIcon(creator, "Kept");
        EXPECT_FALSE(mark->isChecked()) << "the mark belongs to its row";
        SelectIcon(creator, "Old");
        EXPECT_TRUE(mark->isChecked());
        Click(creator, "btnOK");
      });
  gen.GenerateAndUpload();
  Click(&main, "tbtnVerIniGenerator");
  ASSERT_TRUE(gen.Wait(60000));
  EXPECT_EQ(gen.boxes.back(), "Upload transfer is successfull!");
  const IniFile list(ws_->ServerHome() + "1.0.0/update/QORIconConf.ini");
  // The mark is published as LNK_DELETE, 1 for Old and 0 for Kept.
  EXPECT_EQ(list.ReadString("{11111111-2222-3333-4444-555555555555}", "LNK_DELETE", ""), "1");
  EXPECT_EQ(list.ReadString("{11111111-2222-3333-4444-666666666666}", "LNK_DELETE", ""), "0");

  ws_->NewInstallation();
  ASSERT_EQ(ws_->RunClient().exitCode, 0);
  EXPECT_EQ(LocalVersion(), "1.0.0") << ws_->ErrorLog();
  EXPECT_FALSE(fs::exists(Place("Desktop") + "Old.lnk"));
  // The unmarked shortcut is created as usual.
  EXPECT_TRUE(qor::test::ReadLnk(ReadText(Place("Desktop") + "Kept.lnk")).valid);
}

// The configurator's folder tree and browse buttons: a folder with subfolders or one a shortcut
// uses is not removed, a removal asked and answered Yes leaves the file at once (Cancel does not
// bring it back); the start-in folder and an icon library's icon are chosen by browsing.
TEST_F(GuiUserTest, IconConfiguratorFolderTreeAndBrowsing) {
  WriteShortcut(ws_->Server().password());
  const std::string up = home_ + "upload/Sample/";
  WriteText(up + "lib/icons.dll", "library");
  WriteText(up + "bin/app", "app");
  WriteText(up + "QORIconConf.ini",
            "[SECTION_LNK_IN_PROGRAMS_PATH]\r\nLNK_POSITION_LNK_IN_PROGRAMS_PATH0=\\A\\\r\n"
            "LNK_POSITION_LNK_IN_PROGRAMS_PATH1=\\A\\B\\\r\nLNK_POSITION_LNK_IN_PROGRAMS_PATH2=\\C\\\r\n"
            "[{11111111-2222-3333-4444-555555555555}]\r\nLNK_NAME=User\r\nLNK_TARGET=\\bin\\app\r\n"
            "LNK_START_IN=\\bin\\\r\nLNK_POSITION_LNK_IN_PROGRAMS=1\r\nLNK_POSITION_LNK_IN_PROGRAMS_PATH=\\C\\\r\n");
  TfrmUpdateQOR& main = Main();
  // Selects a folder by name. The ASSERT inside only leaves the lambda, so each call is wrapped in
  // ASSERT_NO_FATAL_FAILURE to stop the step.
  auto select = [](QWidget* conf, const QString& name) {
    QTreeWidgetItem* node = FolderNode(conf, name);
    ASSERT_NE(node, nullptr) << name.toStdString();
    Child<QTreeWidget>(conf, "tvShortCutMenu")->setCurrentItem(node);
  };
  ModalScript script;
  script
      .Then([&](QWidget* conf) {
        // Ticking enables the folder tree, so the removals below can act on it.
        Child<QCheckBox>(conf, "chkCreateShortCutInProgramMenu")->click();
        ASSERT_NO_FATAL_FAILURE(select(conf, "A"));
        // A folder with a subfolder is refused at once, without a question.
        Click(conf, "btnRemoveFolder");  // has a subfolder
        ASSERT_NO_FATAL_FAILURE(select(conf, "C"));
        // For C the question comes first; after Yes it is refused because a shortcut uses the
        // folder.
        Click(conf, "btnRemoveFolder");  // Yes, but a shortcut uses it
        EXPECT_NE(FolderNode(conf, "C"), nullptr);
        ASSERT_NO_FATAL_FAILURE(select(conf, "B"));
        // For B, No keeps it and Yes removes it; the current item then moves to the parent A.
        Click(conf, "btnRemoveFolder");  // No
        EXPECT_NE(FolderNode(conf, "B"), nullptr);
        Click(conf, "btnRemoveFolder");  // Yes
        EXPECT_EQ(FolderNode(conf, "B"), nullptr);
        EXPECT_EQ(Child<QTreeWidget>(conf, "tvShortCutMenu")->currentItem(), FolderNode(conf, "A"));
        // Browsing for start-in opens the directory dialog, answered with bin, which is stored as
        // a relative path with backslashes.
        Click(conf, "btnOpenStartIn");
        EXPECT_EQ(Child<QLineEdit>(conf, "edtStartIn")->text(), "\\bin\\");
        // Choosing a library opens a picker titled with its file name, and the index entered there
        // lands in speIconIndex.
        Click(conf, "btnOpenShortCutIconFile");
        EXPECT_EQ(Child<QLineEdit>(conf, "edtShortCutIconFile")->text(), "\\lib\\icons.dll");
        EXPECT_EQ(Child<QSpinBox>(conf, "speIconIndex")->value(), 3);
        // Cancel ends the configurator as Rejected, and the shortcut's edits are dropped.
        Click(conf, "btnCancel");
      })
      .Box()                  // Folder cannot delete as contains subfolder
      .Box(QMessageBox::Yes)  // Delete folder?
      .Box()                  // Selected folder is use in any lnk
      .Box(QMessageBox::No)
      .Box(QMessageBox::Yes)
      .Then([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Select directory");
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(up + "bin"));
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
      })
      .Then(Choose(up + "lib/icons.dll"))
      .Then([](QWidget* w) {
        auto* picker = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->windowTitle(), "icons.dll");
        picker->setIntValue(3);
        picker->accept();
      });
  TfrmIconKonfigurator conf(main, &main, up, std::string());
  EXPECT_EQ(conf.exec(), QDialog::Rejected);
  ASSERT_TRUE(script.Wait());
  EXPECT_EQ(script.boxes, (std::vector<std::string>{"Folder cannot delete as contains subfolder", "Delete folder?",
                                                    "Selected folder is use in any lnk. Folder cannot delete.",
                                                    "Delete folder?", "Delete folder?"}));
  // B's removal was written at once and stays, although the window was cancelled.
  EXPECT_EQ(ReadIconFolders(IniFile(up + "QORIconConf.ini")), (std::vector<std::string>{"\\A\\", "\\C\\"}));
  // The one shortcut is kept as it was.
  EXPECT_EQ(ReadIconEntries(IniFile(up + "QORIconConf.ini")).size(), 1u) << "Cancel wrote no shortcut";
}

}  // namespace
}  // namespace qor::console::gui::test
