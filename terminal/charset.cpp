// The terminal's character set from the locale settings.
#include "terminal/charset.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <initializer_list>
#include <langinfo.h>
#include <sodium.h>
#include <strings.h>

namespace {

bool names_utf8(const char* name)
{
    for (const char* at = name; *at != '\0'; ++at)
        if (strncasecmp(at, "UTF-8", 5) == 0 || strncasecmp(at, "UTF8", 4) == 0)
            return true;
    return false;
}

} // namespace

Charset charset_by_name(const char* lc_all, const char* lc_ctype, const char* lang)
{
    const char* name = "";
    for (const char* setting : {lc_all, lc_ctype, lang})
        if (setting != nullptr && *setting != '\0') {
            name = setting;
            break;
        }
    if (names_utf8(name))
        return Charset::utf8;
    if (*name == '\0' || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
        return Charset::other;
    return Charset::ask_the_locale;
}

std::string terminal_codeset()
{
    switch (charset_by_name(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))) {
    case Charset::utf8:
        return "UTF-8";
    case Charset::other:
        return "";
    case Charset::ask_the_locale:
        break;
    }
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    // A locale that isn't installed leaves C, whose set is ASCII.
    if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0)
        return "";
    return codeset;
}

namespace {

// char32_t as iconv names it.
const char* const unicode_name = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

iconv_t as_iconv(void* cd) { return static_cast<iconv_t>(cd); }

} // namespace

std::unique_ptr<LocaleCharset> LocaleCharset::open(const std::string& codeset)
{
    if (codeset.empty() || codeset == "UTF-8")
        return nullptr;
    iconv_t to_unicode = iconv_open(unicode_name, codeset.c_str());
    if (to_unicode == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    iconv_t from_unicode = iconv_open(codeset.c_str(), unicode_name);
    if (from_unicode == reinterpret_cast<iconv_t>(-1)) {
        iconv_close(to_unicode);
        return nullptr;
    }
    return std::unique_ptr<LocaleCharset>(new LocaleCharset(to_unicode, from_unicode));
}

LocaleCharset::LocaleCharset(void* to_unicode, void* from_unicode)
    : to_unicode_(to_unicode), from_unicode_(from_unicode)
{
}

LocaleCharset::~LocaleCharset()
{
    iconv_close(as_iconv(to_unicode_));
    iconv_close(as_iconv(from_unicode_));
}

int LocaleCharset::byte_for(char32_t c) const
{
    iconv_t cd = as_iconv(from_unicode_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char32_t in_char = c;
    char out_bytes[8];
    char* in = reinterpret_cast<char*>(&in_char);
    char* out = out_bytes;
    std::size_t in_left = sizeof in_char, out_left = sizeof out_bytes;
    if (iconv(cd, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) || in_left != 0)
        return -1;
    // Any shift back to the set's first state, for the stateful ones.
    iconv(cd, nullptr, nullptr, &out, &out_left);
    if (out - out_bytes != 1)
        return -1;
    int byte = static_cast<unsigned char>(out_bytes[0]);
    return byte >= 0xA0 ? byte : -1;
}

TypedText LocaleCharset::read(const unsigned char* bytes, std::size_t size) const
{
    iconv_t cd = as_iconv(to_unicode_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    unsigned char in_bytes[KeyDecoder::max_character_bytes];
    std::size_t in_left = std::min(size, sizeof in_bytes);
    std::memcpy(in_bytes, bytes, in_left);
    char32_t out_char = 0;
    char* in = reinterpret_cast<char*>(in_bytes);
    char* out = reinterpret_cast<char*>(&out_char);
    std::size_t out_left = sizeof out_char;
    std::size_t done = iconv(cd, &in, &in_left, &out, &out_left);
    int error = errno;
    sodium_memzero(in_bytes, sizeof in_bytes);
    TypedText text;
    if (done == static_cast<std::size_t>(-1)) {
        // EINVAL: the bytes end inside a character. EILSEQ: none is there.
        // E2BIG: they make more than one character, which no key is.
        if (error == EINVAL)
            text.kind = TypedText::Kind::incomplete;
        return text;
    }
    if (out_left == 0) {
        text.kind = TypedText::Kind::character;
        text.character = out_char;
    } else {
        // Only a shift of state so far.
        text.kind = TypedText::Kind::incomplete;
    }
    sodium_memzero(&out_char, sizeof out_char);
    return text;
}
