// platform/crypto.h with OpenSSL 3 (libcrypto): SHA-256 and ECDSA P-256 through the EVP
// interface, keys in PKCS#8 / SubjectPublicKeyInfo PEM, signatures in DER.
#include "platform/crypto.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>

#include <cstring>

namespace qor::platform {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct EcdsaSigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

constexpr const char* kPrivateLabel = "-----BEGIN PRIVATE KEY-----";
constexpr const char* kPublicLabel = "-----BEGIN PUBLIC KEY-----";

// libcurl shares this thread's OpenSSL error queue: what a failure left there is taken
// out, as the reason, so it never shows up as a TLS failure later.
std::string TakeOpenSslErrors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text;
}

template <class T>
std::optional<T> Fail(std::string* why, const std::string& reason) {
  const std::string detail = TakeOpenSslErrors();
  if (why) *why = detail.empty() ? reason : reason + " (" + detail + ")";
  return std::nullopt;
}

bool FailBool(std::string* why, const std::string& reason) {
  Fail<bool>(why, reason);
  return false;
}

// A PEM of a private key never asks for a pass phrase on the terminal: an encrypted key
// is simply refused.
int NoPassphrase(char*, int, int, void*) { return -1; }

Bio MemoryBio(const std::string& text) {
  return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Empty when the key is EC P-256; otherwise what it is.
std::string WhyNotP256(EVP_PKEY* key) {
  if (!EVP_PKEY_is_a(key, "EC")) {
    const char* type = EVP_PKEY_get0_type_name(key);
    return std::string("the key is ") + (type ? type : "of an unknown type") + ", not EC P-256";
  }
  char group[80] = {};
  std::size_t length = 0;
  if (!EVP_PKEY_get_group_name(key, group, sizeof group, &length))
    return "the EC key names no curve (explicit parameters), not P-256";
  if (std::strcmp(group, SN_X9_62_prime256v1) != 0) return std::string("the key is on curve ") + group + ", not P-256";
  return {};
}

std::optional<Pkey> ReadPrivateKey(const std::string& pem, std::string* why) {
  if (pem.find(kPrivateLabel) == std::string::npos) {
    if (pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos)
      return Fail<Pkey>(why, "the private key is protected by a pass phrase; write it without one "
                             "(openssl pkey -in KEY -out PLAIN.pem) and keep the file owner-only");
    if (pem.find("-----BEGIN EC PRIVATE KEY-----") != std::string::npos)
      return Fail<Pkey>(why, "the private key is in the SEC1 form (EC PRIVATE KEY), not PKCS#8; "
                             "convert it with openssl pkey -in KEY -out KEY.p8.pem");
    return Fail<Pkey>(why, "not a PKCS#8 private key PEM (" + std::string(kPrivateLabel) + ")");
  }
  Bio bio = MemoryBio(pem);
  Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr) : nullptr);
  if (!key) return Fail<Pkey>(why, "malformed PKCS#8 private key PEM");
  const std::string notP256 = WhyNotP256(key.get());
  if (!notP256.empty()) return Fail<Pkey>(why, notP256);
  // The file carries the public point beside the secret; a point that is not the secret's
  // would be carried to the workstations as the key that checks this key's signatures.
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_pairwise_check(check.get()) != 1)
    return Fail<Pkey>(why, "the public key in the private key file does not belong to its secret (a damaged key file)");
  return key;
}

std::optional<Pkey> ReadPublicKey(const std::string& pem, std::string* why) {
  if (pem.find(kPublicLabel) == std::string::npos)
    return Fail<Pkey>(why, "not a public key PEM (" + std::string(kPublicLabel) + ")");
  Bio bio = MemoryBio(pem);
  Pkey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) return Fail<Pkey>(why, "malformed public key PEM");
  const std::string notP256 = WhyNotP256(key.get());
  if (!notP256.empty()) return Fail<Pkey>(why, notP256);
  return key;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::string> PublicPem(EVP_PKEY* key, std::string* why) {
  Bio out(BIO_new(BIO_s_mem()));
  if (!out || !PEM_write_bio_PUBKEY(out.get(), key)) return Fail<std::string>(why, "cannot write the public key");
  return BioText(out.get());
}

}  // namespace

struct Sha256::Private {
  MdCtx ctx{EVP_MD_CTX_new()};
  void Start() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
};

Sha256::Sha256() : d_(std::make_unique<Private>()) { d_->Start(); }
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const void* data, std::size_t count) {
  if (count > 0) EVP_DigestUpdate(d_->ctx.get(), data, count);
}

Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(d_->ctx.get(), digest.data(), &length);
  d_->Start();
  return digest;
}

std::optional<SigningKeyPair> GenerateSigningKey(std::string* why) {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return Fail<SigningKeyPair>(why, "cannot generate a P-256 key");
  Bio out(BIO_new(BIO_s_mem()));
  // PKCS#8, unencrypted: the file's owner-only permissions protect it.
  if (!out || !PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
    return Fail<SigningKeyPair>(why, "cannot write the private key");
  SigningKeyPair pair;
  pair.privatePem = BioText(out.get());
  auto pub = PublicPem(key.get(), why);
  if (!pub) return std::nullopt;
  pair.publicPem = std::move(*pub);
  return pair;
}

std::optional<std::string> PublicKeyOf(const std::string& privatePem, std::string* why) {
  auto key = ReadPrivateKey(privatePem, why);
  if (!key) return std::nullopt;
  return PublicPem(key->get(), why);
}

std::optional<std::string> SignData(const std::string& privatePem, const std::string& data, std::string* why) {
  auto key = ReadPrivateKey(privatePem, why);
  if (!key) return std::nullopt;
  MdCtx ctx(EVP_MD_CTX_new());
  std::size_t length = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key->get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1)
    return Fail<std::string>(why, "cannot sign");
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    return Fail<std::string>(why, "cannot sign");
  signature.resize(length);
  return signature;
}

bool CheckPublicKey(const std::string& publicPem, std::string* why) {
  return ReadPublicKey(publicPem, why).has_value();
}

bool VerifySignature(const std::string& publicPem, const std::string& data, const std::string& derSignature,
                     std::string* why) {
  auto key = ReadPublicKey(publicPem, why);
  if (!key) return false;
  // Told apart from a wrong signature: a file that is not a signature at all.
  const auto* p = reinterpret_cast<const unsigned char*>(derSignature.data());
  std::unique_ptr<ECDSA_SIG, EcdsaSigFree> parsed(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derSignature.size())));
  if (!parsed || p != reinterpret_cast<const unsigned char*>(derSignature.data()) + derSignature.size())
    return FailBool(why, "malformed signature (not a DER ECDSA signature)");
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key->get()) != 1)
    return FailBool(why, "cannot start the signature check");
  const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(derSignature.data()),
                                  derSignature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                                  data.size());
  if (ok == 1) return true;
  TakeOpenSslErrors();
  if (why) *why = "the signature does not match (the data was changed or signed by another key)";
  return false;
}

}  // namespace qor::platform
