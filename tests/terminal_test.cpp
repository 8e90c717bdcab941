// The real program on a pseudo-terminal: the terminal is left as it was
// found, however the program ends.
#include "tests/support/pty_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A scratch directory of the test's own.
struct ScratchDir {
    fs::path path;
    ScratchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "passwrd1-term-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchDir() { fs::remove_all(path); }
};

// The program run by a shell that records the terminal's modes before and
// after, the exit status, and whatever input is left for the shell.
struct WrappedRun {
    ScratchDir dir;
    PtyProcess process;

    explicit WrappedRun(std::vector<std::string> env = {})
        : process(PtyProcess::Options{
              {"/bin/sh", "-c",
               "stty -g > before; \"$0\"; echo $? > status; stty -g > after; "
               "stty -icanon min 0 time 3; cat > leftover",
               PASSWRD1_BINARY},
              80, 25, std::move(env), dir.path.string()})
    {
    }

    // The pid of the program, the shell's child.
    pid_t program_pid()
    {
        for (int i = 0; i < 200; ++i) {
            std::ifstream children("/proc/" + std::to_string(process.pid()) + "/task/" + std::to_string(process.pid()) + "/children");
            pid_t child = 0;
            if (children >> child && child > 0 && slurp("/proc/" + std::to_string(child) + "/cmdline").rfind(PASSWRD1_BINARY, 0) == 0)
                return child;
            usleep(10000);
        }
        return -1;
    }

    // Wait until the program is blocked reading its first key.
    void wait_until_reading()
    {
        process.read_until_quiet(300, 3000);
    }

    void finish()
    {
        ASSERT_TRUE(process.wait_exit(5000)) << "the shell did not finish";
    }

    std::string file(const char* name) { return slurp(dir.path / name); }
};

TEST(Terminal, ModesAreRestoredAfterANormalEnd)
{
    WrappedRun run;
    run.wait_until_reading();
    run.process.send("MAV\r");
    run.process.read_until_quiet(200, 2000);
    run.process.send("\r");
    run.finish();
    EXPECT_EQ(run.file("status"), "1\n");
    EXPECT_FALSE(run.file("before").empty());
    EXPECT_EQ(run.file("before"), run.file("after"));
}

TEST(Terminal, KeysTypedAheadNeverReachTheShell)
{
    WrappedRun run;
    run.wait_until_reading();
    // Accepted, continued, and a secret typed after the end: it must be
    // discarded, not left for the shell to echo.
    run.process.send("MAV\r\rsecret");
    run.finish();
    EXPECT_EQ(run.file("status"), "1\n");
    EXPECT_EQ(run.file("leftover"), "");
    EXPECT_EQ(run.file("before"), run.file("after"));
}

class TerminalSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminalSignal, ModesAreRestoredWhenKilled)
{
    WrappedRun run;
    pid_t program = run.program_pid();
    ASSERT_GT(program, 0);
    run.wait_until_reading();
    kill(program, GetParam());
    run.finish();
    EXPECT_EQ(run.file("status"), std::to_string(128 + GetParam()) + "\n") << "dies by the signal itself";
    EXPECT_EQ(run.file("before"), run.file("after"));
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

TEST(Terminal, KeyboardSignalsArePlainKeys)
{
    WrappedRun run;
    run.wait_until_reading();
    // Ctrl+C, Ctrl+Z, Ctrl+\ in raw mode: keys of the entry, not signals.
    run.process.send("\x03\x1a\x1c");
    run.process.read_until_quiet(300, 2000);
    pid_t program = run.program_pid();
    ASSERT_GT(program, 0) << "the program was ended by a keyboard signal";
    kill(program, SIGTERM);
    run.finish();
    EXPECT_EQ(run.file("before"), run.file("after"));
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
    std::string err = slurp(dir.path / "err");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(slurp(dir.path / "out"), "");
}

// Terminal types the program can't draw on: each is refused before the
// terminal is touched, with one line on standard error and status 2.
struct RefusedTerminal {
    const char* name;
    const char* term;
    const char* terminfo_source;  // compiled into a TERMINFO directory; null: the system's
    const char* message;
};

void PrintTo(const RefusedTerminal& refused, std::ostream* out) { *out << refused.name; }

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
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
