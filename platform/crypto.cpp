// The part of platform/crypto.h that is the same on every system: a file's SHA-256 through
// the backend's Sha256.
#include "platform/crypto.h"

#include <algorithm>

#include "platform/file_stream.h"

namespace qor::platform {

std::optional<Sha256Digest> FileSha256(const std::string& path, std::uint64_t* size) {
  FileReader file;
  if (!file.Open(path)) return std::nullopt;
  // Blocks of 1 MiB keep memory bounded; a small file is read whole in one call.
  constexpr std::uint64_t kBlock = 1u << 20;
  const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, file.Size().value_or(0) + 1));
  std::unique_ptr<unsigned char[]> buf(new unsigned char[block]);
  Sha256 sha;
  std::uint64_t total = 0;
  for (;;) {
    const auto n = file.Read(buf.get(), block);
    if (!n) return std::nullopt;
    sha.Update(buf.get(), *n);
    total += *n;
    if (*n < block) break;
  }
  if (size) *size = total;
  return sha.Final();
}

}  // namespace qor::platform
