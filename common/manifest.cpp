/*
 * Writes, reads and builds the version manifest. FormatManifest emits the header, the Version=
 * line and one "sha256|size|path" line per entry. ParseManifest checks the first two lines, runs
 * ParseEntry on the rest and refuses a path seen twice. The helpers throw Error, which
 * ParseManifest turns into its Result. BuildManifest lists a directory tree and hashes each file
 * it keeps, throwing Error on failure.
 */
#include "common/manifest.h"

#include <charconv>
#include <unordered_set>

#include "common/file_lists.h"
#include "common/safe_paths.h"
#include "common/text.h"
#include "platform/files.h"

namespace qor {

namespace {

constexpr const char* kHeader = "QORsha256 1";
constexpr const char* kVersionKey = "Version=";

Error LineError(std::size_t number, const std::string& what) {
  return Error(std::string(kManifestName) + " line " + std::to_string(number) + ": " + what);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only digits pass, so signs and spaces are refused; from_chars then fails for values above
// 2^64-1, such as a 21-digit size.
bool ParseSize(const std::string& text, std::uint64_t* size) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *size);
  return ec == std::errc() && end == text.data() + text.size();
}

// "1.2.0": three numbers, as the version file gives them.
bool IsVersionText(const std::string& text) {
  const auto parts = SplitText(text, '.');
  if (parts.size() != 3) return false;
  std::uint64_t n = 0;
  for (const auto& part : parts)
    if (part.size() > 9 || !ParseSize(part, &n)) return false;
  return true;
}

// Lines without their CR LF (or LF); a final line break ends the last line, it does not
// start an empty one.
std::vector<std::string> ManifestLines(const std::string& text) {
  std::vector<std::string> lines = SplitText(text, '\n');
  // Text ending in a line break leaves one empty last piece. Only that piece is dropped, so a
  // blank line elsewhere still reaches ParseEntry and fails there.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (auto& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  return lines;
}

ManifestEntry ParseEntry(const std::string& line, std::size_t number) {
  const std::size_t bar1 = line.find('|');
  // bar2 is searched for only after bar1, so a line with no bar fails too. The path is everything
  // after the second bar and may hold '|', e.g. "\a|b.txt".
  const std::size_t bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
  if (bar2 == std::string::npos) throw LineError(number, "not \"sha256|size|path\"");
  ManifestEntry entry;
  if (!ParseSha256Hex(line.substr(0, bar1), &entry.sha256))
    throw LineError(number, "bad SHA-256 \"" + line.substr(0, bar1) + "\" (64 hex digits)");
  const std::string size = line.substr(bar1 + 1, bar2 - bar1 - 1);
  if (!ParseSize(size, &entry.size)) throw LineError(number, "bad size \"" + size + "\"");
  entry.path = line.substr(bar2 + 1);
  if (entry.path.empty()) throw LineError(number, "empty path");
  // The list files' form: one leading backslash, then a path that stays inside the version.
  if (entry.path[0] != '\\' || entry.path.find('/') != std::string::npos || !IsSafeRelativePath(entry.path) ||
      entry.path.back() == '\\')
    throw LineError(number, "unsafe path \"" + entry.path + "\"");
  // The path is read as unsigned, so bytes of 0x80 and above, as in UTF-8 names, are kept; only
  // bytes below 0x20 are refused.
  for (unsigned char c : entry.path)
    if (c < 0x20) throw LineError(number, "control character in path \"" + entry.path + "\"");
  return entry;
}

}  // namespace

// Two linear passes, so an exact match wins over a case-insensitive one when two entries differ
// only in case.
const ManifestEntry* Manifest::Find(const std::string& relPath) const {
  for (const auto& entry : files)
    if (entry.path == relPath) return &entry;
  for (const auto& entry : files)
    if (SameText(entry.path, relPath)) return &entry;
  return nullptr;
}

std::string Sha256Hex(const platform::Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

bool ParseSha256Hex(const std::string& text, platform::Sha256Digest* digest) {
  if (text.size() != digest->size() * 2) return false;
  // The digits are decoded into a local copy, so *digest stays unchanged when a later digit is
  // bad.
  platform::Sha256Digest value{};
  for (std::size_t i = 0; i < value.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    value[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  *digest = value;
  return true;
}

std::string FormatManifest(const Manifest& manifest) {
  // Entries are not checked here. These bytes are what gets signed, so any change in layout
  // changes the signature.
  std::string text = std::string(kHeader) + "\r\n" + kVersionKey + manifest.version + "\r\n";
  for (const auto& entry : manifest.files)
    text += Sha256Hex(entry.sha256) + "|" + std::to_string(entry.size) + "|" + entry.path + "\r\n";
  return text;
}

Result<Manifest> ParseManifest(const std::string& text) {
  try {
    const std::vector<std::string> lines = ManifestLines(text);
    if (lines.empty() || lines[0] != kHeader)
      throw LineError(1, "unknown header \"" + (lines.empty() ? std::string() : lines[0]) + "\" (expected \"" +
                             kHeader + "\")");
    Manifest manifest;
    if (lines.size() < 2 || !StartsWith(lines[1], kVersionKey)) throw LineError(2, "missing \"Version=\"");
    manifest.version = lines[1].substr(std::string(kVersionKey).size());
    if (!IsVersionText(manifest.version)) throw LineError(2, "bad version \"" + manifest.version + "\"");
    // Duplicates are found by exact text, so paths that differ only in letter case both pass.
    std::unordered_set<std::string> seen;
    for (std::size_t i = 2; i < lines.size(); ++i) {
      ManifestEntry entry = ParseEntry(lines[i], i + 1);
      if (!seen.insert(entry.path).second) throw LineError(i + 1, "\"" + entry.path + "\" listed twice");
      manifest.files.push_back(std::move(entry));
    }
    return manifest;
  } catch (const Error& e) {
    return e;
  }
}

Manifest BuildManifest(const std::string& dir, const std::string& version,
                       const std::function<bool(const std::string& entry)>& carried,
                       const std::function<void(std::size_t done, std::size_t total)>& progress) {
  const std::string base = platform::IncludeTrailingDelim(dir);
  std::vector<std::string> list;
  std::uint64_t total = 0;
  if (!FillFileList(base, "*.*", list, false, total))
    throw Error(ErrorKind::LocalFile, "Cannot list the files of " + base + ".");
  // These are compared by full path, so only the manifest and signature directly in dir are left
  // out; the same names in a subdirectory are listed.
  const std::string manifestPath = base + kManifestName;
  const std::string signaturePath = base + kManifestSignatureName;
  Manifest manifest;
  manifest.version = version;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string& entry = list[i];
    // FileExists drops the directories that FillFileList also lists. carried is asked only about
    // files, and only when it is set.
    const bool listed = entry != manifestPath && entry != signaturePath && platform::FileExists(entry) &&
                        (!carried || carried(entry));
    if (listed) {
      ManifestEntry file;
      // RemovePathPrefix keeps base's last separator, so with base "C:\v\" the entry
      // "C:\v\sub\a.txt" becomes "\sub\a.txt".
      file.path = platform::FilePath(RemovePathPrefix(entry, base));
      // A line break in a name would end the manifest's line: no workstation could read it.
      if (file.path.find_first_of("\r\n") != std::string::npos)
        throw Error(ErrorKind::LocalFile, "The file name \"" + entry + "\" holds a line break: rename the file.");
      // FileSha256 also fills file.size, so each file is read only once.
      const auto sha = platform::FileSha256(entry, &file.size);
      if (!sha) throw Error(ErrorKind::LocalFile, "Cannot read file \"" + entry + "\".");
      file.sha256 = *sha;
      manifest.files.push_back(std::move(file));
    }
    // This is called for every listed item, skipped ones included, so done reaches total at the
    // end.
    if (progress) progress(i + 1, list.size());
  }
  return manifest;
}

}  // namespace qor
