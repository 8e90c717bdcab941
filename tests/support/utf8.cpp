// Reading one UTF-8 character.
#include "tests/support/utf8.h"

char32_t utf8_decode(std::string_view text, std::size_t& at)
{
    constexpr char32_t replacement = 0xFFFD;
    auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80)
        return lead;
    int more = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : -1;
    if (more < 0 || at + static_cast<std::size_t>(more) > text.size())
        return replacement;
    char32_t c = lead & (0x3F >> more);
    for (int k = 0; k < more; ++k) {
        auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80)
            return replacement;
        c = c << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[more] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return replacement;
    at += static_cast<std::size_t>(more);
    return c;
}
