/*
 * Shows an upload's progress on a stream in one of two ways. With bar set, a single line is
 * redrawn in place with the share done, bytes, speed and current file. With only verbose set, one
 * plain line is printed per file. Update takes each progress report and Finish ends the output
 * once. Between calls the object keeps the last file index and the first and latest draw times, so
 * one object serves one upload.
 */
#include "console/cli/cli_progress.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace qor::console::cli {

// Picks the largest binary unit the count reaches and shows one decimal: 1536 gives "1.5 KiB" and
// 1023 gives "1023 B".
std::string FormatBytes(unsigned long long bytes) {
  char buf[32];
  if (bytes >= (1ULL << 30))
    std::snprintf(buf, sizeof buf, "%.1f GiB", static_cast<double>(bytes) / (1ULL << 30));
  else if (bytes >= (1ULL << 20))
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1ULL << 20));
  else if (bytes >= 1024)
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / 1024);
  else
    std::snprintf(buf, sizeof buf, "%llu B", bytes);
  return buf;
}

ProgressBar::ProgressBar(bool bar, bool verbose, std::FILE* out)
    : bar_(bar), verbose_(verbose), out_(out) {}

void ProgressBar::Update(const UploadProgress& p) {
  // Prints a plain line only for the first report of a new file index that names a destination and
  // has no bytes of that file yet.
  if (verbose_ && !bar_ && p.index != lastIndex_ && !p.to.empty() && p.fileBytes == 0) {
    std::fprintf(out_, "%zu/%zu %s -> %s\n", p.index + 1, p.count, p.from.c_str(), p.to.c_str());
    std::fflush(out_);
  }
  lastIndex_ = p.index;
  if (!bar_) return;
  const long long now = platform::TickCountMs();
  // Without byte totals, completion is counted in files. The final report is drawn even inside the
  // 100 ms throttle below, so the bar always ends full.
  const bool last = p.totalBytes == 0 ? p.index + 1 >= p.count : p.doneBytes >= p.totalBytes;
  if (!last && lastDrawMs_ >= 0 && now - lastDrawMs_ < 100) return;
  lastDrawMs_ = now;
  const double ratio = p.totalBytes ? static_cast<double>(p.doneBytes) / p.totalBytes
                                    : (p.count ? static_cast<double>(p.index + 1) / p.count : 1.0);
  const int columns = platform::TerminalColumns(platform::StdStream::Error);
  // The bar takes a third of the terminal, kept within 10..40 cells: 120 columns give 40 and 24
  // give 10. At 55% of 40 cells, 22 cells are filled.
  const int width = std::clamp(columns / 3, 10, 40);
  const int filled = static_cast<int>(std::clamp(ratio, 0.0, 1.0) * width);
  std::string line = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
  char pct[16];
  std::snprintf(pct, sizeof pct, "%3d%% ", static_cast<int>(std::clamp(ratio, 0.0, 1.0) * 100));
  line += pct;
  line += FormatBytes(p.doneBytes) + "/" + FormatBytes(p.totalBytes) + " ";
  if (startMs_ < 0) startMs_ = now;
  // Speed is shown only 500 ms after the first draw, so a tiny elapsed time cannot give a wild
  // rate.
  if (now - startMs_ >= 500) {
    line += FormatBytes(static_cast<unsigned long long>(p.doneBytes * 1000.0 / (now - startMs_))) + "/s ";
  }
  line += platform::ExtractFileName(p.from.empty() ? std::string() : p.from);
  // Cut below the terminal width so the line never wraps and \r can return to its start. \x1b[K
  // clears whatever a longer earlier line left behind.
  if (static_cast<int>(line.size()) > columns - 1) line.resize(std::max(0, columns - 1));
  std::fprintf(out_, "\r%s\x1b[K", line.c_str());
  std::fflush(out_);
  drawn_ = true;
}

void ProgressBar::Finish() {
  // A newline is written only after a bar was drawn, so a run that drew nothing leaves the output
  // untouched.
  if (drawn_) std::fprintf(out_, "\n");
  drawn_ = false;
}

}  // namespace qor::console::cli
