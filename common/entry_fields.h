// Fields of the "|"-separated entries of the computer lists.
// Failure: none; a missing field is "" (field 4: 0).
#pragma once

#include <string>

namespace qor {

// Fields of a "|"-separated entry, trimmed: field n lies before the n-th "|" (empty when that
// "|" is missing); the last field follows the last "|"; field 4 is 0 when not a number.
std::string EntryField1(const std::string& entry);
std::string EntryField2(const std::string& entry);
std::string EntryField3(const std::string& entry);
int EntryField4(const std::string& entry);
std::string EntryFieldLast(const std::string& entry);

}  // namespace qor
