// keygen: a new key pair for signing versions, the private key owner-only.
#include "console/cli/cli.h"

#include <string>

#include "console/cli/help.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/process.h"

namespace qor::console::cli {

namespace {

// Writes a file that must not exist yet: written whole beside it, then renamed, and the
// rename refuses a file that appeared in between.
bool WriteNewFile(const std::string& path, const std::string& bytes, bool ownerOnly) {
  // The process ID in the temporary name keeps two concurrent runs on the same path from sharing
  // one temporary file.
  const std::string temporary = path + ".new-" + std::to_string(platform::CurrentProcessId());
  if (!platform::WriteFileAtomic(temporary, bytes, ownerOnly)) return false;
  if (platform::RenameFile(temporary, path)) return true;
  // On a failed rename the temporary file is deleted so no partial key is left beside the target.
  platform::DeleteFile(temporary);
  return false;
}

}  // namespace

int Cli::Keygen() {
  NeedArgs(0);
  const std::string privatePath = o_.Value("--out").value_or("");
  if (privatePath.empty()) throw UsageError("keygen needs --out FILE, the private key to write");
  const std::string publicPath = o_.Value("--public").value_or(privatePath + ".pub");
  // Compared as absolute paths, so "key" and "./key" count as the same file.
  if (platform::AbsolutePath(publicPath) == platform::AbsolutePath(privatePath))
    throw UsageError("--public must name another file than --out");
  // Both paths are checked before a key is generated, so an existing file or directory at either
  // one stops keygen with nothing written.
  for (const std::string& path : {privatePath, publicPath})
    if (platform::FileExists(path) || platform::DirectoryExists(path))
      return Failed(ErrorKind::LocalFile, path + " exists: keygen never overwrites a key (remove it, or choose "
                    "another --out or --public).");
  std::string why;
  const auto pair = platform::GenerateSigningKey(&why);
  if (!pair) return Failed(ErrorKind::Other, "Cannot make a key pair: " + why);
  // Only the private key is written owner-only; the public key is not.
  if (!WriteNewFile(privatePath, pair->privatePem, true))
    return Failed(ErrorKind::LocalFile, "Cannot write " + privatePath + " (does its directory exist and may it be "
                  "written?)");
  // If the public key cannot be written, the private key just written is deleted, so neither file
  // is left.
  if (!WriteNewFile(publicPath, pair->publicPem, false)) {
    platform::DeleteFile(privatePath);
    return Failed(ErrorKind::LocalFile, "Cannot write " + publicPath + "; nothing written.");
  }
  const std::string privateAbs = platform::AbsolutePath(privatePath);
  Info("Private key: " + privateAbs + " (only you may read it; keep it off the FTP server and out of the "
       "upload directory)");
  Info("Public key: " + platform::AbsolutePath(publicPath));
  // Prints the set command with the absolute private key path.
  Info("Sign the versions with it: " + std::string(kProgram) + " set SigningKeyFile=" + privateAbs);
  return kExitOk;
}

}  // namespace qor::console::cli
