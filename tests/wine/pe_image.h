// What the Windows loader reads from an .exe's headers: the subsystem decides whether the
// program gets a console window when it starts (3) or none (2, a windowless program).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace qor::test {

constexpr int kSubsystemWindowsGui = 2;
constexpr int kSubsystemWindowsConsole = 3;

// The subsystem field of the PE optional header; -1 when the file is no PE image.
inline int PeSubsystem(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  auto read = [&](std::streamoff at, int bytes) -> long {
    unsigned char b[4] = {};
    in.seekg(at);
    if (!in.read(reinterpret_cast<char*>(b), bytes)) return -1;
    long v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
    return v;
  };
  if (read(0, 2) != 0x5A4D) return -1;  // "MZ"
  const long pe = read(0x3C, 4);
  if (pe <= 0 || read(pe, 4) != 0x4550) return -1;  // "PE\0\0"
  // The optional header follows the 4-byte signature and the 20-byte file header; the
  // subsystem is at offset 68 in both its 32- and 64-bit forms.
  return static_cast<int>(read(pe + 24 + 68, 2));
}

}  // namespace qor::test
