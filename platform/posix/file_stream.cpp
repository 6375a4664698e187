// Streaming reads and appending writes on Linux: plain descriptors, a read buffer for lines.
#include "platform/file_stream.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/kill_point.h"
#include "platform/posix/internal_p.h"

namespace qor::platform {

struct FileStreamPrivate {
  int fd = -1;
  bool failed = false;   // a write failed since Open
  std::string buffer;    // reader: bytes read ahead of ReadLine
  bool atEnd = false;    // reader: the descriptor reported the end
  std::string path;      // writer: for the kill points
  std::uint64_t size = 0;  // reader: the size at the time of Open
  bool writeBack = false;          // writer: WriteBackEarly asked for
  std::uint64_t written = 0;       // writer: the offset after the last write
  std::uint64_t writeBackFrom = 0; // writer: where the next write-back starts

  ~FileStreamPrivate() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

std::unique_ptr<FileStreamPrivate> Closed() { return std::make_unique<FileStreamPrivate>(); }

// Reads into the buffer; false at the end or on an error.
bool Fill(FileStreamPrivate& d, bool* error) {
  char chunk[65536];
  while (true) {
    const ssize_t n = ::read(d.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *error = true;
    if (n <= 0) {
      d.atEnd = true;
      return false;
    }
    d.buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

}  // namespace

FileReader::FileReader() : d_(Closed()) {}
FileReader::FileReader(FileReader&& other) noexcept : d_(std::exchange(other.d_, Closed())) {}
FileReader& FileReader::operator=(FileReader&& other) noexcept {
  std::swap(d_, other.d_);
  return *this;
}
FileReader::~FileReader() = default;

bool FileReader::Open(const std::string& path) {
  Close();
  if (path.empty()) return false;
  // Opened first, then looked at: one lookup of the path, and the size is the opened file's.
  d_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  struct stat st {};
  if (d_->fd < 0 || ::fstat(d_->fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    Close();
    return false;
  }
  d_->size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

std::optional<std::uint64_t> FileReader::Size() const {
  if (d_->fd < 0) return std::nullopt;
  return d_->size;
}

bool FileReader::IsOpen() const { return d_->fd >= 0; }

std::optional<std::size_t> FileReader::Read(void* data, std::size_t size) {
  if (d_->fd < 0) return std::nullopt;
  std::size_t done = 0;
  if (!d_->buffer.empty()) {  // bytes a ReadLine read ahead come first
    done = std::min(size, d_->buffer.size());
    std::memcpy(data, d_->buffer.data(), done);
    d_->buffer.erase(0, done);
  }
  auto* out = static_cast<char*>(data);
  while (done < size && !d_->atEnd) {
    const ssize_t n = ::read(d_->fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) d_->atEnd = true;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool FileReader::ReadLine(std::string* line) {
  if (d_->fd < 0) return false;
  bool error = false;
  std::size_t lf;
  while ((lf = d_->buffer.find('\n')) == std::string::npos && !d_->atEnd && Fill(*d_, &error)) {
  }
  if (error) return false;
  if (lf == std::string::npos) {
    if (d_->buffer.empty()) return false;
    lf = d_->buffer.size();  // a last line without LF
  }
  *line = d_->buffer.substr(0, lf);
  d_->buffer.erase(0, std::min(lf + 1, d_->buffer.size()));
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

void FileReader::Close() { d_ = Closed(); }

FileWriter::FileWriter() : d_(Closed()) {}
FileWriter::FileWriter(FileWriter&& other) noexcept : d_(std::exchange(other.d_, Closed())) {}
FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  std::swap(d_, other.d_);
  return *this;
}
FileWriter::~FileWriter() = default;

bool FileWriter::Open(const std::string& path, Mode mode) {
  Close();
  if (path.empty()) return false;
  KillPoint("open-for-writing", path);
  d_->path = path;
  struct stat st {};
  if (mode != Mode::CreateNew && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
    errno = EACCES;  // read-only, as on Windows (also when running as root)
    return false;
  }
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
  if (mode == Mode::Append) flags |= O_APPEND;
  if (mode == Mode::Replace) flags |= O_TRUNC;
  if (mode == Mode::CreateNew) flags |= O_EXCL;
  d_->fd = ::open(path.c_str(), flags, 0666);
  return d_->fd >= 0;
}

bool FileWriter::IsOpen() const { return d_->fd >= 0; }

bool FileWriter::Reserve(std::uint64_t size) {
  if (d_->fd < 0) return false;
  if (size == 0) return true;
  // On its way to failing, fallocate takes every free block of the volume, from every other
  // program on it: a reservation the volume plainly cannot hold is refused before it starts.
  // A volume of 0 blocks in total tells nothing of its room (LazyFS and other FUSE file
  // systems without statfs): fallocate and the writes find out.
  struct statvfs vfs {};
  if (::fstatvfs(d_->fd, &vfs) == 0 && vfs.f_blocks > 0 &&
      size > static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize))
    return false;
  // KEEP_SIZE: the reserved blocks lie beyond the end until written, so a cut download
  // still shows how much arrived.
  int rc;
  do {
    rc = ::fallocate(d_->fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  const int error = errno;
  // A failed reservation may still hold blocks beyond the end: cutting at the end gives them back.
  struct stat st {};
  if (::fstat(d_->fd, &st) == 0) {
    while (::ftruncate(d_->fd, st.st_size) != 0 && errno == EINTR) {
    }
  }
  return error != ENOSPC;
}

namespace {

// Every this many bytes written, their write-back is started.
constexpr std::uint64_t kWriteBackStep = 8u << 20;

// Queues the write-back of what was written since the last call; waits for nothing (the
// request queue may still make it wait when the disk is far behind, which paces the writer).
void StartWriteBack(FileStreamPrivate& d) {
  if (!d.writeBack || d.written <= d.writeBackFrom) return;
  ::sync_file_range(d.fd, static_cast<off_t>(d.writeBackFrom), static_cast<off_t>(d.written - d.writeBackFrom),
                    SYNC_FILE_RANGE_WRITE);
  d.writeBackFrom = d.written;
}

}  // namespace

void FileWriter::WriteBackEarly() {
  if (d_->fd < 0 || FlushesSkipped()) return;
  const off_t at = ::lseek(d_->fd, 0, SEEK_CUR);
  d_->writeBack = true;
  d_->written = d_->writeBackFrom = at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

bool FileWriter::Write(const void* data, std::size_t size) {
  if (d_->fd < 0) return false;
  KillPoint("write", d_->path);
  if (!posix::WriteAll(d_->fd, data, size)) d_->failed = true;
  d_->written += size;
  if (d_->written - d_->writeBackFrom >= kWriteBackStep) StartWriteBack(*d_);
  return !d_->failed;
}

bool FileWriter::Flush() {
  if (d_->fd < 0) return false;
  if (FlushesSkipped()) return !d_->failed;
  int rc;
  do {
    rc = ::fdatasync(d_->fd);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) d_->failed = true;
  d_->writeBackFrom = d_->written;
  return !d_->failed;
}

bool FileWriter::Close() {
  if (d_->fd < 0) return false;
  bool ok = !d_->failed;
  // The rest of a large file. A small one is left to its flush: queued one by one as they
  // close, thousands of small files would cost the writer more than the flushes side by side.
  if (d_->written >= kWriteBackStep) StartWriteBack(*d_);
  if (::close(d_->fd) != 0) ok = false;
  d_->fd = -1;
  d_ = Closed();
  return ok;
}

}  // namespace qor::platform
