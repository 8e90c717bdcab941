// UTF-8 read back in the tests: the pictures of expected screens are
// written in it.
#pragma once

#include <cstddef>
#include <string_view>

// The character (RFC 3629) that begins at text[at], with at moved past it;
// U+FFFD for a sequence that is malformed or cut short, with at moved past
// its first byte.
char32_t utf8_decode(std::string_view text, std::size_t& at);
