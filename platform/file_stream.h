// Files read front to back in blocks or lines, and files written at their end: for files too
// large to hold in memory (downloads, uploads, checksums) and for logs that only grow.
// Failure: false or an empty optional; never an exception. A read-only file cannot be opened
// for writing (also when running as root, as on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qor::platform {

struct FileStreamPrivate;  // the open file, defined by each implementation

class FileReader {
 public:
  FileReader();
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  ~FileReader();
  // False when the file is missing, a directory or cannot be read.
  bool Open(const std::string& path);
  bool IsOpen() const;
  // The file's size when it was opened; empty when nothing is open.
  std::optional<std::uint64_t> Size() const;
  // Reads up to 'size' bytes: how many were read, 0 at the end; empty on a read error.
  std::optional<std::size_t> Read(void* data, std::size_t size);
  // The next line without its LF or CR/LF; false at the end of the file or on a read error.
  bool ReadLine(std::string* line);
  void Close();

 private:
  std::unique_ptr<FileStreamPrivate> d_;
};

class FileWriter {
 public:
  enum class Mode {
    Append,     // write at the end; the file is created when missing
    Replace,    // an empty file, created when missing, emptied when present
    CreateNew,  // a new file; fails when the name exists
  };
  FileWriter();
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;
  ~FileWriter();  // closes without telling failures: call Close to know
  bool Open(const std::string& path, Mode mode);
  bool IsOpen() const;
  // Sets aside disk space for a file about to receive `size` bytes, without changing its
  // size: a full disk shows before the bytes arrive, and the file system places the file at
  // once instead of when it is renamed (ext4 writes back a renamed-over file's unplaced
  // bytes inside the rename). False when the disk has no room for it; a file system that
  // cannot reserve ahead counts as success, and so does one that reports no size at all
  // (0 blocks in total, as some FUSE file systems do): its free space is unknown, not 0, and
  // the writes' own errors tell when it is full.
  bool Reserve(std::uint64_t size);
  // For a file that is to reach the disk once complete (Flush, or platform::FlushFile(s) after
  // Close): the system starts writing the bytes back while more arrive, so the flush finds
  // little left to wait for. Linux: sync_file_range(SYNC_FILE_RANGE_WRITE) of every 8 MiB as it
  // is written and of the rest at Close, which only queues the writes (as dpkg does; a file
  // under 8 MiB is left to its flush, which writes many side by side); Windows: nothing, its
  // lazy writer already starts on written pages within a second.
  void WriteBackEarly();
  // False when not every byte could be written.
  bool Write(const void* data, std::size_t size);
  bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
  // Waits until every byte written so far, and the file's size, are on the disk (fdatasync;
  // FlushFileBuffers): a power cut from then on leaves them. False when the system could not
  // write them.
  bool Flush();
  // False when a write or the close failed since Open.
  bool Close();

 private:
  std::unique_ptr<FileStreamPrivate> d_;
};

}  // namespace qor::platform
