/*
 * Loads and checks the urgent sender's addresses. Every loader ends in Fill, which caps the count
 * and pushes each address and its validity together, keeping addresses and valid aligned by index.
 * LoadAnyIpList tries the digest format first and falls back to the plain list only when the file
 * was readable but not a digest. LoadIpListFromServer builds a digest file over FTP in a temp
 * directory, then loads it through LoadDigestIpList.
 */
#include "console/core/ip_list.h"

#include "common/computer_record.h"
#include "common/logging.h"
#include "common/text.h"
#include "console/core/computer_list.h"
#include "console/core/console_config.h"
#include "console/core/ftp_connect.h"
#include "platform/files.h"

namespace qor::console {

std::optional<std::string> CanonicalIPAddress(const std::string& text) {
  const std::string t = Trim(text);
  const auto groups = SplitText(t, '.');
  // Needs exactly four groups, so "1.2.3" and "1.2.3.4.5" fail, and a trailing dot leaves an empty
  // group that fails below.
  if (groups.size() != 4) return std::nullopt;
  std::string out;
  for (const auto& g : groups) {
    // A group has at most three digits, so "0001" fails although its value is 1. Leading zeros
    // within three digits are dropped: "010" gives 10.
    if (g.empty() || g.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : g) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return std::nullopt;
    out += (out.empty() ? "" : ".") + std::to_string(value);
  }
  return out;
}

bool IsValidIPAddress(const std::string& text) { return CanonicalIPAddress(text).has_value(); }

bool IpList::HasBadAddresses() const {
  for (bool v : valid)
    if (!v) return true;
  return false;
}

std::size_t IpList::RemoveBadAddresses() {
  std::size_t removed = 0;
  // Walks backwards so that erasing index i does not shift the indexes still to visit. valid is
  // erased at the same index to keep both vectors aligned.
  for (std::size_t i = addresses.size(); i-- > 0;) {
    if (valid[i]) continue;
    addresses.erase(addresses.begin() + static_cast<std::ptrdiff_t>(i));
    valid.erase(valid.begin() + static_cast<std::ptrdiff_t>(i));
    ++removed;
  }
  return removed;
}

std::optional<std::string> IpList::ComputerName(const std::string& address) const {
  for (const auto& e : digest)
    if (e.ip == address) return e.name;
  return std::nullopt;
}

namespace {

constexpr const char* kLoadFailed = "Failed load IP file.";

Result<IpList> Fill(std::vector<std::string> addresses, bool names, std::vector<ComputerItem> digest) {
  // More than kMaxIpListSize addresses fails the whole load; exactly that many is accepted.
  if (addresses.size() > kMaxIpListSize)
    return Error(ErrorKind::Other, "The IP list holds more than " + std::to_string(kMaxIpListSize) + " addresses.");
  IpList l;
  for (auto& a : addresses) {
    // Invalid addresses are kept and only flagged, so the caller can show or remove them.
    l.valid.push_back(IsValidIPAddress(a));
    l.addresses.push_back(std::move(a));
  }
  l.namesAvailable = names;
  l.digest = std::move(digest);
  return l;
}

}  // namespace

Result<IpList> LoadDigestIpList(const std::string& path) {
  const auto text = platform::ReadWholeFile(path);
  if (!text) return Error(ErrorKind::LocalFile, kLoadFailed);
  // Every entry of a digest is quoted and has its five fields.
  std::vector<std::string> entries;
  // ReadComputerList must accept the file, and unless the text is blank it must start with a
  // double quote; a blank file counts as an empty digest.
  bool digest = ReadComputerList(path, &entries) && (Trim(*text).empty() || Trim(*text)[0] == '"');
  for (const auto& e : entries) digest = digest && SplitText(e, '|').size() >= 5;
  // This error is ErrorKind::Other, which is what lets LoadAnyIpList fall back to the plain
  // reader.
  if (!digest) return Error(ErrorKind::Other, "Unknown file format.");
  std::vector<ComputerItem> items = ComputerItemsOf(entries);
  std::vector<std::string> addresses;
  for (const auto& item : items) addresses.push_back(item.ip);
  return Fill(std::move(addresses), true, std::move(items));
}

Result<IpList> LoadPlainIpList(const std::string& path) {
  const auto text = platform::ReadWholeFile(path);
  if (!text) return Error(ErrorKind::LocalFile, kLoadFailed);
  std::vector<std::string> addresses;
  for (auto line : SplitText(*text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines not starting with a digit are skipped, including ones starting with a blank. The rest
    // are trimmed but not validated here.
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    addresses.push_back(Trim(line));
  }
  return Fill(std::move(addresses), false, {});
}

Result<IpList> LoadAnyIpList(const std::string& path) {
  Result<IpList> digest = LoadDigestIpList(path);
  // A LocalFile error means the file could not be read, so it is returned as is. Any other error,
  // a list that is too long included, makes it try the plain format.
  if (digest.ok() || digest.error().kind() == ErrorKind::LocalFile) return digest;
  return LoadPlainIpList(path);
}

Result<IpList> LoadIpListFromServer(TConsole& console, const ComputerListProgress& progress) {
  const std::string failed = "Error retrieving ip list file from ftp, please use manual chooise.\r";
  // Files go to TempDir plus the trimmed current application name, a directory created below when
  // missing.
  const std::string dir = console.TempDir() + Trim(console.CurrentApplication()) + platform::PathDelim();
  FtpSession ftp;
  AttachDebugTrace(ftp, console);
  std::string digest;
  try {
    if (!platform::DirectoryExists(dir) && !platform::ForceDirectories(dir))
      throw Error(ErrorKind::LocalFile, "Cannot create directory " + dir);
    const FtpOptions options = console.ServerOptions();
    ftp.Connect(options);
    Result<std::string> built = BuildComputerList(ftp, dir, progress, &options);
    // Disconnect comes before the build result is checked, so a failed build still closes the
    // session.
    ftp.Disconnect();
    if (!built) return built.error().Prefixed(failed);
    digest = *built;
  } catch (const std::exception& e) {
    LogError(std::string("LoadIpListFromServer - ") + e.what());
    return ErrorOf(e).Prefixed(failed);
  }
  if (digest.empty()) {
    // No records, or cancelled: nothing to load.
    IpList none;
    // namesAvailable is set although the list is empty, marking it as a digest result.
    none.namesAvailable = true;
    return none;
  }
  // digest holds the path of the built file, which is loaded like any digest file.
  Result<IpList> loaded = LoadDigestIpList(digest);
  if (!loaded) return loaded.error().Prefixed(failed);
  return loaded;
}

bool SavePlainIpList(const std::string& path, const std::vector<std::string>& addresses) {
  std::string text;
  // Each address ends in CRLF, the last included; an empty list writes an empty file.
  for (const auto& a : addresses) text += a + "\r\n";
  return platform::WriteFileAtomic(path, text);
}

}  // namespace qor::console
