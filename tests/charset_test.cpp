// The character set taken from the locale settings' names, and where the
// names leave it to the C library; other sets than UTF-8 through iconv.
#include "terminal/charset.h"

#include <gtest/gtest.h>

#include <string>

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

// UTF-8, ASCII and a set iconv doesn't know have no charset of their own.
TEST(LocaleCharset, OnlyOtherSetsIconvKnowsAreOpened)
{
    EXPECT_EQ(LocaleCharset::open("UTF-8"), nullptr);
    EXPECT_EQ(LocaleCharset::open(""), nullptr);
    EXPECT_EQ(LocaleCharset::open("NO-SUCH-SET-1"), nullptr);
    EXPECT_NE(LocaleCharset::open("ISO-8859-1"), nullptr);
}

// The byte a set writes a character with: only one byte, from 0xA0 on, of
// the character itself.
TEST(LocaleCharset, OwnByteOfEachCharacter)
{
    struct Case {
        const char* codeset;
        char32_t character;
        int byte;
    } cases[] = {
        {"ISO-8859-1", U'\u00E9', 0xE9},      // e acute
        {"ISO-8859-1", U'\u00A0', 0xA0},      // no-break space
        {"ISO-8859-1", U'\u2550', -1},        // double line: not in the set
        {"ISO-8859-15", U'\u20AC', 0xA4},     // euro
        {"ISO-8859-15", U'\u00A4', -1},       // currency sign: replaced by the euro
        {"ISO-8859-5", U'\u0436', 0xD6},      // Cyrillic zhe
        {"KOI8-R", U'\u2550', 0xA0},          // double line
        {"KOI8-R", U'\u2500', -1},            // light line: 0x80, a C1 control elsewhere
        {"CP1252", U'\u20AC', -1},            // euro: 0x80
        {"GB18030", U'\u00E9', -1},           // two bytes: two cells on its terminals
        {"EUC-JP", U'\u2550', -1},
    };
    for (const Case& c : cases) {
        auto charset = LocaleCharset::open(c.codeset);
        ASSERT_NE(charset, nullptr) << c.codeset;
        EXPECT_EQ(charset->byte_for(c.character), c.byte) << c.codeset << " U+" << std::hex << unsigned(c.character);
    }
}

// What the bytes of one character typed make, a byte at a time.
TEST(LocaleCharset, ReadsOneCharacterAtATime)
{
    using Kind = TypedText::Kind;
    struct Case {
        const char* codeset;
        std::string bytes;
        Kind kind;  // after the last byte; every shorter prefix is incomplete
        char32_t character;
    } cases[] = {
        {"ISO-8859-1", "\xe9", Kind::character, U'\u00E9'},
        {"ISO-8859-15", "\xa4", Kind::character, U'\u20AC'},
        {"KOI8-R", "\xa0", Kind::character, U'\u2550'},
        {"GB18030", "\xa8\xa6", Kind::character, U'\u00E9'},
        {"GB18030", "\x81\x30\x81\x30", Kind::character, U'\u0080'},  // four bytes, two of them digits
        {"GB18030", "\xa8\x1b", Kind::invalid, 0},
        {"EUC-JP", "\xa4\xa2", Kind::character, U'\u3042'},  // hiragana a
        {"EUC-JP", "\xff", Kind::invalid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codeset) + " " + testing::PrintToString(c.bytes));
        auto charset = LocaleCharset::open(c.codeset);
        ASSERT_NE(charset, nullptr);
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        for (std::size_t size = 1; size < c.bytes.size(); ++size)
            EXPECT_EQ(charset->read(bytes, size).kind, Kind::incomplete) << size << " bytes";
        TypedText text = charset->read(bytes, c.bytes.size());
        EXPECT_EQ(text.kind, c.kind);
        EXPECT_EQ(text.character, c.character);
    }
}

} // namespace
