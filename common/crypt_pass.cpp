/*
 * Scrambles a text by XORing every byte with the low byte of a key, so scrambling twice with the
 * same key gives the text back; ScrambledStorable checks that the scrambled form survives an INI
 * value.
 */
#include "common/crypt_pass.h"

#ifndef QOR_CRYPT_KEY
#define QOR_CRYPT_KEY 0x00FF
#endif

namespace qor {

std::uint16_t CryptKey() { return static_cast<std::uint16_t>(QOR_CRYPT_KEY); }

std::string CryptPass(const std::string& text, std::uint16_t key) {
  std::string out = text;
  // Only the low byte counts: the keys 0x1234 and 0x0034 scramble alike.
  const auto k = static_cast<unsigned char>(key & 0xFF);
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ k);
  return out;
}

bool ScrambledStorable(const std::string& password) {
  const std::string s = CryptPass(password);
  // The length 3 keeps the NUL in the set; without it the literal would end before the NUL.
  if (s.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) return false;
  if (s.empty()) return true;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (blank(s.front()) || blank(s.back())) return false;
  return !(s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front());
}

}  // namespace qor
