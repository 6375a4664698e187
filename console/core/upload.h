// The upload without its window: copies the whole upload directory into the version's
// directory on the server and replaces the root latest file last, so workstations see the
// version only once every file of it is on the server. With a signing key set, the checksum
// list and the signed manifest are made anew from the files as they are just before the
// transfer, so a file changed after generate is signed as it is uploaded.
// Failure: operations log, return false and leave the Error (kind and text) in LastError().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "console/core/console_config.h"

namespace qor::console {

struct UploadProgress {
  std::size_t index = 0;   // entry of the upload list, counted from 0
  std::size_t count = 0;   // entries in the list
  std::string from;        // ShortenPath of the local file
  std::string to;          // "ftp:" + version directory + file name
  std::uint64_t fileBytes = 0;   // of the file in transfer
  std::uint64_t fileSize = 0;
  std::uint64_t doneBytes = 0;   // of all files so far, the current one included
  std::uint64_t totalBytes = 0;
};

class TUploadData : public LastFailure {
 public:
  explicit TUploadData(TConsole& console);

  // The upload. False with LastError on failure; the root latest file is then the old one
  // whenever the failure came before the publication.
  bool ProgressUpdate();
  // The DIR value of the upload directory's latest file; empty when it has none.
  std::string ReadLatestDir() const;
  // "C:\a\...\file" form of a local path for the From label.
  static std::string ShortenPath(const std::string& path);

  // The version directory exists already: true replaces it ("This version exists in ftp
  // server. Continue?"); without a handler the answer is No.
  std::function<bool()> confirmOverwrite;
  // A version numbered below the server's latest is refused unless this is set.
  bool allowDowngrade = false;
  // Phase texts: listing, uploading, done.
  std::function<void(const std::string& text)> onPhase;
  std::function<void(const UploadProgress& progress)> onProgress;

  bool Cancelled() const { return cancelled_; }  // the administrator answered No

 private:
  void Phase(const std::string& text) const;
  // The checksum list (when the version has one) and the signed manifest made anew.
  bool Reseal();

  TConsole& console_;
  bool cancelled_ = false;
};

}  // namespace qor::console
