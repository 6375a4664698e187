// The upload's progress on the command line: a bar on a terminal, one line per file
// otherwise (only when asked for).
#pragma once

#include <cstdio>
#include <string>

#include "console/core/upload.h"

namespace qor::console::cli {

class ProgressBar {
 public:
  // bar: draw a redrawn bar (terminal); verbose: one plain line per file instead.
  ProgressBar(bool bar, bool verbose, std::FILE* out);
  void Update(const UploadProgress& p);
  void Finish();  // ends the bar's line

 private:
  bool bar_;
  bool verbose_;
  std::FILE* out_;
  long long lastDrawMs_ = -1;
  long long startMs_ = -1;
  std::size_t lastIndex_ = static_cast<std::size_t>(-1);
  bool drawn_ = false;
};

std::string FormatBytes(unsigned long long bytes);

}  // namespace qor::console::cli
