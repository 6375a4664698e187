// The upload window on a slow line: the rate it shows follows what the server really
// receives, it tells the time left, and the file bar is full only once the server has the file.
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "console/core/version_generator.h"
#include "console/gui/frm_version_ini_generator.h"
#include "gui_fixture.h"
#include "tests/fixtures/servers.h"

namespace qor::console::gui::test {
namespace {

namespace fs = std::filesystem;

class GuiUploadSpeedTest : public GuiTest {};

// What the window showed at one moment, and what the server held then.
struct Shown {
  double time;
  QString to, speed, timeLeft;
  int barValue, barMax;
  std::uint64_t onServer;  // size of the file the window names, on the server
};

TEST_F(GuiUploadSpeedTest, RateFollowsTheServerAndTheBarWaitsForIt) {
  constexpr int kLimit = 500000;              // bytes a second the server takes
  constexpr std::uint64_t kBig = 8000000;     // sixteen seconds at that rate
  ws_->Server().limitReceiving(kLimit);
  ws_->Server().restart();
  WriteShortcut(ws_->Server().password());

  // A generated version: the run file and one big file.
  const std::string up = home_ + "upload/Sample/";
  fs::create_directories(up);
  qor::test::WriteText(up + "app", qor::test::Workstation::AppScript("1.0.0"));
  std::string big(kBig, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 65521);
  qor::test::WriteText(up + "big.bin", big);
  {
    TConsole console(home_);
    ASSERT_TRUE(console.CreateWorkDirs());
    ASSERT_TRUE(console.ChooseApplication("Sample"));
    TVersionGenerator gen(console);
    ASSERT_TRUE(gen.DetectVersion()) << gen.LastError().text();
    gen.SetVersionFields("1", "0", "0");
    GenerateRequest request;
    request.runFile = "app";
    ASSERT_TRUE(gen.Generate(request)) << gen.LastError().text();
  }

  TfrmUpdateQOR& main = Main();
  TfrmUploadData upload(main, &main);
  auto* speed = Child<QLabel>(&upload, "lblSpeed");
  auto* timeLeft = Child<QLabel>(&upload, "lblTimeLeft");
  auto* to = Child<QLabel>(&upload, "lblTo");
  auto* bar = Child<QProgressBar>(&upload, "prgCurrentProgress");
  ASSERT_TRUE(speed && timeLeft && to && bar);
  const std::string versionDir = ws_->ServerHome() + "1.0.0/update/";
  std::vector<Shown> shown;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    // The window first, the server after: a bar full before the server had the file shows.
    Shown s{qor::test::WallSeconds(), to->text(), speed->text(), timeLeft->text(), bar->value(), bar->maximum(), 0};
    const QString name = s.to.section('/', -1);
    std::error_code ec;
    if (!name.isEmpty()) {
      const auto size = fs::file_size(versionDir + name.toStdString(), ec);
      s.onServer = ec ? 0 : static_cast<std::uint64_t>(size);
    }
    shown.push_back(s);
  });
  sampler.start(100);
  ModalScript script;
  script.WindowThenBox();
  upload.exec();
  ASSERT_TRUE(script.Wait(120000));
  sampler.stop();
  ASSERT_TRUE(upload.Succeeded()) << (script.boxes.empty() ? "" : script.boxes.back());
  ASSERT_EQ(fs::file_size(versionDir + "big.bin"), kBig);

  // The real rate: what the server read of the big file over the time it took.
  std::vector<qor::test::FtpServerFixture::Receipt> receipts;
  for (const auto& r : ws_->Server().received())
    if (fs::path(r.file).filename() == "big.bin") receipts.push_back(r);
  ASSERT_GE(receipts.size(), 2u);
  const double begin = receipts.front().time, end = receipts.back().time;
  const double real = static_cast<double>(receipts.back().bytes - receipts.front().bytes) / (end - begin);
  ASSERT_GT(end - begin, 5.0) << "the upload was too fast to watch";

  // After the first two seconds of the big file, most shown rates are within a fifth of it
  // (the first seconds' average also holds the socket buffers, filled at once at the start).
  int watched = 0, close = 0, withTimeLeft = 0;
  std::string far;
  for (const Shown& s : shown) {
    if (s.time < begin + 2.0 || s.time > end || !s.to.endsWith("/big.bin")) continue;
    ++watched;
    const double rate = s.speed.section(' ', 0, 0).toDouble() * 1024.0;
    if (std::abs(rate - real) <= 0.2 * real) ++close;
    else far += " " + s.speed.toStdString();
    if (s.timeLeft != "-" && !s.timeLeft.isEmpty()) ++withTimeLeft;
  }
  ASSERT_GE(watched, 10);
  EXPECT_GE(close, watched * 8 / 10) << "real " << real / 1024.0 << " KB/s; shown far from it:" << far;
  EXPECT_EQ(withTimeLeft, watched) << "the time left was not shown while the rate was known";

  // The file bar: full only when the server has the whole file, and seen in between.
  bool between = false;
  for (const Shown& s : shown) {
    if (!s.to.endsWith("/big.bin") || s.barMax <= 0) continue;
    if (s.barValue >= s.barMax) {
      EXPECT_EQ(s.onServer, kBig) << "bar full at " << s.time - begin << " s with " << s.onServer << " bytes on the server";
    }
    if (s.barValue > s.barMax / 10 && s.barValue < s.barMax * 9 / 10) between = true;
  }
  EXPECT_TRUE(between);
  EXPECT_EQ(speed->text(), "0.00 KB/s");
  EXPECT_EQ(timeLeft->text(), "0:00");
}

}  // namespace
}  // namespace qor::console::gui::test
