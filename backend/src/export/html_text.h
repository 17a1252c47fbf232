#pragma once
// Text forms of the HTML report: escaping of outside text and its number formats.
#include <cstdint>
#include <string>
#include <string_view>

namespace ombrilane {

// & < > " ' as character references, so outside text can sit in content and attributes.
std::string escape_html(std::string_view text);

// Percent-encoded as one segment of a relative URL path: letters, digits, "-._~", the
// sub-delimiters "!$&'()*+,;=" and "@" stay; every other byte, ":" included (it would read
// as a scheme), becomes "%" and two upper-case hexadecimal digits. "level#1" gives
// "level%231". The result still needs escape_html inside an attribute.
std::string percent_encode_path_segment(std::string_view text);

// One digit after the point, exact ties to the even digit, the sign kept (-0.0).
std::string one_decimal(double value);

// Decimal digits of a figure that may exceed 64 bits.
std::string decimal_text(unsigned __int128 value);

}  // namespace ombrilane
