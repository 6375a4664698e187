/*
 * Computes CRC-32 of buffers and files, and writes, reads and checks the checksum list kept with a
 * staged tree. WriteCRC32List walks the staging directory, takes each file's FileCRC32 and writes
 * one quoted "$crc|relative path" line per file after a two-line header. LoadCRC32File skips those
 * two lines and parses the rest back into entries. Check32DF looks a downloaded file's relative
 * path up in those entries, linearly or through a CRC32Index, and compares the listed checksum
 * with the file's, computed here or passed in.
 */
#include "common/crc32.h"

#include <zlib.h>
#ifdef QOR_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <array>
#include <memory>

#include "common/error.h"
#include "common/file_lists.h"
#include "common/ini.h"
#include "common/logging.h"
#include "common/safe_paths.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/file_stream.h"
#include "platform/files.h"
#include "platform/ui.h"

namespace qor {

namespace {

// Builds each of the 256 entries by shifting the byte value right eight times, xoring in the
// constant whenever a set low bit falls out; being constexpr, kTable is computed at compile time.
constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

// Blocks of 1 MiB keep memory bounded whatever the file's size.
constexpr std::size_t kBlockSize = 1u << 20;

constexpr const char* kListHeader = "; QORUpdate CRC32 checksum list";

// The same CRC as the table step (pre- and post-inverted register), only faster: zlib's, or
// libdeflate's where the build has it.
std::uint32_t FastCrc32(std::uint32_t crc, const void* data, std::size_t count) {
#ifdef QOR_HAVE_LIBDEFLATE
  return libdeflate_crc32(crc, data, count);
#else
  return static_cast<std::uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), count));
#endif
}

}  // namespace

// The register is inverted neither on entry nor on exit: the caller starts with 0xFFFFFFFF and
// inverts the result, as TableCRC32 does; each byte indexes the table with the register's low byte
// xored in.
void UpdateCRC32(std::uint32_t& reg, const void* data, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint32_t r = reg;
  for (std::size_t i = 0; i < count; ++i) r = kTable[(r ^ p[i]) & 0xFF] ^ (r >> 8);
  reg = r;
}

FileCrc FileCRC32(const std::string& path) {
  const auto size = platform::FileSize(path);
  platform::FileReader f;
  // A size that cannot be determined counts as unopenable too, so the buffer size below always has
  // a value.
  if (!size || !f.Open(path)) throw Error(ErrorKind::LocalFile, "Cannot open file \"" + path + "\".");
  FileCrc result;
  // The list's checksums therefore equal those of UpdateCRC32. A small file is read whole
  // in one call (one byte more than its size shows its end).
  const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, *size + 1));
  std::unique_ptr<unsigned char[]> buf(new unsigned char[block]);
  std::uint32_t crc = 0;
  // Example: a 100-byte file gets a 101-byte buffer; the first Read returns 100 < 101 and the loop
  // ends. A 3 MiB file reads three full blocks, then a 0-byte read ends it.
  for (;;) {
    const auto n = f.Read(buf.get(), block);
    if (!n) {
      // On a read failure the size is the one the file system reports, else the bytes counted so
      // far; result.crc stays 0 because it is set only after the loop.
      result.size = platform::FileSize(path).value_or(result.size);
      return result;  // a read failure after opening gives CRC 0
    }
    if (*n > 0) {
      crc = FastCrc32(crc, buf.get(), *n);
      result.size += *n;
    }
    if (*n < block) break;
  }
  result.crc = crc;
  return result;
}

// Lays each table entry out as four bytes, low byte first, and runs the 1024 bytes through
// UpdateCRC32 with inversion before and after, so a damaged entry changes the value
// CheckCRC32Table compares.
std::uint32_t TableCRC32() {
  unsigned char bytes[1024];
  for (std::size_t i = 0; i < 256; ++i)
    for (std::size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<unsigned char>(kTable[i] >> (8 * b));
  std::uint32_t reg = 0xFFFFFFFFu;
  UpdateCRC32(reg, bytes, sizeof bytes);
  return reg ^ 0xFFFFFFFFu;
}

bool CheckCRC32Table() {
  const std::uint32_t crc = TableCRC32();
  if (crc == 0x6FCF9E13u) return true;
  platform::MessageBox("CRC32 check",
                       "CRC32 Table CRC32 is " + Hex8(crc) + ", expecting $6FCF9E13",
                       platform::MsgIcon::Error);
  return false;
}

// progress is not called for skipped entries, and done counts positions in the whole list, so
// skipped entries leave gaps in the reported numbers.
void WriteCRC32List(const std::string& stagingDir,
                    const std::function<void(size_t done, size_t total)>& progress,
                    const std::function<bool(const std::string& entry)>& carried) {
  const std::string base = platform::IncludeTrailingDelim(stagingDir);
  const std::string listPath = base + kCrcListName;
  std::vector<std::string> list;
  std::uint64_t total = 0;
  if (!FillFileList(base, "*.*", list, false, total))
    throw Error(ErrorKind::LocalFile, "Cannot list the files of " + base + ".");
  std::string out = std::string(kListHeader) + "\r\n;\r\n";
  std::uint32_t crc = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& entry = list[i];
    // An older list in the staging directory is replaced, never listed.
    if (entry == listPath) continue;
    if (carried && !carried(entry)) continue;
    if (platform::FileExists(entry)) crc = FileCRC32(entry).crc;
    // Each line is "$", eight hex digits, a bar and the path relative to base, in quotes and ended
    // by CRLF; the two header lines before them are the ones LoadCRC32File skips.
    out += "\"$" + Hex8(crc) + "|" + platform::FilePath(RemovePathPrefix(entry, base)) + "\"\r\n";
    if (progress) progress(i + 1, list.size());
  }
  // Written once, after every entry is checksummed; an exception from FileCRC32 ends the walk
  // before anything is written.
  if (!platform::WriteFileAtomic(listPath, out))
    throw Error(ErrorKind::LocalFile, "Cannot create file \"" + listPath + "\".");
}

bool LoadCRC32File(const std::string& directory, std::vector<std::string>& list) {
  const std::string path = platform::IncludeTrailingDelim(directory) + kCrcListName;
  try {
    const auto bytes = platform::ReadWholeFile(path);
    if (!bytes) throw Error(ErrorKind::LocalFile, "Cannot open file \"" + path + "\".");
    std::vector<std::string> lines = SplitText(*bytes, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();  // final line break
    std::string joined;
    // Lines from index 2 on are the entries; they are joined with spaces into one text so
    // ParseDelimitedText sees the whole list and can report an unfinished final entry through
    // complete.
    for (size_t i = 2; i < lines.size(); ++i) {
      std::string line = lines[i];
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (i > 2) joined += ' ';
      joined += line;
    }
    bool complete = true;
    std::vector<std::string> entries = ParseDelimitedText(joined, ',', &complete);
    if (!complete) throw Error("Checksum list \"" + path + "\" is truncated.");
    if (entries.empty()) throw Error("Checksum list \"" + path + "\" holds no entries.");
    list = std::move(entries);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TFTPTransaction.LoadCRC32File - ") + e.what());
    return false;
  }
}

namespace {

// Linear walk with an exact, case-sensitive comparison; the first entry whose text after its first
// bar equals rel wins.
const std::string* FindListed(const std::vector<std::string>& list, const std::string& rel) {
  for (const auto& entry : list) {
    const size_t bar = entry.find('|');
    if (bar != std::string::npos && entry.compare(bar + 1, std::string::npos, rel) == 0) return &entry;
  }
  return nullptr;
}

// Keeps the low 32 bits of the parsed value, so a parsed -1 becomes 0xFFFFFFFF.
std::optional<std::uint32_t> ParseListedCrc(const std::string& field) {
  long long listed = 0;
  if (!ParseInteger(field, &listed)) return std::nullopt;
  return static_cast<std::uint32_t>(static_cast<unsigned long long>(listed) & 0xFFFFFFFFull);
}

// field: the entry's checksum field, nullptr when the file is not listed.
void CheckListed(const std::string& file, const std::string* field, const std::uint32_t* knownCrc) {
  if (!field) {
    LogError("Check32DF error this file " + file + " is excrescent in ftp.");
    throw Error(" Downloaded file is not valid file updated application. " + file);
  }
  // With knownCrc the file is not read; otherwise FileCRC32 reads it and throws if it cannot be
  // opened.
  const std::uint32_t crc = knownCrc ? *knownCrc : FileCRC32(file).crc;
  const auto listed = ParseListedCrc(*field);
  if (!listed) throw Error("'" + *field + "' is not a valid integer value");
  if (*listed != crc) {
    LogError("CRC ERROR - Check32DF error this file " + file + " is excrescent in ftp.");
    throw Error("Invalid CRC32 for file " + file);
  }
  WriteStatusLine("CRC check for file " + platform::ExtractFileName(file) + " is $" + Hex8(crc));
}

void CheckInList(const std::string& file, const std::string& baseDir,
                 const std::vector<std::string>& list, const std::uint32_t* knownCrc) {
  const std::string* entry = FindListed(list, platform::FilePath(RemovePathPrefix(file, baseDir)));
  // The checksum field is the entry's text before its first bar; a listed file reaches CheckListed
  // with that text, an unlisted one with nullptr.
  const std::string field = entry ? entry->substr(0, entry->find('|')) : std::string();
  CheckListed(file, entry ? &field : nullptr, knownCrc);
}

}  // namespace

void Check32DF(const std::string& file, const std::string& baseDir,
               const std::vector<std::string>& list) {
  CheckInList(file, baseDir, list, nullptr);
}

void Check32DF(const std::string& file, const std::string& baseDir,
               const std::vector<std::string>& list, std::uint32_t knownCrc) {
  CheckInList(file, baseDir, list, &knownCrc);
}

void Check32DF(const std::string& file, const std::string& baseDir, const CRC32Index& index,
               std::uint32_t knownCrc) {
  CheckListed(file, index.Field(platform::FilePath(RemovePathPrefix(file, baseDir))), &knownCrc);
}

// emplace ignores a later entry for a path already present, so the first one counts as in
// FindListed; entries without a bar are dropped.
CRC32Index::CRC32Index(const std::vector<std::string>& list) {
  fields_.reserve(list.size());
  for (const auto& entry : list) {
    const size_t bar = entry.find('|');
    if (bar != std::string::npos) fields_.emplace(entry.substr(bar + 1), entry.substr(0, bar));
  }
}

// The pointer refers into the map and stays valid while the index lives unchanged.
const std::string* CRC32Index::Field(const std::string& relPath) const {
  const auto it = fields_.find(relPath);
  return it == fields_.end() ? nullptr : &it->second;
}

std::optional<std::uint32_t> CRC32Index::Crc(const std::string& relPath) const {
  const std::string* field = Field(relPath);
  return field ? ParseListedCrc(*field) : std::nullopt;
}

// Start with 0 and feed each result back: Crc32Append(Crc32Append(0, a), b) equals the CRC of a
// followed by b.
std::uint32_t Crc32Append(std::uint32_t crc, const void* data, std::size_t count) {
  return FastCrc32(crc, data, count);
}

}  // namespace qor
