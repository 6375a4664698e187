// The standard forms of P-256 keys and signatures for the BCrypt backend: PEM (base64
// between BEGIN/END lines), the fixed DER of PKCS#8 and SubjectPublicKeyInfo for P-256, and
// DER ECDSA signatures against BCrypt's fixed r||s. Written here rather than taken from
// crypt32: only these few fixed structures are needed, and the reasons a key is refused
// (another curve, RSA, SEC1, a pass phrase) must be told as the OpenSSL backend tells them.
// Failure: an empty optional, with the reason in *why.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qor::platform::win32 {

using P256Scalar = std::array<std::uint8_t, 32>;

struct P256Public {
  P256Scalar x{}, y{};
};
struct P256Private {
  P256Public pub;
  P256Scalar d{};
};

std::optional<P256Private> ParsePrivatePem(const std::string& pem, std::string* why);
std::optional<P256Public> ParsePublicPem(const std::string& pem, std::string* why);
std::string PrivatePem(const P256Private& key);  // PKCS#8, as openssl genpkey writes it
std::string PublicPem(const P256Public& key);    // SubjectPublicKeyInfo, as openssl pkey -pubout

// r||s (32 + 32 bytes) from a strict DER signature (minimal, positive integers).
std::optional<std::array<std::uint8_t, 64>> SignatureFromDer(const std::string& der, std::string* why);
std::string SignatureToDer(const std::array<std::uint8_t, 64>& rs);

}  // namespace qor::platform::win32
