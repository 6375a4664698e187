// State files, descriptors and /proc readings shared by the Linux implementation.
#include "platform/posix/internal_p.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/system.h"

namespace qor::platform::posix {

// Forwards to the pointer-and-size overload; an empty string writes nothing and succeeds.
bool WriteAll(int fd, const std::string& bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  // write may store fewer bytes than asked, so the loop goes on from the offset reached until all
  // size bytes are out.
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      // Only an interruption is retried; any other error returns false with an unknown part
      // already written.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReplaceFile(const std::string& path, const std::string& bytes, unsigned mode) {
  // The bits are masked like open() would mask them: 0644 stays 0644 under umask 022 and becomes
  // 0600 under umask 077.
  return ReplaceFileWithMode(path, bytes, mode & ~CurrentUmask());
}

bool ReplaceRuntimeFile(const std::string& path, const std::string& bytes) {
  return ReplaceFileWithMode(path, bytes, 0644 & ~CurrentUmask(), false);
}

bool ReplaceFileWithMode(const std::string& path, const std::string& bytes, unsigned mode, bool durable) {
  // The temporary file sits beside the target, so the final rename stays in one directory and
  // swaps the file in one step.
  std::string tmp = path + ".~qor~XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  tmp.assign(name.data());
  // mkstemp creates the file with mode 0600, so fchmod sets the wanted permission bits before the
  // file becomes visible under path.
  bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode & 07777) == 0 && (!durable || ::fsync(fd) == 0);
  // close runs even after a failed write, and a failing close also fails the replacement.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  // On any failure the temporary file is removed and the file at path is left as it was.
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return false;
  *bytes = out.str();
  return true;
}

unsigned long long ProcessStartTime(int pid) {
  if (pid <= 0) return 0;
  std::string stat;
  if (!ReadFile("/proc/" + std::to_string(pid) + "/stat", &stat)) return 0;
  // The command name may hold blanks and parentheses: the fields start after the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  fields >> state;
  // The first field after ')' is the state; a zombie (Z) or dead (X, x) process counts as ended.
  if (state == "Z" || state == "X" || state == "x") return 0;
  std::string skip;
  for (int i = 0; i < 18; ++i) fields >> skip;  // fields 4..21
  unsigned long long start = 0;
  fields >> start;                              // field 22: starttime
  // A real start time of 0 is reported as 1, so that 0 keeps meaning only "ended or unreadable".
  return start == 0 ? 1 : start;
}

unsigned CurrentUmask() {
  std::string status;
  // Reading /proc avoids umask(), which can only read the mask by setting a new one.
  if (ReadFile("/proc/self/status", &status)) {
    for (const auto& line : SplitLines(status)) {
      // The value is octal: "Umask:\t0022" gives 022.
      if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::stoul(Trim(line.substr(6)), nullptr, 8));
    }
  }
  return 022;
}

std::string EscapeField(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      // '%' itself is escaped so decoding is unambiguous: "a\tb%" becomes "a%09b%25".
      case '%': out += "%25"; break;
      case '\t': out += "%09"; break;
      case '\n': out += "%0A"; break;
      case '\r': out += "%0D"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeField(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' needs two characters after it to be decoded; one nearer the end is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void WriteStdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The flush makes the text appear at once even when stdout is a pipe or file and so fully
  // buffered.
  std::fflush(stdout);
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  // An empty value counts as unset, so the fallback is returned.
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

}  // namespace qor::platform::posix
