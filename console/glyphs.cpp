#include "console/glyphs.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

const Glyph glyphs[256] = {
#include "console/cp437.inc"
};

// Unicode to code, sorted for binary search; built once from the table.
using ReverseEntry = std::pair<char32_t, std::uint8_t>;

std::array<ReverseEntry, 255> make_reverse()
{
    std::array<ReverseEntry, 255> reverse{};
    for (int code = 1; code < 256; ++code)
        reverse[code - 1] = {glyphs[code].unicode, static_cast<std::uint8_t>(code)};
    std::sort(reverse.begin(), reverse.end());
    return reverse;
}

} // namespace

const Glyph& cp437_glyph(std::uint8_t code)
{
    return glyphs[code];
}

int cp437_from_unicode(char32_t unicode)
{
    static const std::array<ReverseEntry, 255> reverse = make_reverse();
    if (unicode == 0xA0)
        return 255;
    auto it = std::lower_bound(reverse.begin(), reverse.end(), ReverseEntry{unicode, 0});
    if (it == reverse.end() || it->first != unicode)
        return -1;
    return it->second;
}
