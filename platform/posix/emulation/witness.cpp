// Witness logs: what the emulated machine would have shown or done, one record per line.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iostream>

#include "platform/posix/emulation/emulation.h"
#include "platform/posix/emulation/machine_root_p.h"
#include "platform/witness.h"

namespace qor::platform::posix {
namespace {

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

}  // namespace

void WriteWitness(const std::string& file, const std::vector<std::string>& fields) {
  const std::string line = WitnessLine(LocalTimeText(), fields);
  const std::string path = RootDir("witness") + file;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::cerr << "WriteWitness - cannot open " << path << std::endl;
    return;
  }
  ::flock(fd, LOCK_EX);  // one whole record per write, also between processes
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace qor::platform::posix

namespace qor::platform {

void RecordWitness(const std::string& file, const std::vector<std::string>& fields) {
  posix::WriteWitness(file, fields);
}

}  // namespace qor::platform
