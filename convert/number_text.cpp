/*
 * Parses decimal numbers from the front of a text. Both readers skip white space and take the sign
 * themselves, work on an unsigned magnitude and apply the sign last. Neither reports an error:
 * text without a number gives 0, which is left to the caller's range checks. The real reader
 * leaves the conversion to std::from_chars and asks overflows only about a range error, which does
 * not tell too large from too small.
 */
#include "convert/number_text.h"

#include <charconv>
#include <limits>

namespace tessaline {
namespace {

constexpr bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view skipLeadingSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isAsciiSpace(text[i]))
    ++i;
  return text.substr(i);
}

// Sign of the decimal exponent of an out-of-range number: positive means it overflowed.
// body holds the matched unsigned digits, point and exponent.
bool overflows(std::string_view body) {
  std::size_t i = 0;
  long long magnitude = 0;
  bool seenNonZero = false;
  while (i < body.size() && isDigit(body[i])) {
    if (body[i] != '0')
      seenNonZero = true;
    // Leading zeros do not count: "00123" gives 3, as in 0.123 times ten to the 3.
    if (seenNonZero)
      ++magnitude;
    ++i;
  }
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isDigit(body[i])) {
      if (seenNonZero)
        break;
      if (body[i] != '0') {
        seenNonZero = true;
        break;
      }
      // Each zero between the point and the first other digit lowers the power: "0.001" gives -2.
      --magnitude;
      ++i;
    }
  }
  while (i < body.size() && body[i] != 'e' && body[i] != 'E')
    ++i;
  if (i < body.size()) {
    ++i;
    bool negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-'))
      negative = body[i++] == '-';
    long long exponent = 0;
    while (i < body.size() && isDigit(body[i])) {
      // Further digits are dropped once the exponent reaches a billion, so a long run of them
      // cannot overflow.
      if (exponent < 1'000'000'000)
        exponent = exponent * 10 + (body[i] - '0');
      ++i;
    }
    magnitude += negative ? -exponent : exponent;
  }
  // Near the limits of double the sign is enough: "1e400" gives 1 + 400, "0.1e-400" gives 0 - 400.
  return magnitude > 0;
}

}  // namespace

double readDecimalReal(std::string_view text) {
  text = skipLeadingSpace(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A decimal number starts with a digit, or with a point followed by a digit.
  const bool startsNumber =
      !text.empty() &&
      (isDigit(text[0]) || (text[0] == '.' && text.size() > 1 && isDigit(text[1])));
  // std::from_chars would accept "inf", "nan" and a minus sign of its own, so "+-5" has to stop
  // here.
  if (!startsNumber)
    return 0.0;

  double value = 0.0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    const std::string_view body(text.data(), static_cast<std::size_t>(end - text.data()));
    value = overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc{}) {
    value = 0.0;
  }
  return negative ? -value : value;
}

std::int32_t readDecimalInteger(std::string_view text) {
  text = skipLeadingSpace(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // One above the largest 32-bit value, so that the magnitude of -2147483648 fits; positive
  // results are cut back by one below.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (const char c : text) {
    if (!isDigit(c))
      break;
    // Clamping at every digit keeps the product within 64 bits however long the text is.
    magnitude = std::min(kLimit, magnitude * 10 + (c - '0'));
  }
  const std::int64_t value = negative ? -magnitude : std::min(magnitude, kLimit - 1);
  return static_cast<std::int32_t>(value);
}

}  // namespace tessaline
