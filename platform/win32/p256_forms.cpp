#include "platform/win32/p256_forms_p.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace qor::platform::win32 {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The object identifiers' DER contents.
const Bytes kEcPublicKey{0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
const Bytes kPrime256v1{0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};

struct NamedOid {
  Bytes oid;
  const char* name;
};
// Names as OpenSSL gives them, so both backends give the same reasons.
const NamedOid kOtherKeyTypes[] = {
    {{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01}, "RSA"},
    {{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0a}, "RSA-PSS"},
    {{0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01}, "DSA"},
    {{0x2b, 0x65, 0x70}, "ED25519"},
    {{0x2b, 0x65, 0x71}, "ED448"},
    {{0x2b, 0x65, 0x6e}, "X25519"},
    {{0x2b, 0x65, 0x6f}, "X448"},
};
const NamedOid kOtherCurves[] = {
    {{0x2b, 0x81, 0x04, 0x00, 0x22}, "secp384r1"},
    {{0x2b, 0x81, 0x04, 0x00, 0x23}, "secp521r1"},
    {{0x2b, 0x81, 0x04, 0x00, 0x0a}, "secp256k1"},
};

constexpr std::uint8_t kInteger = 0x02, kBitString = 0x03, kOctetString = 0x04, kOid = 0x06, kSequence = 0x30,
                       kContext0 = 0xa0, kContext1 = 0xa1;

constexpr const char* kPrivateLabel = "PRIVATE KEY";
constexpr const char* kPublicLabel = "PUBLIC KEY";

// Reads DER elements one after the other from a span of bytes.
class DerReader {
 public:
  DerReader() = default;
  DerReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  explicit DerReader(const Bytes& bytes) : DerReader(bytes.data(), bytes.size()) {}

  bool AtEnd() const { return p_ == end_; }
  bool NextIs(std::uint8_t tag) const { return p_ != end_ && *p_ == tag; }
  // The next element, which must have this tag: its content.
  bool Read(std::uint8_t tag, DerReader* content) {
    if (!NextIs(tag) || end_ - p_ < 2) return false;
    const std::uint8_t* q = p_ + 1;
    std::size_t length = *q++;
    if (length & 0x80) {
      const std::size_t count = length & 0x7f;
      if (count == 0 || count > 2 || static_cast<std::size_t>(end_ - q) < count) return false;
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = length << 8 | *q++;
    }
    if (static_cast<std::size_t>(end_ - q) < length) return false;
    *content = DerReader(q, length);
    p_ = q + length;
    return true;
  }
  bool Read(std::uint8_t tag, Bytes* content) {
    DerReader r;
    if (!Read(tag, &r)) return false;
    content->assign(r.p_, r.end_);
    return true;
  }

 private:
  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
};

void AppendTlv(Bytes& out, std::uint8_t tag, const Bytes& content) {
  out.push_back(tag);
  const std::size_t n = content.size();
  if (n >= 0x100) {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  } else if (n >= 0x80) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  } else {
    out.push_back(static_cast<std::uint8_t>(n));
  }
  out.insert(out.end(), content.begin(), content.end());
}

Bytes Tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out;
  AppendTlv(out, tag, content);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// --- PEM -------------------------------------------------------------------------------

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<Bytes> Base64Decode(const std::string& text) {
  std::string chars;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') chars += c;
  if (chars.size() % 4 != 0) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < chars.size(); i += 4) {
    const bool last = i + 4 == chars.size();
    const int pad = last ? (chars[i + 3] == '=') + (chars[i + 2] == '=') : 0;
    if (pad == 1 && chars[i + 2] == '=') return std::nullopt;  // "x=y=" is no padding
    std::uint32_t group = 0;
    for (int k = 0; k < 4; ++k) {
      const int v = k >= 4 - pad ? 0 : Base64Value(chars[i + k]);
      if (v < 0) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

std::string Base64Encode(const Bytes& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (n > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) group |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

std::string Armor(const char* label, const Bytes& der) {
  const std::string body = Base64Encode(der);
  std::string pem = std::string("-----BEGIN ") + label + "-----\n";
  for (std::size_t i = 0; i < body.size(); i += 64) pem += body.substr(i, 64) + "\n";
  return pem + "-----END " + label + "-----\n";
}

bool HasLabel(const std::string& pem, const std::string& label) {
  return pem.find("-----BEGIN " + label + "-----") != std::string::npos;
}

// The DER between the BEGIN and END lines of this label; empty when there is none or the
// base64 is broken.
std::optional<Bytes> Unarmor(const std::string& pem, const std::string& label) {
  const std::string begin = "-----BEGIN " + label + "-----";
  const std::size_t start = pem.find(begin);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t body = start + begin.size();
  const std::size_t stop = pem.find("-----END " + label + "-----", body);
  if (stop == std::string::npos) return std::nullopt;
  return Base64Decode(pem.substr(body, stop - body));
}

// --- keys ------------------------------------------------------------------------------

template <class T>
std::optional<T> Fail(std::string* why, const std::string& reason) {
  if (why) *why = reason;
  return std::nullopt;
}

std::string NameOf(const Bytes& oid, const NamedOid* table, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (table[i].oid == oid) return table[i].name;
  return {};
}

// Empty when the curve parameter is P-256's name; otherwise what it is.
std::string WhyNotP256Curve(DerReader& params) {
  Bytes curve;
  if (!params.Read(kOid, &curve)) return "the EC key names no curve (explicit parameters), not P-256";
  if (curve == kPrime256v1) return {};
  const std::string name = NameOf(curve, kOtherCurves, std::size(kOtherCurves));
  return "the key is on curve " + (name.empty() ? std::string("of another name") : name) + ", not P-256";
}

// The AlgorithmIdentifier of a key: empty when it is EC P-256; otherwise what it is.
std::string WhyNotP256(DerReader algorithm, bool* malformed) {
  Bytes type;
  if (!algorithm.Read(kOid, &type)) {
    *malformed = true;
    return {};
  }
  if (type != kEcPublicKey) {
    const std::string name = NameOf(type, kOtherKeyTypes, std::size(kOtherKeyTypes));
    return "the key is " + (name.empty() ? std::string("of another type") : name) + ", not EC P-256";
  }
  return WhyNotP256Curve(algorithm);
}

// --- the curve equation ------------------------------------------------------------------
// BCrypt under Wine imports any 64 bytes as a point; a key must be checked to lie on the
// curve (y^2 = x^3 - 3x + b mod p), as OpenSSL checks it. Plain 256-bit arithmetic: this runs
// once per key, speed does not matter.

using U256 = std::array<std::uint64_t, 4>;  // little-endian limbs

U256 FromBytes(const P256Scalar& big) {
  U256 v{};
  for (std::size_t i = 0; i < 32; ++i) v[3 - i / 8] |= static_cast<std::uint64_t>(big[i]) << (8 * (7 - i % 8));
  return v;
}

const U256 kP = {0xffffffffffffffffULL, 0x00000000ffffffffULL, 0x0000000000000000ULL, 0xffffffff00000001ULL};
const U256 kB = {0x3bce3c3e27d2604bULL, 0x651d06b0cc53b0f6ULL, 0xb3ebbd55769886bcULL, 0x5ac635d8aa3a93e7ULL};

bool Less(const U256& a, const U256& b) {
  for (int i = 3; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

// a - b, both below p, mod p.
U256 SubMod(const U256& a, const U256& b) {
  U256 r{};
  unsigned __int128 borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned __int128 d = static_cast<unsigned __int128>(a[i]) - b[i] - borrow;
    r[i] = static_cast<std::uint64_t>(d);
    borrow = (d >> 64) ? 1 : 0;
  }
  if (borrow) {  // add p back
    unsigned __int128 carry = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned __int128 t = static_cast<unsigned __int128>(r[i]) + kP[i] + carry;
      r[i] = static_cast<std::uint64_t>(t);
      carry = t >> 64;
    }
  }
  return r;
}

// a + b, both below p, mod p.
U256 AddMod(const U256& a, const U256& b) {
  U256 r{};
  unsigned __int128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned __int128 t = static_cast<unsigned __int128>(a[i]) + b[i] + carry;
    r[i] = static_cast<std::uint64_t>(t);
    carry = t >> 64;
  }
  if (carry || !Less(r, kP)) {
    unsigned __int128 borrow = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned __int128 d = static_cast<unsigned __int128>(r[i]) - kP[i] - borrow;
      r[i] = static_cast<std::uint64_t>(d);
      borrow = (d >> 64) ? 1 : 0;
    }
  }
  return r;
}

// a * b mod p by doubling and adding, from the highest bit of b.
U256 MulMod(const U256& a, const U256& b) {
  U256 r{};
  for (int bit = 255; bit >= 0; --bit) {
    r = AddMod(r, r);
    if ((b[bit / 64] >> (bit % 64)) & 1) r = AddMod(r, a);
  }
  return r;
}

bool OnCurve(const P256Public& pub) {
  const U256 x = FromBytes(pub.x), y = FromBytes(pub.y);
  if (!Less(x, kP) || !Less(y, kP)) return false;
  const U256 x3 = MulMod(MulMod(x, x), x);
  const U256 threeX = AddMod(AddMod(x, x), x);
  return MulMod(y, y) == AddMod(SubMod(x3, threeX), kB);
}

// The uncompressed point of a BIT STRING's content (no unused bits, 04, x, y).
bool ReadPoint(const Bytes& bits, P256Public* pub) {
  if (bits.size() != 2 + 64 || bits[0] != 0 || bits[1] != 0x04) return false;
  std::copy(bits.begin() + 2, bits.begin() + 34, pub->x.begin());
  std::copy(bits.begin() + 34, bits.end(), pub->y.begin());
  return true;
}

Bytes PointBits(const P256Public& pub) {
  Bytes bits{0x00, 0x04};
  bits.insert(bits.end(), pub.x.begin(), pub.x.end());
  bits.insert(bits.end(), pub.y.begin(), pub.y.end());
  return bits;
}

Bytes AlgorithmIdentifier() { return Tlv(kSequence, Concat({Tlv(kOid, kEcPublicKey), Tlv(kOid, kPrime256v1)})); }

// RFC 5915 ECPrivateKey inside the PKCS#8 envelope: version 1, d, optional curve, the point.
bool ReadEcPrivateKey(const Bytes& der, P256Private* key, std::string* notP256) {
  DerReader outer(der), ec;
  Bytes version, d, bits;
  if (!outer.Read(kSequence, &ec) || !outer.AtEnd() || !ec.Read(kInteger, &version) || version != Bytes{1} ||
      !ec.Read(kOctetString, &d) || d.empty() || d.size() > 32)
    return false;
  std::copy(d.begin(), d.end(), key->d.begin() + (32 - d.size()));
  DerReader params, pub;
  if (ec.NextIs(kContext0)) {
    if (!ec.Read(kContext0, &params)) return false;
    *notP256 = WhyNotP256Curve(params);
    if (!notP256->empty()) return true;
  }
  // BCrypt imports a private key only with its public point, which every PKCS#8 writer of
  // EC keys we know puts in.
  if (!ec.Read(kContext1, &pub) || !pub.Read(kBitString, &bits) || !ReadPoint(bits, &key->pub)) return false;
  return true;
}

}  // namespace

std::optional<P256Private> ParsePrivatePem(const std::string& pem, std::string* why) {
  if (!HasLabel(pem, kPrivateLabel)) {
    if (HasLabel(pem, "ENCRYPTED PRIVATE KEY"))
      return Fail<P256Private>(why, "the private key is protected by a pass phrase; write it without one "
                                    "(openssl pkey -in KEY -out PLAIN.pem) and keep the file owner-only");
    if (HasLabel(pem, "EC PRIVATE KEY"))
      return Fail<P256Private>(why, "the private key is in the SEC1 form (EC PRIVATE KEY), not PKCS#8; "
                                    "convert it with openssl pkey -in KEY -out KEY.p8.pem");
    return Fail<P256Private>(why, "not a PKCS#8 private key PEM (-----BEGIN PRIVATE KEY-----)");
  }
  const char* malformed = "malformed PKCS#8 private key PEM";
  const auto der = Unarmor(pem, kPrivateLabel);
  if (!der) return Fail<P256Private>(why, malformed);
  DerReader outer(*der), info, algorithm;
  Bytes version, inner;
  if (!outer.Read(kSequence, &info) || !outer.AtEnd() || !info.Read(kInteger, &version) ||
      (version != Bytes{0} && version != Bytes{1}) || !info.Read(kSequence, &algorithm))
    return Fail<P256Private>(why, malformed);
  bool bad = false;
  const std::string notP256 = WhyNotP256(algorithm, &bad);
  if (bad) return Fail<P256Private>(why, malformed);
  if (!notP256.empty()) return Fail<P256Private>(why, notP256);
  P256Private key;
  std::string curve;
  if (!info.Read(kOctetString, &inner) || !ReadEcPrivateKey(inner, &key, &curve))
    return Fail<P256Private>(why, malformed);
  if (!curve.empty()) return Fail<P256Private>(why, curve);
  return key;
}

std::optional<P256Public> ParsePublicPem(const std::string& pem, std::string* why) {
  if (!HasLabel(pem, kPublicLabel)) return Fail<P256Public>(why, "not a public key PEM (-----BEGIN PUBLIC KEY-----)");
  const char* malformed = "malformed public key PEM";
  const auto der = Unarmor(pem, kPublicLabel);
  if (!der) return Fail<P256Public>(why, malformed);
  DerReader outer(*der), spki, algorithm;
  if (!outer.Read(kSequence, &spki) || !outer.AtEnd() || !spki.Read(kSequence, &algorithm))
    return Fail<P256Public>(why, malformed);
  bool bad = false;
  const std::string notP256 = WhyNotP256(algorithm, &bad);
  if (bad) return Fail<P256Public>(why, malformed);
  if (!notP256.empty()) return Fail<P256Public>(why, notP256);
  Bytes bits;
  P256Public key;
  if (!spki.Read(kBitString, &bits) || !spki.AtEnd()) return Fail<P256Public>(why, malformed);
  if (!ReadPoint(bits, &key))
    return Fail<P256Public>(why, "malformed public key PEM (not an uncompressed P-256 point)");
  if (!OnCurve(key)) return Fail<P256Public>(why, "malformed public key PEM (the point is not on the P-256 curve)");
  return key;
}

std::string PrivatePem(const P256Private& key) {
  const Bytes ec = Tlv(kSequence, Concat({Tlv(kInteger, {1}), Tlv(kOctetString, Bytes(key.d.begin(), key.d.end())),
                                          Tlv(kContext1, Tlv(kBitString, PointBits(key.pub)))}));
  return Armor(kPrivateLabel, Tlv(kSequence, Concat({Tlv(kInteger, {0}), AlgorithmIdentifier(), Tlv(kOctetString, ec)})));
}

std::string PublicPem(const P256Public& key) {
  return Armor(kPublicLabel, Tlv(kSequence, Concat({AlgorithmIdentifier(), Tlv(kBitString, PointBits(key))})));
}

namespace {

// A DER INTEGER's content as a positive number of at most 32 bytes, in minimal form.
bool ReadScalar(DerReader& r, std::uint8_t* out32) {
  Bytes v;
  if (!r.Read(kInteger, &v) || v.empty() || (v[0] & 0x80)) return false;
  if (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80)) return false;  // a needless leading zero
  if (v[0] == 0 && v.size() > 1) v.erase(v.begin());
  if (v.size() > 32) return false;
  std::memset(out32, 0, 32);
  std::copy(v.begin(), v.end(), out32 + (32 - v.size()));
  return true;
}

Bytes ScalarInteger(const std::uint8_t* in32) {
  std::size_t first = 0;
  while (first < 31 && in32[first] == 0) ++first;
  Bytes v;
  if (in32[first] & 0x80) v.push_back(0);
  v.insert(v.end(), in32 + first, in32 + 32);
  return Tlv(kInteger, v);
}

}  // namespace

std::optional<std::array<std::uint8_t, 64>> SignatureFromDer(const std::string& der, std::string* why) {
  const Bytes bytes(der.begin(), der.end());
  DerReader outer(bytes), seq;
  std::array<std::uint8_t, 64> rs{};
  if (!outer.Read(kSequence, &seq) || !outer.AtEnd() || !ReadScalar(seq, rs.data()) || !ReadScalar(seq, rs.data() + 32) ||
      !seq.AtEnd())
    return Fail<std::array<std::uint8_t, 64>>(why, "malformed signature (not a DER ECDSA signature)");
  return rs;
}

std::string SignatureToDer(const std::array<std::uint8_t, 64>& rs) {
  const Bytes der = Tlv(kSequence, Concat({ScalarInteger(rs.data()), ScalarInteger(rs.data() + 32)}));
  return std::string(der.begin(), der.end());
}

}  // namespace qor::platform::win32
