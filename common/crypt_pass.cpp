#include "common/crypt_pass.h"

#ifndef QOR_CRYPT_KEY
#define QOR_CRYPT_KEY 0x00FF
#endif

namespace qor {

std::uint16_t CryptKey() { return static_cast<std::uint16_t>(QOR_CRYPT_KEY); }

std::string CryptPass(const std::string& text, std::uint16_t key) {
  std::string out = text;
  const auto k = static_cast<unsigned char>(key & 0xFF);
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ k);
  return out;
}

}  // namespace qor
