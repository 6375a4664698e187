/*
 * Builds two small fixed-size dialogs without caption buttons, each widget named so language files
 * and tests can reach it. The About box shows the program title, a short description and clickable
 * contact lines that go through ShellOpen. The progress box has its label and bar updated entry by
 * entry through ShowEntry.
 */
#include "console/gui/frm_about.h"

#include <QShowEvent>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "console/gui/form_support.h"

namespace qor::console::gui {

namespace {

// A line that opens its target with the shell when clicked.
QLabel* LinkLine(QWidget* parent, const char* name, const QString& text, const QString& target) {
  // Target and text are HTML-escaped before going into the anchor, so quotes or "&" cannot break
  // the markup.
  auto* l = new QLabel(QString("<a href=\"%1\" style=\"color:blue\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped()),
                       parent);
  l->setObjectName(name);
  l->setCursor(Qt::PointingHandCursor);
  l->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // The label does not open links itself; every click goes through ShellOpen, which records it.
  QObject::connect(l, &QLabel::linkActivated, [](const QString& link) { ShellOpen(link); });
  return l;
}

// The customize hint with only the title hint leaves the title bar without close, minimise or
// maximise buttons.
Qt::WindowFlags NoCaptionButtons() { return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint; }

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent, NoCaptionButtons()) {
  setObjectName("frmAbout");
  setWindowTitle("About");
  // 180/255 gives about 71% opacity.
  setWindowOpacity(180.0 / 255.0);
  auto* gbInformation = new QGroupBox("Information", this);
  gbInformation->setObjectName("gbInformation");
  auto* picture = new QLabel(gbInformation);
  picture->setObjectName("imgProgram");
  picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
  auto* lblAbout = new QLabel(gbInformation);
  lblAbout->setObjectName("lblAbout");
  QFont big = lblAbout->font();
  big.setBold(true);
  big.setPointSize(16);
  lblAbout->setFont(big);
  lblAbout->setAlignment(Qt::AlignCenter);
  auto* lblInfo = new QLabel("Distributes new versions of in-house applications over FTP.", gbInformation);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setWordWrap(true);
  auto* gbContact = new QGroupBox("Contact information", gbInformation);
  gbContact->setObjectName("gbContact");
  auto* contact = new QVBoxLayout(gbContact);
  contact->addWidget(LinkLine(gbContact, "lblWeb", QString("Web: ") + kWeb, kWeb));
  contact->addWidget(LinkLine(gbContact, "lblMail", QString("E-mail: ") + kMail, QString("mailto:") + kMail));
  auto* info = new QVBoxLayout(gbInformation);
  info->addWidget(picture, 0, Qt::AlignHCenter);
  info->addWidget(lblAbout);
  info->addWidget(lblInfo);
  info->addWidget(gbContact);
  auto* btnOk = new QPushButton("&Ok", this);
  btnOk->setObjectName("btnOk");
  btnOk->setFlat(true);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbInformation);
  layout->addWidget(btnOk, 0, Qt::AlignHCenter);
  setFixedSize(360, 320);
}

void TfrmAbout::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The title is filled in on each show, and the label is looked up by its object name.
  findChild<QLabel*>("lblAbout")->setText(kTitle);
}

TfrmGUIDCreator::TfrmGUIDCreator(QWidget* parent) : QDialog(parent, NoCaptionButtons()) {
  setObjectName("frmGUIDCreator");
  setWindowTitle("GUID process");
  // The dialog deletes itself when closed, so any pointer a caller keeps is dangling after close.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* group = new QGroupBox("Create GUID list", this);
  group->setObjectName("gbCreateGUIDList");
  auto* inProgress = new QLabel("In progress:", group);
  inProgress->setObjectName("lblInProgress");
  Label1 = new QLabel(group);
  Label1->setObjectName("Label1");
  ProgressBar1 = new QProgressBar(group);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  // Starts empty on a 0..100 range until the first ShowEntry sets the real one.
  ProgressBar1->setValue(0);
  auto* g = new QVBoxLayout(group);
  g->addWidget(inProgress);
  g->addWidget(Label1);
  g->addWidget(ProgressBar1);
  (new QVBoxLayout(this))->addWidget(group);
  setFixedSize(320, 130);
}

void TfrmGUIDCreator::ShowEntry(const QString& name, int index, int count) {
  // The range ends at count - 1, so the last index fills the bar: count 5 with index 4 is full. A
  // count of 0 or less gives a 0..0 range.
  ProgressBar1->setRange(0, count > 0 ? count - 1 : 0);
  ProgressBar1->setValue(index);
  Label1->setText(name);
}

}  // namespace qor::console::gui
