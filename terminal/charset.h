// The terminal's character set, as the user's locale settings say: whether
// it takes UTF-8, and how another set writes and reads characters.
#pragma once

#include "terminal/keys.h"

#include <memory>
#include <string>

enum class Charset { utf8, other, ask_the_locale };

// What the variable that settles LC_CTYPE (LC_ALL, else LC_CTYPE, else LANG;
// an empty one counts as unset) says by its name alone: UTF-8 when it names
// it ("UTF-8" or "utf8" in any case), another character set for "C",
// "POSIX" or nothing at all, and for any other name the C library's locale
// files must tell.
Charset charset_by_name(const char* lc_all, const char* lc_ctype, const char* lang);

// Decide for this process: by the environment's names, calling setlocale
// only when they don't settle it, which spares reading locale.alias, the
// LC_CTYPE file and the gconv cache at every start (some 60 us, 3 to 5% of
// the start to the first frame). "UTF-8", "" for ASCII
// (C, POSIX), else the locale's own as nl_langinfo(CODESET) names it
// ("ISO-8859-1").
std::string terminal_codeset();

// A character set other than UTF-8 and ASCII, through iconv(3).
class LocaleCharset {
public:
    // The set codeset names, or null where it is UTF-8 or ASCII, or iconv
    // doesn't know it.
    static std::unique_ptr<LocaleCharset> open(const std::string& codeset);
    ~LocaleCharset();
    LocaleCharset(const LocaleCharset&) = delete;
    LocaleCharset& operator=(const LocaleCharset&) = delete;

    // The one byte, from 0xA0 on, that writes c in this set; -1 when the
    // set has none: not the character, or it takes more bytes (its terminals
    // give those two cells), or a byte below 0xA0 (a control, to a terminal
    // of ECMA-48).
    int byte_for(char32_t c) const;
    // What the bytes of one character typed make.
    TypedText read(const unsigned char* bytes, std::size_t size) const;

private:
    LocaleCharset(void* to_unicode, void* from_unicode);
    void* to_unicode_;    // iconv_t
    void* from_unicode_;  // iconv_t
};
