// The terminal's entry as the program reads it and sends its strings:
// capabilities absent or cancelled, direct colours, extended names, from
// entries compiled by tic into a TERMINFO directory of the test's own;
// strings expanded for their parameters.
#include "console/terminfo.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The entries in source compiled into dir's directory "terminfo"; its path.
std::string compile_entries(const ScratchDir& dir, const std::string& source)
{
    std::ofstream(dir.path / "entries.src") << source;
    std::string terminfo = (dir.path / "terminfo").string();
    std::string tic = "tic -x -o " + terminfo + " " + (dir.path / "entries.src").string();
    EXPECT_EQ(std::system(tic.c_str()), 0) << tic;
    return terminfo;
}

// The capabilities of entry name, looked up in the directory terminfo
// first (null: the system's only).
TermCaps caps_of(const char* name, const std::string* terminfo = nullptr)
{
    static int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (terminfo != nullptr)
        setenv("TERMINFO", terminfo->c_str(), 1);
    bool loaded = terminfo_load(name, null_fd);
    unsetenv("TERMINFO");
    EXPECT_TRUE(loaded) << "no terminfo entry for " << name;
    return term_caps_from_terminfo();
}

TEST(Terminfo, AbsentAndCancelledCapabilitiesReadAsNone)
{
    ScratchDir dir;
    std::string terminfo = compile_entries(dir,
        "passwrd1-full|a terminal with a capability of each kind,\n"
        "\tam, xenl, colors#8,\n"
        "\tcup=\\E[%i%p1%d;%p2%dH, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, E3=\\E[3J,\n"
        "passwrd1-cancelled|the same with some cancelled,\n"
        "\tam@, colors@, setab@, E3@, use=passwrd1-full,\n"
        "passwrd1-bare|a terminal with cursor addressing only,\n"
        "\tcup=\\E[%i%p1%d;%p2%dH,\n");
    TermCaps full = caps_of("passwrd1-full", &terminfo);
    TermCaps cancelled = caps_of("passwrd1-cancelled", &terminfo);
    TermCaps bare = caps_of("passwrd1-bare", &terminfo);

    EXPECT_TRUE(full.flag(Cap::auto_margins));
    EXPECT_FALSE(cancelled.flag(Cap::auto_margins));
    EXPECT_TRUE(cancelled.flag(Cap::eat_newline_glitch)) << "kept from the entry it uses";
    EXPECT_FALSE(full.flag(Cap::back_color_erase));

    EXPECT_EQ(full.number(Cap::colors), 8);
    EXPECT_EQ(cancelled.number(Cap::colors), 0);
    EXPECT_EQ(bare.number(Cap::colors), 0);

    EXPECT_EQ(full.text(Cap::set_background), "\x1b[4%p1%dm");
    EXPECT_EQ(cancelled.text(Cap::set_background), "");
    EXPECT_EQ(cancelled.text(Cap::set_foreground), "\x1b[3%p1%dm");
    EXPECT_EQ(bare.text(Cap::set_foreground), "");
    // E3 is one of ncurses' extended names.
    EXPECT_EQ(full.text(Cap::clear_scrollback), "\x1b[3J");
    EXPECT_EQ(cancelled.text(Cap::clear_scrollback), "");
    EXPECT_EQ(bare.text(Cap::clear_scrollback), "");
}

TEST(Terminfo, DirectColoursCountAsSixteenAndMore)
{
    EXPECT_GE(caps_of("xterm-direct").number(Cap::colors), 16);
    EXPECT_EQ(caps_of("xterm-256color").number(Cap::colors), 256);
}

// Each set of parameters gets its own bytes, however often and in whatever
// order they are asked for.
TEST(Terminfo, CapStringExpandsEachSetOfParameters)
{
    CompiledCaps caps(caps_of("xterm-256color"));
    const CapString& cup = caps[Cap::cursor_address];
    for (int pass = 0; pass < 2; ++pass)
        for (int y : {0, 1, 24, 300})
            for (int x : {0, 1, 79, 300}) {
                std::string expected = "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
                std::string out = "before";
                cup.put(out, y, x);
                EXPECT_EQ(out, "before" + expected);
                EXPECT_EQ(cup.size(y, x), expected.size());
            }
    std::string colours;
    for (int colour : {1, 9, 200, 1})
        caps[Cap::set_foreground].put(colours, colour);
    EXPECT_EQ(colours, "\x1b[31m\x1b[91m\x1b[38;5;200m\x1b[31m");
    EXPECT_EQ(caps[Cap::exit_attributes].bytes(), "\x1b(B\x1b[m");
}

} // namespace
