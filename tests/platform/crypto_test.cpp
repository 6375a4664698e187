// SHA-256 and ECDSA P-256 of the backend in use (OpenSSL here, BCrypt on Windows), and the
// backend against keys and signatures the openssl command line made (crypto_fixture/).
#include <random>

#include "platform/crypto.h"
#include "platform/files.h"
#include "platform_test.h"

namespace qor::platform::test {
namespace {

std::string Hex(const Sha256Digest& digest) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (auto b : digest) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::string Sha256Of(const std::string& bytes) {
  Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return Hex(sha.Final());
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::string Fixture(const std::string& name) {
  const auto bytes = ReadWholeFile(std::string(QOR_CRYPTO_FIXTURE) + "/" + name);
  EXPECT_TRUE(bytes) << name;
  return bytes.value_or("");
}

TEST(Sha256Test, KnownAnswers) {
  const struct {
    std::string bytes;
    const char* sha256;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sha256Of(c.bytes), c.sha256) << c.bytes.size() << " bytes";
}

TEST(Sha256Test, PiecewiseEqualsWholeAndFinalStartsAgain) {
  const std::string data = RandomBytes(100000, 3);
  const std::string whole = Sha256Of(data);
  for (std::size_t piece : {1u, 63u, 64u, 65u, 4096u, 99999u}) {
    Sha256 sha;
    for (std::size_t p = 0; p < data.size(); p += piece) sha.Update(data.data() + p, std::min(piece, data.size() - p));
    EXPECT_EQ(Hex(sha.Final()), whole) << "pieces of " << piece;
    // After Final the object is empty again, also once moved.
    sha.Update("abc", 3);
    Sha256 moved(std::move(sha));
    EXPECT_EQ(Hex(moved.Final()), Sha256Of("abc"));
    EXPECT_EQ(Hex(moved.Final()), Sha256Of(""));
  }
}

using FileSha256Test = PlatformTest;

// The file read in blocks gives what its bytes in memory give, at and around the block edge.
TEST_F(FileSha256Test, EqualsBytesInMemoryWithSize) {
  const std::size_t block = 1u << 20;
  for (std::size_t n : {std::size_t{0}, std::size_t{3}, block - 1, block, block + 1, 3 * block + 12345}) {
    const std::string data = n == 3 ? std::string("abc") : RandomBytes(n, static_cast<unsigned>(n));
    const std::string path = work_ + "f" + std::to_string(n);
    Write(path, data);
    std::uint64_t size = 12345678;
    const auto digest = FileSha256(path, &size);
    ASSERT_TRUE(digest) << n;
    EXPECT_EQ(Hex(*digest), Sha256Of(data)) << n;
    EXPECT_EQ(size, n);
    EXPECT_EQ(FileSha256(path), digest) << "without size";
  }
  EXPECT_EQ(Hex(*FileSha256(work_ + "f3")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(FileSha256Test, MissingFileOrDirectoryGivesNothing) {
  std::uint64_t size = 7;
  EXPECT_FALSE(FileSha256(work_ + "missing", &size));
  EXPECT_FALSE(FileSha256(work_));
  EXPECT_EQ(size, 7u) << "size untouched on failure";
}

TEST(SigningTest, GeneratedKeySignsAndVerifies) {
  std::string why;
  const auto pair = GenerateSigningKey(&why);
  ASSERT_TRUE(pair) << why;
  EXPECT_EQ(pair->privatePem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << pair->privatePem;
  EXPECT_EQ(pair->publicPem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u) << pair->publicPem;
  EXPECT_EQ(PublicKeyOf(pair->privatePem, &why), pair->publicPem) << why;
  // Every signature verifies, whatever the length of its DER integers (r and s below 2^255
  // lose a byte, r and s with the top bit set gain one).
  std::size_t shortest = 100, longest = 0;
  for (int i = 0; i < 64; ++i) {
    const std::string data = "manifest " + std::to_string(i);
    const auto sig = SignData(pair->privatePem, data, &why);
    ASSERT_TRUE(sig) << why;
    EXPECT_EQ((*sig)[0], '\x30') << "DER SEQUENCE";
    shortest = std::min(shortest, sig->size());
    longest = std::max(longest, sig->size());
    EXPECT_TRUE(VerifySignature(pair->publicPem, data, *sig, &why)) << i << ": " << why;
  }
  EXPECT_GE(shortest, 8u);
  EXPECT_LE(longest, 72u);
  const auto other = GenerateSigningKey();
  ASSERT_TRUE(other);
  EXPECT_NE(other->privatePem, pair->privatePem) << "two keys are never the same";
}

// Each change is refused with a reason: the data, the signature, the key.
TEST(SigningTest, TamperedDataSignatureOrOtherKeyRefused) {
  const auto key = GenerateSigningKey();
  const auto other = GenerateSigningKey();
  ASSERT_TRUE(key && other);
  const std::string data = Fixture("message.txt");
  const auto sig = SignData(key->privatePem, data);
  ASSERT_TRUE(sig);
  std::string flippedData = data;
  flippedData[20] ^= 0x01;
  std::string flippedSig = *sig;
  flippedSig[sig->size() - 5] ^= 0x40;  // a bit of s: still DER, no longer the signature
  const struct {
    const char* what;
    std::string publicPem, data, sig;
  } cases[] = {
      {"one bit of the data", key->publicPem, flippedData, *sig},
      {"data with a byte more", key->publicPem, data + "\n", *sig},
      {"one bit of s", key->publicPem, data, flippedSig},
      {"another key", other->publicPem, data, *sig},
      {"signature cut short", key->publicPem, data, sig->substr(0, sig->size() - 1)},
      {"signature with a byte more", key->publicPem, data, *sig + '\0'},
      {"empty signature", key->publicPem, data, ""},
      {"not DER", key->publicPem, data, std::string(64, '\x11')},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(VerifySignature(c.publicPem, c.data, c.sig, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  EXPECT_TRUE(VerifySignature(key->publicPem, data, *sig));
}

// What the openssl command line made: the workstations of a build server that signs with it.
TEST(SigningTest, OpenSslFixtureVerifiesAndTamperedCopyIsRefused) {
  const std::string pub = Fixture("signer.pub.pem");
  const std::string data = Fixture("message.txt");
  std::string why;
  EXPECT_TRUE(VerifySignature(pub, data, Fixture("message.sig"), &why)) << why;
  EXPECT_TRUE(VerifySignature(pub, data, Fixture("message-short.sig"), &why)) << "s of 31 bytes: " << why;
  why.clear();
  EXPECT_FALSE(VerifySignature(pub, Fixture("message-tampered.txt"), Fixture("message.sig"), &why));
  EXPECT_NE(why.find("does not match"), std::string::npos) << why;
  // The same public key as openssl derives, byte for byte, and a signature it accepts.
  EXPECT_EQ(PublicKeyOf(Fixture("signer.pem"), &why), pub) << why;
  const auto sig = SignData(Fixture("signer.pem"), data, &why);
  ASSERT_TRUE(sig) << why;
  EXPECT_TRUE(VerifySignature(pub, data, *sig, &why)) << why;
}

// What the Windows backend made (BCrypt under Wine) is standard: this backend reads its keys
// and accepts its signature; on Linux that is OpenSSL's verdict.
TEST(SigningTest, BCryptFixtureVerifies) {
  const std::string pub = Fixture("bcrypt-signer.pub.pem");
  std::string why;
  EXPECT_TRUE(VerifySignature(pub, Fixture("message.txt"), Fixture("bcrypt-message.sig"), &why)) << why;
  EXPECT_FALSE(VerifySignature(pub, Fixture("message-tampered.txt"), Fixture("bcrypt-message.sig")));
  EXPECT_FALSE(VerifySignature(Fixture("signer.pub.pem"), Fixture("message.txt"), Fixture("bcrypt-message.sig")))
      << "another key";
  EXPECT_EQ(PublicKeyOf(Fixture("bcrypt-signer.pem"), &why), pub) << why;
}

// Keys of another kind or curve, other PEM forms, and no PEM at all: refused with the reason.
TEST(SigningTest, KeysThatAreNotP256OrNotPemAreRefusedWithReason) {
  const std::string data = Fixture("message.txt");
  const std::string sig = Fixture("message.sig");
  const std::string pub = Fixture("signer.pub.pem");
  const std::string priv = Fixture("signer.pem");
  std::string badBase64 = pub;
  badBase64[40] = '*';
  const std::string cut = pub.substr(0, pub.size() / 2) + "\n-----END PUBLIC KEY-----\n";
  const struct {
    const char* what;
    std::string pem;
    const char* reason;  // a piece of the reason
  } publicCases[] = {
      {"P-384", Fixture("p384.pub.pem"), "P-256"},
      {"RSA", Fixture("rsa.pub.pem"), "RSA"},
      {"empty", "", "PUBLIC KEY"},
      {"text", "QORpubkey\n", "PUBLIC KEY"},
      {"private key given as public", priv, "PUBLIC KEY"},
      {"bad base64", badBase64, "malformed"},
      {"cut short", cut, "malformed"},
      // Well-formed DER around a point that is not on P-256.
      {"point off the curve", Fixture("off-curve.pub.pem"), ""},
  };
  for (const auto& c : publicCases) {
    std::string why;
    EXPECT_FALSE(VerifySignature(c.pem, data, sig, &why)) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    why.clear();
    EXPECT_FALSE(CheckPublicKey(c.pem, &why)) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  for (const char* good : {"signer.pub.pem", "bcrypt-signer.pub.pem"}) {
    std::string why;
    EXPECT_TRUE(CheckPublicKey(Fixture(good), &why)) << good << ": " << why;
  }
  const struct {
    const char* what;
    std::string pem;
    const char* reason;
  } privateCases[] = {
      {"P-384", Fixture("p384.pem"), "P-256"},
      {"RSA", Fixture("rsa.pem"), "RSA"},
      {"SEC1 form", Fixture("signer-sec1.pem"), "PKCS#8"},
      {"pass phrase", Fixture("signer-encrypted.pem"), "pass phrase"},
      {"public key given as private", pub, "PRIVATE KEY"},
      {"empty", "", "PRIVATE KEY"},
      {"cut short", priv.substr(0, priv.size() / 2) + "\n-----END PRIVATE KEY-----\n", "malformed"},
      // A point that is not the secret's: carried as QORpubkey.pem it would refuse every
      // version the key signs.
      {"another key's point", Fixture("mismatched.pem"), "does not belong"},
  };
  for (const auto& c : privateCases) {
    std::string why;
    EXPECT_FALSE(SignData(c.pem, data, &why)) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    why.clear();
    EXPECT_FALSE(PublicKeyOf(c.pem, &why)) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}

}  // namespace
}  // namespace qor::platform::test
