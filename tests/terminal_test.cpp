// The real program on a pseudo-terminal: the terminal is left as it was
// found, however the program ends.
#include "tests/support/expected_screen.h"
#include "tests/support/named_case.h"
#include "tests/support/program_run.h"
#include "tests/support/run_end.h"
#include "tests/support/pty_process.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

TEST(Terminal, ModesAreRestoredAfterANormalEnd)
{
    ScratchDir dir;
    ProgramRun run(dir);
    run.settle(300, 3000);
    run.type("MAV\r");
    run.settle(200, 2000);
    end_run(run, {.keys = "\r", .max_ms = 5000});
}

TEST(Terminal, KeysTypedAheadNeverReachTheShell)
{
    ScratchDir dir;
    RunOptions options;
    options.keep_leftover = true;
    ProgramRun run(dir, options);
    run.settle(300, 3000);
    // Accepted, continued, and a secret typed after the end: it must be
    // discarded, not left for the shell to echo.
    ASSERT_NO_FATAL_FAILURE(end_run(run, {.keys = "MAV\r\rsecret", .max_ms = 5000}));
    EXPECT_EQ(dir.read("leftover"), "");
}

class TerminalSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminalSignal, ModesAreRestoredWhenKilled)
{
    ScratchDir dir;
    ProgramRun run(dir);
    pid_t program = run.program_pid();
    ASSERT_GT(program, 0);
    run.settle(300, 3000);
    // It dies by the signal itself.
    end_run(run, {.signal = GetParam(), .max_ms = 5000});
}

// Every signal whose default action ends the process, the real-time ones
// included (counted from SIGRTMIN, which the C library may move).
std::vector<int> ending_signals()
{
    return {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGSEGV, SIGPIPE,  SIGUSR1,      SIGUSR2,     SIGALRM,
            SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMIN + 7, SIGRTMAX};
}

std::string signal_name(int signal_number)
{
    if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX)
        return "RTMIN" + std::to_string(signal_number - SIGRTMIN);
    return sigabbrev_np(signal_number);
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalSignal, ::testing::ValuesIn(ending_signals()),
                         [](const auto& info) { return signal_name(info.param); });

struct CleanRowCase : NamedCase {
    int signal_number;
    int columns, rows;
};

class TerminalEndedBySignal : public ::testing::TestWithParam<CleanRowCase> {};

// A signal's restore, as a normal end, leaves the screen where it was and
// the cursor at the start of a clean row below it and below the size
// notice, so what comes next overwrites neither. Run without a shell,
// whose report of the signal would land on that row.
TEST_P(TerminalEndedBySignal, LeavesTheCursorOnACleanRow)
{
    const CleanRowCase& c = GetParam();
    ScratchDir dir;
    PtyProcess process({{PASSWRD1_BINARY}, c.columns, c.rows, {}, dir.path.string()});
    ASSERT_TRUE(process.read_until("Enter PassWord", 10000));
    process.read_until_quiet(300, 3000);
    kill(process.pid(), c.signal_number);
    ASSERT_TRUE(process.wait_exit(5000)) << "still running after the signal";
    process.read_until_quiet(100, 1000);
    ASSERT_TRUE(WIFSIGNALED(process.wait_status()));
    EXPECT_EQ(WTERMSIG(process.wait_status()), c.signal_number);

    EmulatedTerminal terminal(c.columns, c.rows);
    terminal.push(process.output());
    bool small = c.columns < screen_columns || c.rows < screen_rows;
    int rows_for_screen = small ? c.rows - 1 : c.rows;
    ShowRules rules;
    rules.rows = std::min(screen_rows, rows_for_screen);
    rules.columns = std::min(screen_columns, c.columns);
    rules.left = std::max(0, (c.columns - screen_columns) / 2);
    rules.top = std::max(0, (rows_for_screen - screen_rows) / 2);
    rules.notice_row = small ? c.rows - 1 : -1;
    ExpectedScreen expected;
    EXPECT_EQ(compare_screen(expected.prompt(1), terminal, after_the_end(rules, c.rows)), "");
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalEndedBySignal,
                         ::testing::Values(CleanRowCase{"TermAtTheSizeOfTheScreen", SIGTERM, 80, 25},
                                           CleanRowCase{"HangupSignalUnderTheSizeNotice", SIGHUP, 80, 24},
                                           CleanRowCase{"TermInALargerTerminal", SIGTERM, 100, 30}),
                         case_name);

// A terminal whose sgr0 is 2.8 KB: the bytes a signal's end sends are
// whole, the long rendition reset, the cursor made normal and the keypad
// let go, in that order at the very end.
TEST(Terminal, RestoreBytesAreWholeWithALongCapability)
{
    ScratchDir dir;
    std::string sgr0;
    for (int i = 0; i < 700; ++i)
        sgr0 += "\x1b[m";
    std::string source = "long-sgr0|xterm with a 2.8 KB sgr0,\n\tsgr0=";
    for (int i = 0; i < 700; ++i)
        source += "\\E[m";
    source += ", use=xterm-256color,\n";
    std::ofstream(dir.path / "entry.src") << source;
    std::string tic = "tic -x -o " + (dir.path / "terminfo").string() + " " + (dir.path / "entry.src").string() + " 2>/dev/null";
    ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
    PtyProcess process({{PASSWRD1_BINARY}, 80, 25, {"TERM=long-sgr0", "TERMINFO=" + (dir.path / "terminfo").string()},
                        dir.path.string()});
    ASSERT_TRUE(process.read_until("Enter PassWord", 10000));
    process.read_until_quiet(300, 3000);
    std::size_t from = process.output().size();
    kill(process.pid(), SIGTERM);
    ASSERT_TRUE(process.wait_exit(5000)) << "still running after SIGTERM";
    process.read_until_quiet(100, 1000);
    std::string end = process.output().substr(from);
    const std::string cnorm = "\x1b[?12l\x1b[?25h", rmkx = "\x1b[?1l\x1b>";
    // The cursor goes from the field to column 1 of row 25, and on to a
    // new line.
    EXPECT_EQ(end, sgr0 + "\x1b[25;1H\r\n" + cnorm + rmkx) << "sent " << end.size() << " bytes";
}

TEST(Terminal, KeyboardSignalsArePlainKeys)
{
    ScratchDir dir;
    ProgramRun run(dir);
    run.settle(300, 3000);
    // Ctrl+C, Ctrl+Z, Ctrl+\ in raw mode: keys of the entry, not signals.
    run.type("\x03\x1a\x1c");
    run.settle(300, 2000);
    pid_t program = run.program_pid();
    ASSERT_GT(program, 0) << "the program was ended by a keyboard signal";
    end_run(run, {.signal = SIGTERM, .max_ms = 5000});
}

TEST(Terminal, HangupEndsTheProgram)
{
    ScratchDir dir;
    PtyProcess process({{PASSWRD1_BINARY}, 80, 25, {}, dir.path.string()});
    process.read_until_quiet(300, 3000);
    process.hang_up();
    ASSERT_TRUE(process.wait_exit(5000)) << "still running after a hangup";
    EXPECT_TRUE(WIFSIGNALED(process.wait_status()));
}

TEST(Terminal, RefusesToRunWithoutATerminal)
{
    ScratchDir dir;
    std::string command = std::string(PASSWRD1_BINARY) + " </dev/null >" + (dir.path / "out").string() + " 2>" + (dir.path / "err").string();
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    std::string err = dir.read("err");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(dir.read("out"), "");
}

// Terminal types the program can't draw on: each is refused before the
// terminal is touched, with one line on standard error and status 2.
struct RefusedTerminal : NamedCase {
    const char* term;
    const char* terminfo_source;  // compiled into a TERMINFO directory; null: the system's
    const char* message;
};

class TerminalRefused : public ::testing::TestWithParam<RefusedTerminal> {};

TEST_P(TerminalRefused, WithOneLineAndStatus2)
{
    const RefusedTerminal& refused = GetParam();
    ScratchDir dir;
    std::vector<std::string> env = {std::string("TERM=") + refused.term};
    if (refused.terminfo_source != nullptr) {
        std::ofstream(dir.path / "entry.src") << refused.terminfo_source;
        std::string tic = "tic -x -o " + (dir.path / "terminfo").string() + " " + (dir.path / "entry.src").string();
        ASSERT_EQ(std::system(tic.c_str()), 0) << tic;
        env.push_back("TERMINFO=" + (dir.path / "terminfo").string());
    }
    PtyProcess process({{PASSWRD1_BINARY}, 80, 25, env, dir.path.string()});
    ASSERT_TRUE(process.wait_exit(5000)) << "still running";
    process.read_until_quiet(100, 1000);
    ASSERT_TRUE(WIFEXITED(process.wait_status()));
    EXPECT_EQ(WEXITSTATUS(process.wait_status()), 2);
    // The whole output, so nothing was drawn or switched before the refusal.
    EXPECT_EQ(process.output(), std::string(PASSWRD1_BINARY) + ": " + refused.message + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalRefused,
    ::testing::Values(
        RefusedTerminal{"Dumb", "dumb", nullptr, "terminal type \"dumb\" can't address the cursor"},
        // Clears, moves home and has colours, but can't go to a given cell.
        RefusedTerminal{"EntryWithoutCursorAddress", "nocup",
                        "nocup|a terminal without cursor addressing,\n"
                        "\tam, cols#80, lines#25, colors#8, pairs#64,\n"
                        "\tbel=^G, clear=\\E[H\\E[2J, home=\\E[H, cr=\\r, cud1=\\n,\n"
                        "\tsetaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[m,\n",
                        "terminal type \"nocup\" can't address the cursor"},
        RefusedTerminal{"Unknown", "no-such-terminal", nullptr, "unknown terminal type \"no-such-terminal\""}),
    case_name);

} // namespace
