// Keys and signatures cross between this backend and the openssl command line in both
// directions: a build server may sign with openssl, and openssl may check the console.
// Linux only: the Windows build under Wine has no openssl to start (crypto_test.cpp checks
// it against fixed keys and signatures openssl made).
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform_test.h"

namespace qor::platform::test {
namespace {

class OpenSslInteropTest : public PlatformTest {
 protected:
  // The exit code of openssl with these arguments (-1 when it did not end within a minute).
  static int OpenSsl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p = StartProcessArgs(argv);
    if (!p.Valid()) return -1;
    if (p.Wait(60000) != WaitResult::Ended) {
      p.Kill();
      return -1;
    }
    return p.ExitCode();
  }
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = work_ + name;
    Write(path, bytes);
    return path;
  }
  std::string Read(const std::string& name) { return ReadWholeFile(work_ + name).value_or(""); }

  // A megabyte of varied bytes: more than a line of text.
  static std::string Data() {
    std::string data(1u << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return data;
  }
};

TEST_F(OpenSslInteropTest, OpenSslReadsOurKeysAndVerifiesOurSignature) {
  std::string why;
  const auto pair = GenerateSigningKey(&why);
  ASSERT_TRUE(pair) << why;
  const std::string priv = File("ours.pem", pair->privatePem);
  const std::string pub = File("ours.pub.pem", pair->publicPem);
  const std::string data = File("data.bin", Data());
  const auto sig = SignData(pair->privatePem, Data(), &why);
  ASSERT_TRUE(sig) << why;
  File("data.sig", *sig);

  EXPECT_EQ(OpenSsl({"pkey", "-in", priv, "-noout"}), 0) << "PKCS#8 private key";
  EXPECT_EQ(OpenSsl({"pkey", "-pubin", "-in", pub, "-noout"}), 0) << "SubjectPublicKeyInfo";
  // openssl derives the same public key from our private one.
  ASSERT_EQ(OpenSsl({"pkey", "-in", priv, "-pubout", "-out", work_ + "derived.pub.pem"}), 0);
  EXPECT_EQ(Read("derived.pub.pem"), pair->publicPem);
  // ... finds it on P-256 ...
  ASSERT_EQ(OpenSsl({"pkey", "-pubin", "-in", pub, "-text", "-noout", "-out", work_ + "text.txt"}), 0);
  EXPECT_NE(Read("text.txt").find("NIST CURVE: P-256"), std::string::npos) << Read("text.txt");
  // ... and accepts our signature, but not for other data.
  EXPECT_EQ(OpenSsl({"dgst", "-sha256", "-verify", pub, "-signature", work_ + "data.sig", data}), 0);
  std::string changed = Data();
  changed[500000] ^= 0x08;
  const std::string tampered = File("tampered.bin", changed);
  EXPECT_NE(OpenSsl({"dgst", "-sha256", "-verify", pub, "-signature", work_ + "data.sig", tampered}), 0);
}

TEST_F(OpenSslInteropTest, WeReadOpenSslKeysAndVerifyItsSignature) {
  const std::string priv = work_ + "theirs.pem";
  const std::string pub = work_ + "theirs.pub.pem";
  ASSERT_EQ(OpenSsl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", priv}), 0);
  ASSERT_EQ(OpenSsl({"pkey", "-in", priv, "-pubout", "-out", pub}), 0);
  const std::string data = File("data.bin", Data());
  ASSERT_EQ(OpenSsl({"dgst", "-sha256", "-sign", priv, "-out", work_ + "data.sig", data}), 0);

  std::string why;
  EXPECT_TRUE(VerifySignature(Read("theirs.pub.pem"), Data(), Read("data.sig"), &why)) << why;
  std::string changed = Data();
  changed.back() ^= 0x01;
  EXPECT_FALSE(VerifySignature(Read("theirs.pub.pem"), changed, Read("data.sig")));
  EXPECT_EQ(PublicKeyOf(Read("theirs.pem"), &why), Read("theirs.pub.pem")) << why;
  // Our signature with their key: openssl accepts it.
  const auto sig = SignData(Read("theirs.pem"), Data(), &why);
  ASSERT_TRUE(sig) << why;
  File("ours.sig", *sig);
  EXPECT_EQ(OpenSsl({"dgst", "-sha256", "-verify", pub, "-signature", work_ + "ours.sig", data}), 0);
}

// The key and signature the Windows backend made (crypto_fixture/bcrypt-*, BCrypt under
// Wine): openssl reads the key, derives the same public key and accepts the signature.
TEST_F(OpenSslInteropTest, OpenSslAcceptsWhatBCryptMade) {
  const std::string fixture = std::string(QOR_CRYPTO_FIXTURE) + "/";
  const std::string priv = fixture + "bcrypt-signer.pem";
  const std::string pub = fixture + "bcrypt-signer.pub.pem";
  EXPECT_EQ(OpenSsl({"pkey", "-in", priv, "-check", "-noout"}), 0) << "the point belongs to the secret";
  ASSERT_EQ(OpenSsl({"pkey", "-in", priv, "-pubout", "-out", work_ + "derived.pub.pem"}), 0);
  EXPECT_EQ(Read("derived.pub.pem"), ReadWholeFile(pub).value_or("?"));
  // Written as openssl writes it, byte for byte.
  ASSERT_EQ(OpenSsl({"pkey", "-in", priv, "-out", work_ + "rewritten.pem"}), 0);
  EXPECT_EQ(Read("rewritten.pem"), ReadWholeFile(priv).value_or("?"));
  EXPECT_EQ(OpenSsl({"dgst", "-sha256", "-verify", pub, "-signature", fixture + "bcrypt-message.sig",
                     fixture + "message.txt"}),
            0);
  EXPECT_NE(OpenSsl({"dgst", "-sha256", "-verify", pub, "-signature", fixture + "bcrypt-message.sig",
                     fixture + "message-tampered.txt"}),
            0);
}

// Keys openssl makes on other curves or of another kind: refused with the reason, for
// signing and for checking.
TEST_F(OpenSslInteropTest, OpenSslKeysNotOnP256AreRefused) {
  const struct {
    const char* name;
    std::vector<std::string> genpkey;
    const char* reason;
  } cases[] = {
      {"p384", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384"}, "secp384r1, not P-256"},
      {"p521", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-521"}, "secp521r1, not P-256"},
      {"k256", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:secp256k1"}, "secp256k1, not P-256"},
      {"rsa", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"}, "RSA, not EC P-256"},
      {"ed25519", {"-algorithm", "ED25519"}, "not EC P-256"},
  };
  for (const auto& c : cases) {
    const std::string priv = work_ + c.name + ".pem";
    std::vector<std::string> args{"genpkey"};
    args.insert(args.end(), c.genpkey.begin(), c.genpkey.end());
    args.insert(args.end(), {"-out", priv});
    ASSERT_EQ(OpenSsl(args), 0) << c.name;
    ASSERT_EQ(OpenSsl({"pkey", "-in", priv, "-pubout", "-out", priv + ".pub"}), 0) << c.name;
    std::string why;
    EXPECT_FALSE(SignData(*ReadWholeFile(priv), "data", &why)) << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    why.clear();
    EXPECT_FALSE(VerifySignature(*ReadWholeFile(priv + ".pub"), "data", std::string("\x30\x06\x02\x01\x01\x02\x01\x01", 8),
                                 &why))
        << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
  }
}

}  // namespace
}  // namespace qor::platform::test
