// Signed versions on the workstation: the manifest checked with this installation's key
// before anything is installed, and every file fetched checked against it.
#include "client/signed_version.h"

#include <exception>
#include <memory>
#include <vector>

#include "client/update.h"
#include "common/listing_line.h"
#include "common/logging.h"
#include "common/status.h"
#include "common/text.h"
#include "common/version_file.h"
#include "platform/files.h"

namespace qor::client {
namespace {

// A manifest lists every file of a version: even a very large application stays far below.
constexpr std::uint64_t kManifestLimit = 64u << 20;
// A DER ECDSA P-256 signature has at most 72 bytes.
constexpr std::uint64_t kSignatureLimit = 4096;

// A non-empty detail goes in parentheses after "not installed", e.g. "Version 1.2.0 is signed, but
// its manifest cannot be read: not installed (<parser error>)", so the leading words stay the same
// for every refusal.
VersionRefused VersionRefusal(const std::string& version, const std::string& reason,
                              const std::string& detail = {}) {
  return VersionRefused("Version " + version + " " + reason + ": not installed" +
                        (detail.empty() ? "" : " (" + detail + ")"));
}

// "1.2.0" as the version file's numbers; empty for anything else.
std::optional<VersionNumber> VersionOfText(const std::string& text) {
  const std::vector<std::string> parts = SplitText(text, '.');
  if (parts.size() != 3) return std::nullopt;
  int numbers[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    // Four digits at most keeps std::stoi within int range, so it cannot throw out_of_range; the
    // digit loop rejects signs and spaces that stoi would otherwise accept, so "1.-2.0" or "1.
    // 2.0" give nothing.
    if (parts[i].empty() || parts[i].size() > 4) return std::nullopt;
    for (char c : parts[i])
      if (c < '0' || c > '9') return std::nullopt;
    numbers[i] = std::stoi(parts[i]);
  }
  VersionNumber v;
  v.major = numbers[0], v.minor = numbers[1], v.sub = numbers[2];
  return v;
}

}  // namespace

// Directory lines are skipped and names compared in any letter case; the first match wins. *size
// must not be null: it gets the listed size on a match and is left untouched when nothing matches.
std::optional<std::string> ListedName(const std::vector<std::string>& listing, const std::string& name,
                                      std::optional<std::uint64_t>* size) {
  for (const std::string& line : listing)
    if (!IsDirectoryLine(line) && SameText(FileNameOfLine(line), name)) {
      *size = FileSizeOfLine(line);
      return FileNameOfLine(line);
    }
  return std::nullopt;
}

void NoteUnverifiedVersion(const std::string& exeDir, const std::string& version) {
  LogNote("TUpdate.PerformUpdate - Version " + version +
          " was installed unverified: this installation holds no key. Put the administrator's public key as " +
          exeDir + kPublicKeyName + " (a signed version that carries it brings it too).");
}

// emplace keeps the first index for a key already present, so a repeated path, or two paths
// differing only in case in folded_, resolve to the earliest entry. Indices rather than pointers
// stay valid when the object is moved.
TSignedVersion::TSignedVersion(Manifest manifest, std::string versionDir)
    : manifest_(std::move(manifest)), versionDir_(std::move(versionDir)) {
  for (std::size_t i = 0; i < manifest_.files.size(); ++i) {
    exact_.emplace(manifest_.files[i].path, i);
    folded_.emplace(LowerCase(manifest_.files[i].path), i);  // the first of a path counts
  }
}

// Exact lookup first, so two entries differing only in case each find themselves; the lower-cased
// index is tried only on a miss. The pointer is into manifest_.files and lives as long as this
// object.
const ManifestEntry* TSignedVersion::Find(const std::string& relPath) const {
  if (const auto exact = exact_.find(relPath); exact != exact_.end()) return &manifest_.files[exact->second];
  const auto folded = folded_.find(LowerCase(relPath));
  return folded == folded_.end() ? nullptr : &manifest_.files[folded->second];
}

VersionRefused TSignedVersion::Refusal(const std::string& reason) const {
  return VersionRefusal(manifest_.version, reason);
}

bool TSignedVersion::IsManifestFile(const std::string& name) {
  return SameText(name, kManifestName) || SameText(name, kManifestSignatureName);
}

// serverDir "/1.2.0/update/sub/" under versionDir "/1.2.0/update/" with name "a.dll" looks up
// "\sub\a.dll". Both failures throw, so a returned entry can go straight to Check.
const ManifestEntry& TSignedVersion::Expect(const std::string& serverDir, const std::string& name) const {
  const std::string rel = VersionRelPath(versionDir_, serverDir, name);
  if (rel.empty()) throw Refusal("is not the signed one: " + serverDir + name + " lies outside its directory");
  const ManifestEntry* entry = Find(rel);
  if (!entry) throw Refusal("is not the signed one: " + rel + " is not in its signed manifest (" + kManifestName + ")");
  return *entry;
}

void TSignedVersion::Check(const ManifestEntry& entry, std::uint64_t bytes,
                           const platform::Sha256Digest& digest) const {
  if (bytes != entry.size)
    throw Refusal("is not the signed one: " + entry.path + " has " + std::to_string(bytes) +
                  " bytes, its signed manifest " + std::to_string(entry.size));
  if (digest != entry.sha256)
    throw Refusal("is not the signed one: " + entry.path +
                  " is not the file its signed manifest names (another SHA-256: changed on the server or on its way)");
}

// The prefix test is a plain byte comparison, so the letter case of serverDir must match. Traced:
// "/1.2.0/update/sub/" minus "/1.2.0/update/" leaves "sub/", and with name "a.dll" that becomes
// "\sub\a.dll"; serverDir equal to versionDir gives "\a.dll".
std::string VersionRelPath(const std::string& versionDir, const std::string& serverDir, const std::string& name) {
  if (serverDir.size() < versionDir.size() || serverDir.compare(0, versionDir.size(), versionDir) != 0) return {};
  std::string rel = "\\" + serverDir.substr(versionDir.size()) + name;
  for (char& c : rel)
    if (c == '/') c = '\\';
  return rel;
}

// Without a version, entry_ and sha_ stay empty and Add does nothing. Otherwise Expect can throw
// here, before any byte is fetched. The entry's size decides whether the hash gets its own thread.
TArrivalCheck::TArrivalCheck(const TSignedVersion* version, const std::string& serverDir, const std::string& name)
    : version_(version) {
  if (!version_) return;
  entry_ = &version_->Expect(serverDir, name);
  sha_.emplace(entry_->size);
}

// Final is called before Check so that a threaded hash has finished and its thread has been joined
// before the digest is compared.
platform::Sha256Digest TArrivalCheck::Finish(std::uint64_t bytes) {
  if (!version_) return {};
  const platform::Sha256Digest digest = sha_->Final();
  version_->Check(*entry_, bytes, digest);
  return digest;
}

void FetchChecked(FtpSession& ftp, const TSignedVersion* version, const std::string& name, const std::string& local,
                  std::optional<std::uint64_t> size) {
  TArrivalCheck check(version, ftp.CurrentDir(), name);
  std::uint64_t bytes = 0;
  if (check.Active())
    ftp.onData = [&](const char* data, std::size_t n) {
      bytes += n;
      check.Add(data, n);
    };
  try {
    ftp.Get(name, local, size);
    ftp.onData = nullptr;
    check.Finish(bytes);
  } catch (...) {
    ftp.onData = nullptr;
    platform::DeleteFile(local);
    throw;
  }
}

bool TUpdate::CheckSignedVersion() {
  // Reset first so a failed check leaves signed_ null. With no key file nothing is verified and
  // the result is still true. Any exception is logged and turns into false.
  signed_.reset();
  const std::string keyFile = run_.exeDir + kPublicKeyName;
  if (!platform::FileExists(keyFile)) return true;
  try {
    signed_ = std::make_unique<TSignedVersion>(FetchSignedManifest(keyFile));
    WriteStatusLine("Version " + serverVersion_ + " is signed by this installation's key", true, false);
    return true;
  } catch (const std::exception& e) {
    LogError(std::string("TUpdate.CheckSignedVersion - ") + e.what());
    return false;
  }
}

// The signature is verified over the exact downloaded text before ParseManifest runs, so the
// parser only sees text the key has signed.
TSignedVersion TUpdate::FetchSignedManifest(const std::string& keyFile) {
  const std::string& version = serverVersion_;
  const std::optional<std::string> key = platform::ReadWholeFile(keyFile);
  if (!key) throw VersionRefusal(version, "cannot be checked: this installation's key " + keyFile + " cannot be read");
  // From "/" latestDir_ resolves the same whatever the session's directory was; versionDir is the
  // server's own name for it, the prefix every Expect compares against.
  ftp_->ChangeDir("/");
  ftp_->ChangeDir(latestDir_);
  const std::string versionDir = ftp_->CurrentDir();

  std::optional<std::uint64_t> manifestSize, signatureSize;
  const auto manifestName = ListedName(latestListing_, kManifestName, &manifestSize);
  const auto signatureName = ListedName(latestListing_, kManifestSignatureName, &signatureSize);
  if (!manifestName || !signatureName)
    throw VersionRefusal(version, std::string("is not signed (") + versionDir + " holds no " +
                                      (manifestName ? kManifestSignatureName : kManifestName) +
                                      ") and this installation takes only versions signed by its key (" +
                                      kPublicKeyName + ")");
  // A size the listing does not give counts as 0 and passes; only stated sizes are capped.
  if (manifestSize.value_or(0) > kManifestLimit || signatureSize.value_or(0) > kSignatureLimit)
    throw VersionRefusal(version, "is not signed properly: its manifest or signature is far too large");
  const std::string manifestFile = run_.tempDir + kManifestName;
  const std::string signatureFile = run_.tempDir + kManifestSignatureName;
  platform::DeleteFile(manifestFile);
  platform::DeleteFile(signatureFile);
  ftp_->Get(*manifestName, manifestFile, manifestSize);
  ftp_->Get(*signatureName, signatureFile, signatureSize);
  const std::optional<std::string> text = platform::ReadWholeFile(manifestFile);
  const std::optional<std::string> signature = platform::ReadWholeFile(signatureFile);
  if (!text || !signature)
    throw Error(ErrorKind::LocalFile, "Cannot read " + manifestFile + " or " + signatureFile);

  std::string why;
  if (!platform::VerifySignature(*key, *text, *signature, &why))
    throw VersionRefusal(version, std::string("is not signed by this installation's key (") + kPublicKeyName + ")",
                         why);
  Result<Manifest> parsed = ParseManifest(*text);
  if (!parsed) throw VersionRefusal(version, "is signed, but its manifest cannot be read", parsed.error().text());
  TSignedVersion checked(std::move(parsed.value()), versionDir);

  const std::string& signedNumber = checked.Content().version;
  const std::optional<VersionNumber> manifestVersion = VersionOfText(signedNumber);
  const VersionNumber installed = ReadVersionNumber(run_.exeDir + kVersionFileName);
  // The signed number must parse, must not be older than the installed one, and must read as the
  // server's version string: a manifest of "1.3.0" in a directory announced as "1.2.0" is refused
  // too.
  if (!manifestVersion)
    throw VersionRefusal(version, "is refused: its signed manifest names no version number (" + signedNumber + ")");
  if (*manifestVersion < installed)
    throw VersionRefusal(version, "is refused: its signed manifest is of version " + signedNumber +
                                      ", older than the installed " + installed.Text() + " (an old version put back)");
  if (manifestVersion->Text() != version)
    throw VersionRefusal(version, "is refused: its signed manifest is of version " + signedNumber);

  // The version file this run read its number (and the client's generation) from.
  const ManifestEntry& entry = checked.Expect(versionDir, serverVersionFile_);
  // The version file already fetched into tempDir is hashed from disk against its manifest entry,
  // so the number this run acted on is itself covered by the signature.
  std::uint64_t size = 0;
  const auto digest = platform::FileSha256(run_.tempDir + kVersionFileName, &size);
  if (!digest) throw Error(ErrorKind::LocalFile, "Cannot read " + run_.tempDir + kVersionFileName);
  checked.Check(entry, size, *digest);
  return checked;
}

}  // namespace qor::client
