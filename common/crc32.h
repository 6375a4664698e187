// CRC-32 (ISO-HDLC, the one of zlib and PKZIP) and the checksum list QORcrc32.log.
// Failure: FileCRC32 and Check32DF throw Error for the calling operation to log;
// LoadCRC32File logs "<operation> - <message>" and returns false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qor {

inline constexpr const char* kCrcListName = "QORcrc32.log";

// Runs the table step for each byte over the register.
void UpdateCRC32(std::uint32_t& reg, const void* data, std::size_t count);

struct FileCrc {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};
// Running CRC-32 in zlib's convention: start with 0, feed the bytes piece by piece; the result
// is the finished CRC of all bytes so far (the value FileCRC32 gives for them).
std::uint32_t Crc32Append(std::uint32_t crc, const void* data, std::size_t count);

// CRC and size of a file, read in blocks. Throws Error when the file cannot be
// opened; a read failure after opening gives CRC 0.
FileCrc FileCRC32(const std::string& path);

// CRC of the table itself; 0x6FCF9E13 when the table is sound.
std::uint32_t TableCRC32();
// Console start-up self-test: shows "CRC32 check" box when the table is damaged.
bool CheckCRC32Table();

// Writes stagingDir + QORcrc32.log for the tree below stagingDir (native path with trailing
// separator). Throws on failure; progress(done, total) after each entry when given. With
// carried, only the entries (absolute paths) it accepts are listed.
void WriteCRC32List(const std::string& stagingDir,
                    const std::function<void(size_t done, size_t total)>& progress = {},
                    const std::function<bool(const std::string& entry)>& carried = {});

// Reads directory + QORcrc32.log into list (entries without quotes). Logs
// "TFTPTransaction.LoadCRC32File - " on error.
bool LoadCRC32File(const std::string& directory, std::vector<std::string>& list);

// The list's entries by relative path ("\\sub\\app.exe"), so a lookup does not walk the list.
// The first entry of a path counts, as in a walk.
class CRC32Index {
 public:
  CRC32Index() = default;
  explicit CRC32Index(const std::vector<std::string>& list);
  // The entry's checksum field ("$CBF43926") or nullptr when the path is not listed.
  const std::string* Field(const std::string& relPath) const;
  // The entry's checksum; empty when the path is not listed or its field is not a number.
  std::optional<std::uint32_t> Crc(const std::string& relPath) const;
  bool Listed(const std::string& relPath) const { return Field(relPath) != nullptr; }
  std::size_t Size() const { return fields_.size(); }

 private:
  std::unordered_map<std::string, std::string> fields_;
};

// Checks a downloaded file against the list; throws Error with the system's
// texts when the file is not listed or its CRC differs; writes a status line when it passes.
void Check32DF(const std::string& file, const std::string& baseDir,
               const std::vector<std::string>& list);
// The same check with the CRC of the file's bytes already known (computed while they were
// received), so the file is not read a second time.
void Check32DF(const std::string& file, const std::string& baseDir,
               const std::vector<std::string>& list, std::uint32_t knownCrc);
void Check32DF(const std::string& file, const std::string& baseDir, const CRC32Index& index,
               std::uint32_t knownCrc);

}  // namespace qor
