// Scrambling of stored passwords: each byte XOR the key's low byte; its own inverse.
// Failure: none.
#pragma once

#include <cstdint>
#include <string>

namespace qor {

// The key every program is built with (CMake setting QOR_CRYPT_KEY).
std::uint16_t CryptKey();
std::string CryptPass(const std::string& text, std::uint16_t key);
inline std::string CryptPass(const std::string& text) { return CryptPass(text, CryptKey()); }
// Whether a password's scrambled form comes back whole from an INI value: no NUL, CR or LF,
// no blank or tab at either end (trimmed away), not wrapped in matching quotes (removed).
bool ScrambledStorable(const std::string& password);

}  // namespace qor
