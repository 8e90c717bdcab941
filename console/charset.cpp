// The terminal's character set from the locale settings.
#include "console/charset.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <langinfo.h>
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

bool terminal_takes_utf8()
{
    switch (charset_by_name(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))) {
    case Charset::utf8:
        return true;
    case Charset::other:
        return false;
    case Charset::ask_the_locale:
        break;
    }
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}
