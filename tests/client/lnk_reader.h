// A small reader of Shell Link (.lnk) files for the tests: what a shortcut file says,
// parsed independently of the writer.
#pragma once

#include <cstdint>
#include <string>

namespace qor::test {

// Filled by ReadLnk; when the header check fails, valid stays false and every other field keeps
// its default.
struct LnkInfo {
  bool valid = false;
  std::string target;  // LinkInfo's local base path
  std::string description, workingDir, arguments, iconLocation;
  int iconIndex = 0;
  int showCommand = 0;
};

inline LnkInfo ReadLnk(const std::string& b) {
  LnkInfo r;
  // Little-endian 16-bit read that yields 0 past the end, so a truncated file reads as zeros
  // instead of out of bounds.
  auto u16 = [&](std::size_t p) -> std::uint32_t {
    return p + 2 <= b.size() ? static_cast<unsigned char>(b[p]) | static_cast<unsigned char>(b[p + 1]) << 8 : 0;
  };
  auto u32 = [&](std::size_t p) { return u16(p) | u16(p + 2) << 16; };
  static const char kClsid[] = "\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46";
  // The header must be at least 0x4C bytes, declare its own size as 0x4C, and carry the fixed 16
  // bytes at offset 4.
  if (b.size() < 0x4C || u32(0) != 0x4C || b.compare(4, 16, std::string(kClsid, 16)) != 0) return r;
  const std::uint32_t flags = u32(20);
  r.iconIndex = static_cast<int>(u32(56));
  r.showCommand = static_cast<int>(u32(60));
  std::size_t p = 0x4C;
  // Skips the ID list by its 2-byte size plus that field; a size of 0x20 moves p from 0x4C to
  // 0x6E.
  if (flags & 0x01) p += 2 + u16(p);  // target ID list
  if (flags & 0x02) {
    const std::size_t info = p;
    // The path's offset counts from LinkInfo's start, and the path runs to its NUL.
    const std::uint32_t base = u32(info + 16);
    for (std::size_t i = info + base; i < b.size() && b[i] != '\0'; ++i) r.target += b[i];
    // LinkInfo's first field is its whole size.
    p += u32(info);
  }
  const bool unicode = flags & 0x80;
  // A character count is followed by 2-byte units or single bytes, each encoded as UTF-8; for
  // example, 0xE9 becomes C3 A9.
  auto str = [&](std::string* out) {
    const std::uint32_t n = u16(p);
    p += 2;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t c = unicode ? u16(p + 2 * i) : static_cast<unsigned char>(b[p + i]);
      if (c < 0x80) {
        *out += static_cast<char>(c);
      } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    p += unicode ? 2 * n : n;
  };
  // Read only to advance p past it.
  std::string relative;
  // These reads go in flag order, since each one moves p to the next string.
  if (flags & 0x04) str(&r.description);
  if (flags & 0x08) str(&relative);
  if (flags & 0x10) str(&r.workingDir);
  if (flags & 0x20) str(&r.arguments);
  if (flags & 0x40) str(&r.iconLocation);
  // Accepted only when four zero bytes follow the strings.
  r.valid = p + 4 <= b.size() && u32(p) == 0;
  return r;
}

}  // namespace qor::test
