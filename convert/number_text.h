#pragma once

#include <cstdint>
#include <string_view>

namespace tessaline {

// Reads the way the C library's atof does, always with '.' as the decimal point: leading white
// space, then the longest prefix of the form [sign] digits [. digits] [e [sign] digits]; no such
// prefix reads as 0. Hexadecimal forms, "inf" and "nan" are not decimal numbers and read as 0.
// The value is the correctly rounded double of the prefix (overflow gives infinity).
double readDecimalReal(std::string_view text);

// Reads the way atoi does: leading white space, an optional sign, then the digits up to the first
// other character; no digits read as 0. Values beyond 32 bits saturate.
std::int32_t readDecimalInteger(std::string_view text);

// The white space of the C locale: space, tab, line feed, vertical tab, form feed, return.
constexpr bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace tessaline
