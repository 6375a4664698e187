// platform/crypto.h with Windows' own BCrypt: SHA-256 and ECDSA P-256. BCrypt knows keys
// only as its own blobs and signatures only as r||s; the standard PEM and DER forms around
// them are p256_forms.cpp's.
#include "platform/crypto.h"

// clang-format off
#include "platform/win32/windows_api_p.h"
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/p256_forms_p.h"

namespace qor::platform {

namespace {

using win32::P256Private;
using win32::P256Public;

// Every BCrypt call here is checked against this value, STATUS_SUCCESS. Any other NTSTATUS is a
// failure and is shown through StatusText.
constexpr NTSTATUS kSuccess = 0;
// BCryptVerifySignature gives this status for a signature that does not match the data.
// VerifySignature turns only this status into the "does not match" reason; every other status
// becomes a BCrypt failure text.
constexpr NTSTATUS kInvalidSignature = static_cast<NTSTATUS>(0xC000A000L);

// Writes the status as "0x" and eight upper-case hex digits. For example, 5 gives "0x00000005".
// Those 10 characters and the terminator fit in the 16 bytes.
std::string StatusText(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
  return text;
}

// An algorithm provider, opened once per program on first use and shared by every hash and
// key (opening one is costly, using one from several threads is allowed). Never changed
// after its opening; closed when the program ends.
class Provider {
 public:
  // When the open fails, the status is kept for the error text and the handle stays null. Callers
  // learn that the algorithm is unavailable by get() returning null.
  explicit Provider(const wchar_t* algorithm) {
    status_ = BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0);
    if (status_ != kSuccess) handle_ = nullptr;
  }
  ~Provider() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }
  NTSTATUS status() const { return status_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
  NTSTATUS status_ = kSuccess;
};

// This function-local static is built on the first call, with C++11 thread-safe initialisation,
// and destroyed when the program exits. EcdsaProvider below works the same way.
const Provider& Sha256Provider() {
  static const Provider provider(BCRYPT_SHA256_ALGORITHM);
  return provider;
}

const Provider& EcdsaProvider() {
  static const Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  return provider;
}

// Owns one BCrypt key handle and destroys it with the object. It is not copyable, so the handle is
// destroyed only once. out() hands over the slot for the BCrypt call that creates or imports the
// key.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (handle_) BCryptDestroyKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE* out() { return &handle_; }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// Stores the reason only when the caller asked for one, so each failure path fits in one return
// statement. FailBool below does the same for bool results.
template <class T>
std::optional<T> Fail(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return std::nullopt;
}

bool FailBool(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return false;
}

// BCRYPT_ECCKEY_BLOB, then x, y and (private) d: BCrypt's own form of a P-256 key.
std::vector<std::uint8_t> KeyBlob(ULONG magic, const P256Public& pub, const win32::P256Scalar* d) {
  // cbKey 32 is the byte length of each P-256 value. A public blob is the header plus 64 bytes (x,
  // then y); a private blob adds d, 96 bytes in all after the header.
  BCRYPT_ECCKEY_BLOB header{magic, 32};
  std::vector<std::uint8_t> blob(sizeof header);
  std::memcpy(blob.data(), &header, sizeof header);
  blob.insert(blob.end(), pub.x.begin(), pub.x.end());
  blob.insert(blob.end(), pub.y.begin(), pub.y.end());
  if (d) blob.insert(blob.end(), d->begin(), d->end());
  return blob;
}

// The blob type must agree with the magic that KeyBlob put in the header: the public magic with
// BCRYPT_ECCPUBLIC_BLOB, the private magic with BCRYPT_ECCPRIVATE_BLOB. On failure *key keeps no
// handle and *why holds the reason.
bool ImportKey(const std::vector<std::uint8_t>& blob, const wchar_t* type, Key* key, std::string* why) {
  const Provider& ecdsa = EcdsaProvider();
  if (!ecdsa.get()) return FailBool(why, "ECDSA P-256 is not available (BCrypt " + StatusText(ecdsa.status()) + ")");
  // The const_cast exists because BCryptImportKeyPair declares its input buffer as a non-const
  // PUCHAR.
  const NTSTATUS status = BCryptImportKeyPair(ecdsa.get(), nullptr, type, key->out(),
                                              const_cast<PUCHAR>(blob.data()), static_cast<ULONG>(blob.size()), 0);
  if (status != kSuccess) return FailBool(why, "BCrypt refuses the P-256 key (" + StatusText(status) + ")");
  return true;
}

// Hashes the whole string with a fresh Sha256 through a single Update. Update splits large inputs
// itself.
Sha256Digest DigestOf(const std::string& data) {
  Sha256 sha;
  sha.Update(data.data(), data.size());
  return sha.Final();
}

using RawSignature = std::array<std::uint8_t, 64>;

// BCrypt signs the 32-byte digest and writes r||s. Any length other than 64 bytes is treated as a
// failure, just like a failing status.
std::optional<RawSignature> SignDigest(const Key& key, Sha256Digest digest, std::string* why) {
  RawSignature rs{};
  ULONG length = 0;
  const NTSTATUS status = BCryptSignHash(key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                         rs.data(), static_cast<ULONG>(rs.size()), &length, 0);
  if (status != kSuccess || length != rs.size()) return Fail<RawSignature>(why, "cannot sign (BCrypt " + StatusText(status) + ")");
  return rs;
}

// STATUS_SUCCESS, STATUS_INVALID_SIGNATURE, kNotImported (the reason in *why) or another
// BCrypt failure.
constexpr NTSTATUS kNotImported = static_cast<NTSTATUS>(0xE0000001L);
// A fresh public key is imported on each call and destroyed on return. The raw status is returned
// so that VerifySignature can tell a mismatch from other failures. When the import fails,
// ImportKey has already written *why.
NTSTATUS VerifyDigest(const P256Public& pub, Sha256Digest digest, RawSignature rs, std::string* why) {
  Key key;
  if (!ImportKey(KeyBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, pub, nullptr), BCRYPT_ECCPUBLIC_BLOB, &key, why))
    return kNotImported;
  return BCryptVerifySignature(key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()), rs.data(),
                               static_cast<ULONG>(rs.size()), 0);
}

// The private key of a PKCS#8 PEM in BCrypt, and the public point the file holds. That
// point must be the secret's: carried as the workstations' key, another one would refuse
// every version this key signs. One signature of a fixed digest shows it.
bool LoadPrivateKey(const std::string& pem, Key* key, P256Public* pub, std::string* why) {
  // The steps run in a fixed order: parse, build the blob, wipe d, import, wipe the blob, then
  // probe. Each copy of the secret is cleared as soon as the next step holds it.
  auto parsed = win32::ParsePrivatePem(pem, why);
  if (!parsed) return false;
  auto blob = KeyBlob(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, parsed->pub, &parsed->d);
  SecureZeroMemory(parsed->d.data(), parsed->d.size());
  const bool imported = ImportKey(blob, BCRYPT_ECCPRIVATE_BLOB, key, why);
  // The blob holds d too, so it is wiped whether or not the import succeeded.
  SecureZeroMemory(blob.data(), blob.size());
  if (!imported) return false;
  const Sha256Digest probe = DigestOf("QORUpdate: does the point belong to the secret?");
  const auto rs = SignDigest(*key, probe, why);
  if (!rs) return false;
  // why is passed as nullptr here. Any non-success status, a mismatch or a failed import of the
  // point, then ends in the one damaged-key message below.
  if (VerifyDigest(parsed->pub, probe, *rs, nullptr) != kSuccess)
    return FailBool(why, "the public key in the private key file does not belong to its secret (a damaged key file)");
  *pub = parsed->pub;
  return true;
}

}  // namespace

// hash stays null when the SHA-256 provider is missing or BCryptCreateHash fails. Update then does
// nothing, and Final returns the value-initialised digest.
struct Sha256::Private {
  BCRYPT_HASH_HANDLE hash = nullptr;
  void Start() {
    if (Sha256Provider().get() && BCryptCreateHash(Sha256Provider().get(), &hash, nullptr, 0, nullptr, 0, 0) != kSuccess)
      hash = nullptr;
  }
  void Stop() {
    if (hash) BCryptDestroyHash(hash);
    hash = nullptr;
  }
  ~Private() { Stop(); }
};

Sha256::Sha256() : d_(std::make_unique<Private>()) { d_->Start(); }
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

// BCryptHashData takes a ULONG count, so the data goes in pieces of at most 2^30 bytes. For
// example, 3·2^30 bytes go as three pieces. The loop ends at once when there is no hash object.
void Sha256::Update(const void* data, std::size_t count) {
  auto* p = static_cast<PUCHAR>(const_cast<void*>(data));
  while (count > 0 && d_->hash) {
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 30));
    BCryptHashData(d_->hash, p, piece, 0);
    p += piece;
    count -= piece;
  }
}

// The Stop/Start pair after finishing lets the same Sha256 hash a new message from scratch.
Sha256Digest Sha256::Final() {
  Sha256Digest digest{};
  if (d_->hash) BCryptFinishHash(d_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  // A finished hash object cannot take more bytes (the reusable flag needs Windows 8): a
  // new one starts.
  d_->Stop();
  d_->Start();
  return digest;
}

// The key pair must be finalized before it can be exported. The export buffer is sized for exactly
// the header and the three 32-byte values; any other length or cbKey is refused.
std::optional<SigningKeyPair> GenerateSigningKey(std::string* why) {
  const Provider& ecdsa = EcdsaProvider();
  if (!ecdsa.get()) return Fail<SigningKeyPair>(why, "ECDSA P-256 is not available (BCrypt " + StatusText(ecdsa.status()) + ")");
  Key key;
  NTSTATUS status = BCryptGenerateKeyPair(ecdsa.get(), key.out(), 256, 0);
  if (status == kSuccess) status = BCryptFinalizeKeyPair(key.get(), 0);
  if (status != kSuccess) return Fail<SigningKeyPair>(why, "cannot generate a P-256 key (BCrypt " + StatusText(status) + ")");
  std::vector<std::uint8_t> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * 32);
  ULONG length = 0;
  status = BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(), static_cast<ULONG>(blob.size()),
                           &length, 0);
  BCRYPT_ECCKEY_BLOB header{};
  // The header is read by copying it out of the byte buffer rather than by casting the buffer.
  std::memcpy(&header, blob.data(), sizeof header);
  if (status != kSuccess || length != blob.size() || header.cbKey != 32)
    return Fail<SigningKeyPair>(why, "cannot export the new P-256 key (BCrypt " + StatusText(status) + ")");
  P256Private priv;
  const std::uint8_t* p = blob.data() + sizeof header;
  std::memcpy(priv.pub.x.data(), p, 32);
  std::memcpy(priv.pub.y.data(), p + 32, 32);
  std::memcpy(priv.d.data(), p + 64, 32);
  SecureZeroMemory(blob.data(), blob.size());
  SigningKeyPair pair{win32::PrivatePem(priv), win32::PublicPem(priv.pub)};
  // The PEM strings are built first, then the plain d is wiped. The blob was already wiped right
  // after its values were copied out.
  SecureZeroMemory(priv.d.data(), priv.d.size());
  return pair;
}

// Goes through LoadPrivateKey, so a file whose public point does not belong to its secret is
// refused. What is returned is the checked point as a PEM.
std::optional<std::string> PublicKeyOf(const std::string& privatePem, std::string* why) {
  Key key;
  P256Public pub;
  if (!LoadPrivateKey(privatePem, &key, &pub, why)) return std::nullopt;
  return win32::PublicPem(pub);
}

// The 64-byte r||s from BCrypt is returned in the DER form, the one that VerifySignature reads
// back.
std::optional<std::string> SignData(const std::string& privatePem, const std::string& data, std::string* why) {
  Key key;
  P256Public pub;
  if (!LoadPrivateKey(privatePem, &key, &pub, why)) return std::nullopt;
  const auto rs = SignDigest(key, DigestOf(data), why);
  if (!rs) return std::nullopt;
  return win32::SignatureToDer(*rs);
}

// The key is imported only as a test of the point, and is destroyed when the function returns.
bool CheckPublicKey(const std::string& publicPem, std::string* why) {
  const auto pub = win32::ParsePublicPem(publicPem, why);
  if (!pub) return false;
  // BCrypt's import refuses a point that is not on the curve, as OpenSSL's reading does.
  Key key;
  return ImportKey(KeyBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, *pub, nullptr), BCRYPT_ECCPUBLIC_BLOB, &key, why);
}

// Every failure returns false. *why is set by the PEM or DER parse, by ImportKey for kNotImported,
// or below for BCrypt's own verdict.
bool VerifySignature(const std::string& publicPem, const std::string& data, const std::string& derSignature,
                     std::string* why) {
  const auto pub = win32::ParsePublicPem(publicPem, why);
  if (!pub) return false;
  auto rs = win32::SignatureFromDer(derSignature, why);
  if (!rs) return false;
  const NTSTATUS status = VerifyDigest(*pub, DigestOf(data), *rs, why);
  if (status == kSuccess) return true;
  // For kNotImported, *why is left alone because ImportKey already wrote the reason.
  if (why && status != kNotImported)
    *why = status == kInvalidSignature ? "the signature does not match (the data was changed or signed by another key)"
                                       : "cannot check the signature (BCrypt " + StatusText(status) + ")";
  return false;
}

}  // namespace qor::platform
