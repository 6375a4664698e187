// Signed versions on the console's side: the shortcut's private key (SigningKeyFile), the
// public key a version or a new workstation carries (QORpubkey.pem), and the signed manifest
// (QORsha256.log with its signature QORsha256.sig) over every file the upload carries.
// Failure: Result / Status with an Error whose kind tells what to fix: Configuration for a key
// that is not set up right, LocalFile for a file that cannot be read or written, Usage for a
// file given on the command line that is no key.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/error.h"
#include "console/core/console_config.h"

namespace qor::console {

struct SigningKey {
  std::string path;        // as resolved: relative SigningKeyFile values start at the console's home
  std::string privatePem;  // PKCS#8
  std::string publicPem;   // SubjectPublicKeyInfo
};

// The current shortcut's SigningKeyFile as a path; empty when versions are not signed.
std::string SigningKeyPath(const TConsole& console);
bool SigningKeySet(const TConsole& console);
// Reads and checks the key SigningKeyFile names. A key that lies in the upload directory is
// refused: every workstation would receive it.
Result<SigningKey> LoadSigningKey(const TConsole& console);

// True when pem is one P-256 public key in SubjectPublicKeyInfo PEM (uncompressed point, as
// keygen and the openssl command line write it); *why tells what is wrong otherwise.
bool IsSigningPublicKey(const std::string& pem, std::string* why = nullptr);
// A public key file given by the administrator (--carry-key, --public-key), checked.
Result<std::string> ReadPublicKeyFile(const std::string& path, const std::string& option);

// Writes dir + QORpubkey.pem (the public key a version or a new workstation carries).
Status WritePublicKey(const std::string& dir, const std::string& publicPem);

// The manifest of the upload directory (every file the upload carries, the version number of
// its version file) and its signature, written as QORsha256.log and QORsha256.sig.
Status SignUploadDir(const TConsole& console, const SigningKey& key,
                     const std::function<void(std::size_t done, std::size_t total)>& progress = {});
// Takes away a manifest and signature the directory holds (they no longer fit its files).
void RemoveSignature(const std::string& dir);

}  // namespace qor::console
