// The terminal's entry as the program reads it and sends its strings:
// capabilities absent or cancelled, direct colours, extended names, strings
// expanded for their parameters; and the real program on entries made to
// break it, compiled by tic into a TERMINFO directory of the test's own.
#include "terminal/terminfo.h"
#include "tests/support/expected_screen.h"
#include "tests/support/named_case.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_process.h"
#include "tests/support/run_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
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

// terminfo's name of a capability, for messages.
const char* terminfo_name(Cap cap)
{
    static const char* const names[] = {
#define PASSWRD1_CAP_TERMINFO_NAME(name, terminfo_name, kind) terminfo_name,
        PASSWRD1_CAPABILITIES(PASSWRD1_CAP_TERMINFO_NAME)
#undef PASSWRD1_CAP_TERMINFO_NAME
    };
    return names[static_cast<int>(cap)];
}

// Each text capability of caps as read: as given, "" where it is absent.
void expect_texts(const TermCaps& caps, std::initializer_list<std::pair<Cap, const char*>> texts)
{
    for (const auto& [cap, text] : texts)
        EXPECT_EQ(caps.text(cap), text) << terminfo_name(cap);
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

    // E3 is one of ncurses' extended names.
    expect_texts(full, {{Cap::set_background, "\x1b[4%p1%dm"}, {Cap::clear_scrollback, "\x1b[3J"}});
    expect_texts(cancelled,
                 {{Cap::set_background, ""}, {Cap::set_foreground, "\x1b[3%p1%dm"}, {Cap::clear_scrollback, ""}});
    expect_texts(bare, {{Cap::set_foreground, ""}, {Cap::clear_scrollback, ""}});
}

TEST(Terminfo, DirectColoursCountAsSixteenAndMore)
{
    EXPECT_GE(caps_of("xterm-direct").number(Cap::colors), 16);
    EXPECT_EQ(caps_of("xterm-256color").number(Cap::colors), 256);
}

TEST(Terminfo, StringParametersLeaveACapabilityOut)
{
    ScratchDir dir;
    std::string terminfo = compile_entries(dir,
        "passwrd1-strings|capabilities whose parameters terminfo would take as strings,\n"
        "\tsetaf=\\E[3%p1%sm, setab=\\E[4%p1%:-5sm, vpa=\\E[%p1%l%dd,\n"
        "\tcup=\\E[%i%p1%d;%p2%dH, rep=%p1%c\\E[%p2%{1}%-%db, il=\\E[%p1%dL,\n");
    TermCaps caps = caps_of("passwrd1-strings", &terminfo);
    expect_texts(caps, {{Cap::set_foreground, ""},
                        {Cap::set_background, ""},
                        {Cap::row_address, ""},
                        {Cap::cursor_address, "\x1b[%i%p1%d;%p2%dH"},
                        {Cap::repeat_char, "%p1%c\x1b[%p2%{1}%-%db"},
                        {Cap::parm_insert_line, "\x1b[%p1%dL"}});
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

// Padding is taken out wherever terminfo(5) allows it; a "$<" that starts
// no delay is text, sent as it is.
TEST(Terminfo, PaddingIsLeftOutAndOtherTextKept)
{
    struct Case {
        const char* text;
        const char* sent;
    } cases[] = {
        {"\x1b[H$<5>", "\x1b[H"},
        {"$<1500>\x1b[K", "\x1b[K"},
        {"a$<2.5>b$<.5>c$<5.>d", "abcd"},
        {"\x1b[J$<100*/>", "\x1b[J"},
        {"\x1b[J$<100/*>", "\x1b[J"},
        {"$<1>$<2>$<3>", ""},
        // Not padding syntax: no number, a sign, something else inside, no end.
        {"$<>", "$<>"},
        {"$<abc>", "$<abc>"},
        {"$<-5>", "$<-5>"},
        {"$<5x>", "$<5x>"},
        {"$<.>", "$<.>"},
        {"$<5", "$<5"},
        {"$5>", "$5>"},
        {"$", "$"},
        // A "$<" that is text before a delay: the text stays, the delay goes.
        {"$<$<5>>", "$<>"},
        {"$$<5>", "$"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(without_padding(c.text), c.sent) << testing::PrintToString(std::string(c.text));
}

// An entry's padding, in fixed strings and in parameterised ones, also a
// delay that only the parameters make, never reaches what is sent.
TEST(Terminfo, CompiledStringsCarryNoPadding)
{
    ScratchDir dir;
    std::string terminfo = compile_entries(dir,
        "passwrd1-padded|a terminal that asks for padding everywhere,\n"
        "\tcup=\\E[%i%p1%d;%p2%dH$<100000>, sgr0=\\E[m$<20/>, el=\\E[K$<3*>,\n"
        "\tsetaf=\\E[3%p1%dm$<%p1%d>, bel=^G$<100/>,\n");
    TermCaps caps = caps_of("passwrd1-padded", &terminfo);
    CompiledCaps compiled(caps);
    std::string cup;
    compiled[Cap::cursor_address].put(cup, 24, 0);
    EXPECT_EQ(cup, "\x1b[25;1H");
    EXPECT_EQ(compiled[Cap::exit_attributes].bytes(), "\x1b[m");
    EXPECT_EQ(compiled[Cap::clr_eol].bytes(), "\x1b[K");
    EXPECT_EQ(compiled[Cap::bell].bytes(), "\a");
    std::string setaf;
    compiled[Cap::set_foreground].put(setaf, 3);
    EXPECT_EQ(setaf, "\x1b[33m");
    EXPECT_EQ(expand_capability(caps.text(Cap::cursor_address), 0, 79), "\x1b[1;80H");
}

// xterm-256color with one capability replaced, as the entry hostile in a
// TERMINFO directory of dir's.
std::vector<std::string> hostile_environment(const ScratchDir& dir, const std::string& capability)
{
    std::string terminfo = compile_entries(
        dir, "hostile|xterm-256color with one capability replaced,\n\t" + capability + ", use=xterm-256color,\n");
    return {"TERM=hostile", "TERMINFO=" + terminfo};
}

// Wait until a row of the terminal holds text.
bool await_text(ProgramRun& run, const std::string& text)
{
    for (int i = 0; i < 100; ++i) {
        for (int row = 0; row < run.terminal().rows(); ++row)
            if (run.terminal().row_text(row).find(text) != std::string::npos)
                return true;
        run.settle(50, 200);
    }
    return false;
}

struct StringParameterCase : NamedCase {
    const char* capability;
    bool same_screen;  // the screen as on xterm-256color: the capability only saves bytes
};

class TerminfoStringParameter : public ::testing::TestWithParam<StringParameterCase> {};

// terminfo would read the number given for such a parameter as a pointer.
// Every screen of a run that logs in is drawn: three refusals first, so
// that the alert blinks (without the lock, as with an argument).
TEST_P(TerminfoStringParameter, CapabilityGoesUnusedAndTheRunIsWhole)
{
    ScratchDir dir;
    RunOptions options;
    options.env = hostile_environment(dir, GetParam().capability);
    options.args = {"x"};
    ProgramRun run(dir, options);
    if (GetParam().same_screen) {
        ASSERT_EQ(run.await_screen(ExpectedScreen().prompt(1)), "");
    } else {
        ASSERT_TRUE(await_text(run, "Enter PassWord")) << "no prompt";
    }
    run.type("no\rno\rno\rMAV\r");
    ASSERT_TRUE(await_text(run, "Continue")) << "no choice after the accepted entry";
    end_run(run, {.keys = "\r"});
}

INSTANTIATE_TEST_SUITE_P(
    Terminfo, TerminfoStringParameter,
    ::testing::Values(StringParameterCase{"SetForeground", "setaf=\\E[3%p1%sm", false},
                      StringParameterCase{"SetBackground", "setab=\\E[4%p1%lm", false},
                      StringParameterCase{"RowAddress", "vpa=\\E[%i%p1%sd", true},
                      StringParameterCase{"InsertLines", "il=\\E[%p1%sL", true},
                      StringParameterCase{"DeleteLines", "dl=\\E[%p1%sM", true},
                      StringParameterCase{"Repeat", "rep=%p1%s\\E[%p2%{1}%-%db", true},
                      StringParameterCase{"Attributes", "colors#8, sgr=\\E[0%?%p6%t;1%;%?%p4%t;5%;%p6%sm", false}),
    case_name);

TEST(Terminfo, CursorAddressWithAStringParameterIsRefused)
{
    ScratchDir dir;
    PtyProcess process({{PASSWRD1_BINARY}, 80, 25, hostile_environment(dir, "cup=\\E[%i%p1%s;%p2%dH"),
                        dir.path.string()});
    ASSERT_TRUE(process.wait_exit(5000)) << "still running";
    process.read_until_quiet(100, 1000);
    ASSERT_TRUE(WIFEXITED(process.wait_status()));
    EXPECT_EQ(WEXITSTATUS(process.wait_status()), 2);
    EXPECT_EQ(process.output(), std::string(PASSWRD1_BINARY) + ": terminal type \"hostile\" can't address the cursor\r\n");
}

struct PaddingCase : NamedCase {
    const char* capabilities;
};

class TerminfoPadding : public ::testing::TestWithParam<PaddingCase> {};

// Delays of a hundred seconds in the strings every frame and the start and
// end of a run send: the run is drawn and ends at once, and neither the
// delays nor pad characters reach the terminal. terminfo would wait them
// out (npc, as xterm's entry has it), or send the pause as pad characters
// (without npc), at any line speed from pb on.
TEST_P(TerminfoPadding, TakesNoTimeAndSendsNoPadding)
{
    ScratchDir dir;
    RunOptions options;
    options.env = hostile_environment(dir, std::string("cup=\\E[%i%p1%d;%p2%dH$<100000>, sgr0=\\E(B\\E[m$<100000/>, "
                                                       "smkx=\\E[?1h\\E=$<100000>, rmkx=\\E[?1l\\E>$<100000>, ")
                                               + GetParam().capabilities);
    ProgramRun run(dir, options);
    ExpectedScreen expected;
    ASSERT_EQ(run.await_screen(expected.prompt(1)), "");
    run.type("MAV\r");
    ASSERT_EQ(run.await_screen(expected.stars(4).choice()), "");
    ASSERT_NO_FATAL_FAILURE(end_run(run, {.keys = "\r"}));
    EXPECT_EQ(run.output().find("$<"), std::string::npos) << "padding sent as text";
    EXPECT_EQ(run.output().find('\0'), std::string::npos) << "pad characters sent";
}

INSTANTIATE_TEST_SUITE_P(Terminfo, TerminfoPadding,
                         ::testing::Values(PaddingCase{"WaitedOut", "npc"}, PaddingCase{"PadCharacters", "npc@"},
                                           PaddingCase{"PadCharactersFromAnySpeed", "npc@, pb#1, pad=\\0"}),
                         case_name);

// A division of the least integer by -1 traps inside terminfo's own
// evaluation; the program dies by that signal with the terminal restored.
TEST(Terminfo, ArithmeticThatTrapsEndsTheRunWithTheTerminalRestored)
{
    ScratchDir dir;
    RunOptions options;
    options.env = hostile_environment(dir, "setaf=\\E[3%{1073741824}%{2}%*%{0}%{1}%-%/%dm");
    ProgramRun run(dir, options);
    ASSERT_NO_FATAL_FAILURE(end_run(run, {.status = std::to_string(128 + SIGFPE)}));
    // xterm-256color's rmkx ends the restore; only the shell's report of
    // the signal follows.
    const std::string keypad_off = "\x1b[?1l\x1b>";
    std::size_t restored = run.output().rfind(keypad_off);
    ASSERT_NE(restored, std::string::npos) << testing::PrintToString(run.output());
    EXPECT_EQ(run.output().find('\x1b', restored + keypad_off.size()), std::string::npos)
        << testing::PrintToString(run.output());
    EXPECT_TRUE(run.terminal().cursor_visible());
}

} // namespace
