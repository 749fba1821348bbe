// Text helpers of the working model: trimming Unicode white space and
// Unicode lower case, on top of the UTF-8 helpers of core/utf8.h. Pure
// functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace ql::working {

// Trims Unicode white space (the White_Space property) at both ends.
std::string taglia_spazi(std::string_view testo);

// Unicode lower-case mapping of the text (invalid sequences replaced first).
std::string minuscolo(std::string_view testo);

}  // namespace ql::working
