// SHA-256 and ECDSA P-256 signatures: what signing and checking a version needs of the
// system's cryptography (OpenSSL 3 here, BCrypt on Windows). Keys and signatures are in the
// standard forms, so the openssl command line reads and makes the same ones:
//   private key: PKCS#8 PEM ("-----BEGIN PRIVATE KEY-----"), public key: SubjectPublicKeyInfo
//   PEM ("-----BEGIN PUBLIC KEY-----"), signature: DER (SEQUENCE of r and s) over the SHA-256
//   of the data (what `openssl dgst -sha256 -sign` writes and `-verify` reads).
// Failure: an empty optional or false, with the reason in *why when given; never an
// exception, never a log entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qor::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of bytes fed piece by piece (as they arrive from the network).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t count);
  // The digest of everything fed so far; the object then starts again empty.
  Sha256Digest Final();

 private:
  struct Private;
  std::unique_ptr<Private> d_;
};

// SHA-256 of a whole file read in blocks; empty when it cannot be read. size: its length.
std::optional<Sha256Digest> FileSha256(const std::string& path, std::uint64_t* size = nullptr);

struct SigningKeyPair {
  std::string privatePem;  // PKCS#8
  std::string publicPem;   // SubjectPublicKeyInfo
};
// A new P-256 key pair.
std::optional<SigningKeyPair> GenerateSigningKey(std::string* why = nullptr);
// The public key (SubjectPublicKeyInfo PEM) of a PKCS#8 P-256 private key.
std::optional<std::string> PublicKeyOf(const std::string& privatePem, std::string* why = nullptr);
// DER ECDSA signature of SHA-256(data) with a PKCS#8 P-256 private key.
std::optional<std::string> SignData(const std::string& privatePem, const std::string& data,
                                    std::string* why = nullptr);
// True when publicPem is a P-256 public key in SubjectPublicKeyInfo PEM; otherwise false
// with the reason (another curve or key type, not a public key PEM, broken base64 or DER).
bool CheckPublicKey(const std::string& publicPem, std::string* why = nullptr);
// True when derSignature is a valid signature of SHA-256(data) by the P-256 public key.
// A key that is not P-256, or a malformed key or signature, gives false with the reason.
bool VerifySignature(const std::string& publicPem, const std::string& data, const std::string& derSignature,
                     std::string* why = nullptr);

}  // namespace qor::platform
