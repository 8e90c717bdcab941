// The PC's font for the Linux console: which font files are taken, and the
// Unicode map that must put every character the terminal layer writes on
// the glyph of its code.
#include "terminal/console_font.h"
#include "console/glyphs.h"
#include "terminal/terminal_output.h"
#include "tests/support/named_case.h"
#include "tests/support/vterm_screen.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <vector>

namespace {

constexpr std::uint16_t glyph_end = 0xFFFF;
constexpr std::uint16_t sequence_start = 0xFFFE;

// Each glyph's table entry as the program's own table gives it, with code
// 0 named as a blank of another width, as the shipped font names it.
std::vector<std::vector<std::uint16_t>> cp437_table()
{
    std::vector<std::vector<std::uint16_t>> table(256);
    for (int code = 0; code < 256; ++code)
        table[code] = {static_cast<std::uint16_t>(cp437_glyph(static_cast<std::uint8_t>(code)).unicode)};
    table[0] = {0x2008};
    return table;
}

// A PSF1 file of 256 glyphs whose rows all hold their code, so a glyph
// read from the wrong place shows; with mode's table flag, table follows.
std::vector<std::uint8_t> psf1(std::uint8_t mode, unsigned height, const std::vector<std::vector<std::uint16_t>>& table)
{
    std::vector<std::uint8_t> file = {0x36, 0x04, mode, static_cast<std::uint8_t>(height)};
    for (unsigned code = 0; code < 256; ++code)
        file.insert(file.end(), height, static_cast<std::uint8_t>(code));
    for (const auto& entry : table) {
        for (std::uint16_t value : entry) {
            file.push_back(static_cast<std::uint8_t>(value & 0xFF));
            file.push_back(static_cast<std::uint8_t>(value >> 8));
        }
        file.push_back(0xFF);
        file.push_back(0xFF);
    }
    return file;
}

struct FontCase : NamedCase {
    std::vector<std::uint8_t> file;
    bool taken;
};

std::vector<FontCase> font_cases()
{
    std::vector<FontCase> cases;
    cases.push_back({{"Cp437Table"}, psf1(0x02, 16, cp437_table()), true});
    cases.push_back({{"NoTable"}, psf1(0x00, 14, {}), true});
    auto aliases = cp437_table();
    aliases[254].insert(aliases[254].begin(), 0x220E);  // ∎ beside ■
    aliases[65] = {};                                   // a glyph the table names nothing for
    cases.push_back({{"AliasesAndAnUnnamedGlyph"}, psf1(0x02, 16, aliases), true});
    auto sequences = cp437_table();
    sequences[178] = {0x2593, sequence_start, 0x0041, 0x0301};
    cases.push_back({{"SequencesAfterTheCharacter"}, psf1(0x06, 16, sequences), true});
    auto only_in_sequence = cp437_table();
    only_in_sequence[178] = {0x2592, sequence_start, 0x2593, 0x0301};
    cases.push_back({{"CharacterOnlyInASequence"}, psf1(0x06, 16, only_in_sequence), false});
    // A font in another order: the shades swapped.
    auto other_order = cp437_table();
    std::swap(other_order[176], other_order[178]);
    cases.push_back({{"AnotherOrder"}, psf1(0x02, 16, other_order), false});
    auto short_table = psf1(0x02, 16, cp437_table());
    short_table.resize(short_table.size() - 2);
    cases.push_back({{"TableCutShort"}, short_table, false});
    auto short_glyphs = psf1(0x00, 16, {});
    short_glyphs.pop_back();
    cases.push_back({{"GlyphsCutShort"}, short_glyphs, false});
    cases.push_back({{"FiveHundredTwelveGlyphs"}, psf1(0x01, 16, {}), false});
    cases.push_back({{"HeightZero"}, psf1(0x00, 0, {}), false});
    cases.push_back({{"HeightOverThirtyTwo"}, psf1(0x00, 33, {}), false});
    auto other_magic = psf1(0x00, 16, {});
    other_magic[1] = 0x05;
    cases.push_back({{"OtherMagic"}, other_magic, false});
    cases.push_back({{"Empty"}, {}, false});
    return cases;
}

class FontFile : public testing::TestWithParam<FontCase> {};

TEST_P(FontFile, TakenOnlyWith256GlyphsInCodePage437Order)
{
    const FontCase& c = GetParam();
    std::optional<PcFont> font = parse_pc_font(c.file.data(), c.file.size());
    ASSERT_EQ(font.has_value(), c.taken);
    if (!font)
        return;
    unsigned height = c.file[3];
    EXPECT_EQ(font->height, height);
    ASSERT_EQ(font->rows.size(), 256u * height);
    for (unsigned code = 0; code < 256; ++code)
        for (unsigned row = 0; row < height; ++row)
            ASSERT_EQ(font->rows[code * height + row], code) << "glyph " << code << ", row " << row;
}

INSTANTIATE_TEST_SUITE_P(Cases, FontFile, testing::ValuesIn(font_cases()), case_name);

// What a Linux console in UTF-8 gets from the terminal layer for every
// code, read back as characters, lands through the map on that code's
// glyph (code 0, drawn blank, on the space's).
TEST(FontMap, EveryCharacterTheTerminalLayerWritesLandsOnItsCode)
{
    std::map<char32_t, unsigned> position;
    for (const unipair& pair : pc_font_map()) {
        EXPECT_TRUE(position.emplace(pair.unicode, pair.fontpos).second)
            << "U+" << std::hex << pair.unicode << " mapped twice";
        EXPECT_LT(pair.fontpos, 256);
    }

    static int null_fd = open("/dev/null", O_WRONLY);
    ASSERT_TRUE(terminfo_load("linux", null_fd));
    TerminalOutput output(term_caps_from_terminfo(), true);
    output.set_size(screen_columns, screen_rows);
    Screen screen;
    for (int code = 0; code < 256; ++code)
        screen.cells[code / screen_columns][code % screen_columns] = {static_cast<std::uint8_t>(code), start_attribute};
    std::string bytes;
    output.render(screen, bytes);
    EmulatedTerminal terminal(screen_columns, screen_rows);
    terminal.push(bytes);

    for (int code = 0; code < 256; ++code) {
        char32_t shown = terminal.cell(code % screen_columns, code / screen_columns).glyph;
        auto at = position.find(shown);
        ASSERT_TRUE(at != position.end()) << "code " << code << ": U+" << std::hex << static_cast<std::uint32_t>(shown) << " has no glyph";
        EXPECT_EQ(at->second, code == 0 ? 32u : static_cast<unsigned>(code)) << "code " << code;
    }
}

// The font the program loads, as the package it recommends installs it:
// the shades, the half blocks and the double lines where code page 437
// has them, the light shade's rows not those of the dark shade.
TEST(FontMap, TheInstalledFontIsInCodePage437Order)
{
    std::optional<PcFont> font = read_pc_font(PASSWRD1_CONSOLE_FONT);
    ASSERT_TRUE(font) << PASSWRD1_CONSOLE_FONT;
    EXPECT_EQ(font->height, 16u);
    auto glyph = [&font](unsigned code) {
        return std::vector<std::uint8_t>(font->rows.begin() + code * font->height,
                                         font->rows.begin() + (code + 1) * font->height);
    };
    auto ink = [&glyph](unsigned code) {
        int dots = 0;
        for (std::uint8_t row : glyph(code))
            dots += __builtin_popcount(row);
        return dots;
    };
    EXPECT_LT(ink(176), ink(177));
    EXPECT_LT(ink(177), ink(178));
    EXPECT_EQ(ink(219), 8 * 16);
    for (std::uint8_t row : glyph(221))
        EXPECT_EQ(row, 0xF0) << "the left half block";
    for (std::uint8_t row : glyph(222))
        EXPECT_EQ(row, 0x0F) << "the right half block";
    // The double vertical line: two strokes in every row.
    for (std::uint8_t row : glyph(186))
        EXPECT_EQ(__builtin_popcount(row ^ (row >> 1)), 4) << "the double line's row " << int{row};
}

} // namespace
