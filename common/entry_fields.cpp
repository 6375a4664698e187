/*
 * Splits computer-list entries on "|": the first three fields and a numeric fourth are taken by
 * position, and the last comes from after the final "|". Each field is passed through
 * TrimControls.
 */
#include "common/entry_fields.h"

#include <charconv>

#include "common/text.h"

namespace qor {
namespace {

// Text between the (n-1)-th and the n-th "|" (n from 1); empty when the n-th is missing.
std::string EntryFieldN(const std::string& entry, int n) {
  std::size_t start = 0;
  // Skips n-1 bars; for "a|b|c" with n 3 the third field has no closing bar, so it comes back
  // empty.
  for (int i = 1; i < n; ++i) {
    const std::size_t bar = entry.find('|', start);
    if (bar == std::string::npos) return {};
    start = bar + 1;
  }
  const std::size_t end = entry.find('|', start);
  if (end == std::string::npos) return {};
  return TrimControls(entry.substr(start, end - start));
}

}  // namespace

std::string EntryField1(const std::string& entry) { return EntryFieldN(entry, 1); }
std::string EntryField2(const std::string& entry) { return EntryFieldN(entry, 2); }
std::string EntryField3(const std::string& entry) { return EntryFieldN(entry, 3); }

int EntryField4(const std::string& entry) {
  std::string text = EntryFieldN(entry, 4);
  // The leading "+" is dropped because from_chars rejects it; an empty text, trailing characters
  // or an out-of-range value give 0.
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

std::string EntryFieldLast(const std::string& entry) {
  const std::size_t bar = entry.rfind('|');
  return TrimControls(bar == std::string::npos ? entry : entry.substr(bar + 1));
}

}  // namespace qor
