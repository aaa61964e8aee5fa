#pragma once

// Small text rules shared by the parsers.
//
// Decimal numbers as the client reads them from addresses and headers:
//   number = [ "+" / "-" ] 1*DIGIT
// with nothing before or after, within the range of the result type. Text
// outside that range is not a number, so a Content-Length beyond 2^63 - 1
// counts as no number at all.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The longest line of a head or of a chunk-size line that the client reads.
inline constexpr std::size_t kMaxLineLength = 16384;

std::optional<int32_t> parseDecimal32(std::string_view text);
std::optional<int64_t> parseDecimal64(std::string_view text);

// The value of a hexadecimal digit in either letter case; -1 for any other
// character.
int hexValue(char c);

// "%" and two hexadecimal digits stand for that byte; any other "%" is
// itself.
std::string percentDecoded(std::string_view text);
// Appends "%" and the byte's two hexadecimal digits in upper case.
void appendPercentEscape(std::string& text, unsigned char byte);
// Bytes a peer sent, as a failure text shows them: control bytes, which
// would be invisible there or break its line, as "%" and two hexadecimal
// digits; every other byte as it is.
std::string shownInText(std::string_view bytes);

// The largest TCP port; a port is a number from 1 to it.
inline constexpr int32_t kLargestPort = 65535;
bool isValidPort(int32_t port);

// ASCII letters in lower case, every other byte as it is.
char asciiLower(char c);
std::string asciiLowered(std::string_view text);

// Letter case ignored, ASCII only: header names, schemes and host names.
bool equalsNoCase(std::string_view a, std::string_view b);
bool containsNoCase(std::string_view text, std::string_view part);
std::string_view trimSpaces(std::string_view text);
// The items of a comma-separated header value, each without the spaces
// around it; empty items included, so "a,,b" has three.
std::vector<std::string_view> listItems(std::string_view text);
