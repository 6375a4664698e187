/*
 * Resolves and loads the shortcut's private signing key, checks public key files an administrator
 * supplies, and writes the public key and the signed manifest into a directory. SignUploadDir
 * builds the manifest with the same exclude patterns as the upload, signs its exact text, and
 * writes log then signature. Any failure leaves no manifest or signature in the directory. Errors
 * are returned as Result or Status, never thrown.
 */
#include "console/core/version_signing.h"

#include <exception>

#include "common/manifest.h"
#include "common/text.h"
#include "common/version_file.h"
#include "console/core/upload_filter.h"
#include "platform/crypto.h"
#include "platform/files.h"

namespace qor::console {

namespace {

constexpr const char* kPemBegin = "-----BEGIN PUBLIC KEY-----";
constexpr const char* kPemEnd = "-----END PUBLIC KEY-----";

bool Inside(const std::string& path, const std::string& dir) {
  const std::string d = platform::CanonicalPath(dir);
  const std::string p = platform::CanonicalPath(path);
  if (d.empty() || p.empty()) return false;
  return StartsWith(p, platform::IncludeTrailingDelim(d));
}

}  // namespace

// Surrounding blanks are trimmed first, and a blank value means signing is off. A relative value
// such as "keys\qor.pem" is appended directly to ProgramDir(), giving ProgramDir() +
// "keys\qor.pem".
std::string SigningKeyPath(const TConsole& console) {
  const std::string value = Trim(console.Cfg().SigningKeyFile);
  if (value.empty()) return {};
  return platform::IsAbsolutePath(value) ? value : console.ProgramDir() + value;
}

bool SigningKeySet(const TConsole& console) { return !SigningKeyPath(console).empty(); }

Result<SigningKey> LoadSigningKey(const TConsole& console) {
  SigningKey key;
  key.path = SigningKeyPath(console);
  if (key.path.empty())
    return Error(ErrorKind::Configuration, "No signing key: set SigningKeyFile (a key made with UpdateQOR-cli keygen).");
  // Checks the shortcut's upload directory and also the program's own "upload" folder, and refuses
  // before the file is ever read.
  const std::string uploadRoot = console.ProgramDir() + "upload" + platform::PathDelim();
  if (Inside(key.path, console.UploadDir()) || Inside(key.path, uploadRoot))
    return Error(ErrorKind::Configuration, "The signing key " + key.path + " lies in the upload directory: every "
                 "workstation would receive it. Move it out of there (owner-only, off the FTP server) and set "
                 "SigningKeyFile to its new place.");
  const auto pem = platform::ReadWholeFile(key.path);
  if (!pem)
    return Error(ErrorKind::LocalFile, "Cannot read the signing key " + key.path + " (SigningKeyFile of shortcut " +
                 console.CurrentApplication() + ").");
  std::string why;
  // Deriving the public key doubles as the format check: a file that yields no public key is
  // refused, with the platform's reason in the message.
  const auto publicPem = platform::PublicKeyOf(*pem, &why);
  if (!publicPem)
    return Error(ErrorKind::Configuration, "The signing key " + key.path + " is no P-256 private key in PKCS#8 PEM (" +
                 why + "): make one with UpdateQOR-cli keygen and set SigningKeyFile to it.");
  key.privatePem = *pem;
  key.publicPem = *publicPem;
  return key;
}

bool IsSigningPublicKey(const std::string& pem, std::string* why) {
  auto fail = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  // Any "PRIVATE KEY" text refuses the file outright, whatever else it holds, so a private key
  // cannot slip through as the carried key.
  if (pem.find("PRIVATE KEY") != std::string::npos) return fail("it holds a private key, which must never be published");
  const auto begin = pem.find(kPemBegin);
  const auto end = pem.find(kPemEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin)
    return fail(std::string("no \"") + kPemBegin + "\" block");
  // A second BEGIN marker after the first means a bundle of keys, which is refused; the
  // cryptographic check of the single block is left to the platform.
  if (pem.find(kPemBegin, begin + 1) != std::string::npos) return fail("more than one public key");
  return platform::CheckPublicKey(pem, why);
}

Result<std::string> ReadPublicKeyFile(const std::string& path, const std::string& option) {
  const auto pem = platform::ReadWholeFile(path);
  // option names the command-line switch, so each message points at the argument to correct.
  if (!pem) return Error(ErrorKind::LocalFile, "Cannot read " + path + " (" + option + ").");
  std::string why;
  if (!IsSigningPublicKey(*pem, &why))
    return Error(ErrorKind::Usage, path + " (" + option + ") is no public key to check versions with: " + why +
                 ". Give the .pub file keygen wrote.");
  return *pem;
}

Status WritePublicKey(const std::string& dir, const std::string& publicPem) {
  // dir is concatenated directly and must already end with a delimiter.
  if (!platform::WriteFileAtomic(dir + kPublicKeyName, publicPem))
    return Error(ErrorKind::LocalFile, "Cannot write " + dir + kPublicKeyName);
  return {};
}

Status SignUploadDir(const TConsole& console, const SigningKey& key,
                     const std::function<void(std::size_t done, std::size_t total)>& progress) {
  const std::string up = console.UploadDir();
  try {
    // The old pair must not survive a failure below next to files it does not describe.
    RemoveSignature(up);
    // The manifest records the number read from the upload's own version file, so the version file
    // must be written before signing.
    const std::string version = ReadVersionNumber(up + kVersionFileName).Text();
    const TUploadFilter filter(up, console.ExcludePatterns());
    const Manifest manifest =
        BuildManifest(up, version, [&](const std::string& entry) { return filter.Carried(entry); }, progress);
    const std::string text = FormatManifest(manifest);
    std::string why;
    const auto signature = platform::SignData(key.privatePem, text, &why);
    // The old pair is already gone, so a signing failure leaves the directory unsigned rather than
    // stale.
    if (!signature) return Error(ErrorKind::Other, "Cannot sign with " + key.path + ": " + why);
    if (!platform::WriteFileAtomic(up + kManifestName, text))
      return Error(ErrorKind::LocalFile, "Cannot write " + up + kManifestName);
    // The signature is written after the manifest. If it fails, the manifest is deleted so that no
    // unsigned manifest is left behind.
    if (!platform::WriteFileAtomic(up + kManifestSignatureName, *signature)) {
      platform::DeleteFile(up + kManifestName);
      return Error(ErrorKind::LocalFile, "Cannot write " + up + kManifestSignatureName);
    }
    return {};
  } catch (const std::exception& e) {
    // Exceptions, for example from reading the version file or hashing, also clear any partly
    // written pair.
    RemoveSignature(up);
    return ErrorOf(e, ErrorKind::LocalFile).Prefixed("The version cannot be signed: ");
  }
}

// Deletes both files unconditionally, whether or not they exist.
void RemoveSignature(const std::string& dir) {
  platform::DeleteFile(dir + kManifestName);
  platform::DeleteFile(dir + kManifestSignatureName);
}

}  // namespace qor::console
