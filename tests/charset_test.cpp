// The character set taken from the locale settings' names, and where the
// names leave it to the C library.
#include "console/charset.h"

#include <gtest/gtest.h>

namespace {

TEST(Charset, TheSettingThatDecidesLcCtypeIsReadByName)
{
    const char* unset = nullptr;
    struct Case {
        const char *lc_all, *lc_ctype, *lang;
        Charset expected;
    } cases[] = {
        {"C.UTF-8", unset, unset, Charset::utf8},
        {unset, unset, "en_US.utf8", Charset::utf8},
        {unset, "de_DE.Utf-8@euro", unset, Charset::utf8},
        // LC_ALL outranks LC_CTYPE, which outranks LANG.
        {"C", "en_US.UTF-8", "en_US.UTF-8", Charset::other},
        {"POSIX", unset, "C.UTF-8", Charset::other},
        {unset, "C", "en_US.UTF-8", Charset::other},
        {unset, "en_US.UTF-8", "C", Charset::utf8},
        // An empty setting counts as unset.
        {"", "", "C.UTF-8", Charset::utf8},
        {"", unset, "", Charset::other},
        {unset, unset, unset, Charset::other},
        // Names that say no character set, or another one: the locale tells.
        {unset, unset, "en_US", Charset::ask_the_locale},
        {unset, unset, "de_DE.ISO-8859-15", Charset::ask_the_locale},
        {"ru_RU.KOI8-R", unset, "C.UTF-8", Charset::ask_the_locale},
        {unset, unset, "C.ascii", Charset::ask_the_locale},
    };
    for (const Case& c : cases)
        EXPECT_EQ(charset_by_name(c.lc_all, c.lc_ctype, c.lang), c.expected)
            << (c.lc_all ? c.lc_all : "(unset)") << " / " << (c.lc_ctype ? c.lc_ctype : "(unset)") << " / "
            << (c.lang ? c.lang : "(unset)");
}

} // namespace
