// Written by hand: Debian's liblnk only reads shortcut files, and the format needed here is a
// few fixed structures.
#include "client/actions/shell_link.h"

#include <cstdint>

#include "platform/files.h"

namespace qor::client::actions {
namespace {

constexpr std::uint32_t kHasLinkInfo = 0x02;
constexpr std::uint32_t kHasName = 0x04;
constexpr std::uint32_t kHasWorkingDir = 0x10;
constexpr std::uint32_t kHasArguments = 0x20;
constexpr std::uint32_t kHasIconLocation = 0x40;
constexpr std::uint32_t kIsUnicode = 0x80;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x01;
constexpr std::uint32_t kDriveFixed = 3;

void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// UTF-8 to UTF-16LE code units; a byte that is not valid UTF-8 stands for itself (Latin-1).
std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = c;
    std::size_t len = 1;
    if (c >= 0xC0 && c < 0xE0) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c < 0xF0) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c < 0xF8) len = 4, cp = c & 0x07;
    bool valid = len == 1 ? c < 0x80 : i + len <= s.size();
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!valid) {
      cp = c;
      len = 1;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

// A StringData entry: count of UTF-16 units, then the units.
void PutCountedString(std::string& out, const std::string& text) {
  const std::u16string u = Utf16(text);
  Put16(out, static_cast<std::uint32_t>(u.size()));
  for (char16_t ch : u) Put16(out, ch);
}

void PutZeroTerminated16(std::string& out, const std::string& text) {
  for (char16_t ch : Utf16(text)) Put16(out, ch);
  Put16(out, 0);
}

// LinkInfo with a volume (fixed drive, no label) and the target as local base path, in the
// system's code page and, for readers that want it, in UTF-16.
std::string LinkInfo(const std::string& target) {
  constexpr std::uint32_t kHeaderSize = 0x24;
  std::string volume;
  Put32(volume, 0x11);        // VolumeIDSize: the four fields and the empty label
  Put32(volume, kDriveFixed);
  Put32(volume, 0);           // serial number
  Put32(volume, 0x10);        // label offset
  volume += '\0';
  const std::uint32_t volumeOffset = kHeaderSize;
  const std::uint32_t baseOffset = volumeOffset + static_cast<std::uint32_t>(volume.size());
  const std::uint32_t suffixOffset = baseOffset + static_cast<std::uint32_t>(target.size()) + 1;
  const std::uint32_t baseUnicodeOffset = suffixOffset + 1;
  std::string tail = volume + target + '\0' + '\0';
  PutZeroTerminated16(tail, target);
  const std::uint32_t suffixUnicodeOffset = kHeaderSize + static_cast<std::uint32_t>(tail.size());
  Put16(tail, 0);
  std::string info;
  Put32(info, kHeaderSize + static_cast<std::uint32_t>(tail.size()));
  Put32(info, kHeaderSize);
  Put32(info, kVolumeIdAndLocalBasePath);
  Put32(info, volumeOffset);
  Put32(info, baseOffset);
  Put32(info, 0);  // no network location
  Put32(info, suffixOffset);
  Put32(info, baseUnicodeOffset);
  Put32(info, suffixUnicodeOffset);
  return info + tail;
}

}  // namespace

std::string ShellLinkBytes(const ShellLink& link) {
  std::uint32_t flags = kIsUnicode;
  if (!link.target.empty()) flags |= kHasLinkInfo;
  if (!link.description.empty()) flags |= kHasName;
  if (!link.workingDir.empty()) flags |= kHasWorkingDir;
  if (!link.arguments.empty()) flags |= kHasArguments;
  if (!link.iconFile.empty()) flags |= kHasIconLocation;

  std::string out;
  Put32(out, 0x4C);  // header size
  // CLSID {00021401-0000-0000-C000-000000000046}
  static const unsigned char kClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  out.append(reinterpret_cast<const char*>(kClsid), sizeof kClsid);
  Put32(out, flags);
  Put32(out, 0);                        // target attributes: unknown
  out.append(24, '\0');                 // creation, access, write times
  Put32(out, 0);                        // target size
  Put32(out, static_cast<std::uint32_t>(link.iconIndex));
  Put32(out, static_cast<std::uint32_t>(link.showCommand));
  Put16(out, 0);                        // hot key
  out.append(10, '\0');                 // reserved
  if (flags & kHasLinkInfo) out += LinkInfo(link.target);
  if (flags & kHasName) PutCountedString(out, link.description);
  if (flags & kHasWorkingDir) PutCountedString(out, link.workingDir);
  if (flags & kHasArguments) PutCountedString(out, link.arguments);
  if (flags & kHasIconLocation) PutCountedString(out, link.iconFile);
  Put32(out, 0);  // terminal block
  return out;
}

bool SaveShellLink(const ShellLink& link, const std::string& path) {
  if (!platform::WriteFileAtomic(path, ShellLinkBytes(link))) return false;
  // An earlier write of this shortcut that a cut ended left its temporary file beside it.
  platform::RemoveWriteLeftovers(platform::ExtractFileDir(path), platform::ExtractFileName(path));
  return true;
}

}  // namespace qor::client::actions
