// The real program in a pseudo-terminal, with signals sent from outside:
// job control at a prompt and at the lock, under an interactive shell and
// as the leader of a process group of its own; the end of a locked run
// with a backlog of typed keys; and a terminal that has stopped reading.
#include "tests/support/files.h"
#include "tests/support/named_case.h"
#include "tests/support/proc.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_process.h"
#include "tests/support/run_end.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// "" when the terminal is in raw mode as the program sets it, else what is not.
std::string raw_mode_check(const termios& modes)
{
    std::string wrong;
    if (modes.c_lflag & ECHO)
        wrong += " echo";
    if (modes.c_lflag & ICANON)
        wrong += " icanon";
    if (modes.c_lflag & ISIG)
        wrong += " isig";
    if (modes.c_iflag & ICRNL)
        wrong += " icrnl";
    return wrong.empty() ? "" : "cooked:" + wrong;
}

// An empty sound configuration: the tone rings the terminal's bell.
std::string no_sound(const ScratchDir& dir)
{
    std::ofstream(dir.path / "no-sound.conf").close();
    return "ALSA_CONFIG_PATH=" + (dir.path / "no-sound.conf").string();
}

enum class Stage { prompt, lock };

using Shell = RunOptions::Shell;

// The program started one way or the other, the bell for its tone.
RunOptions launched(Shell shell, const ScratchDir& dir)
{
    RunOptions options;
    options.env = {no_sound(dir)};
    options.shell = shell;
    return options;
}

// Reach the stage: the first prompt box, or the lock after three refusals.
void reach(ProgramRun& run, Stage stage)
{
    ASSERT_TRUE(run.process().read_until("Enter PassWord", 10000));
    ASSERT_GT(run.program_pid(), 0);
    run.process().read_until_quiet(200, 2000);
    if (stage == Stage::lock) {
        run.process().send("a\rb\rc\r");
        ASSERT_TRUE(run.process().read_until("Access Denied!", 10000));
        run.process().read_until_quiet(200, 2000);
    }
}

struct JobCase : NamedCase {
    Shell launch;  // a job of an interactive bash, or a group leader no shell watches
    Stage stage;
    std::vector<int> signals;  // sent in turn from outside
    bool stops;                // the program stops, handing the terminal to the shell
    bool bg_first = false;     // continued in the background before fg
};

class JobControl : public ::testing::TestWithParam<JobCase> {};

// Whatever the signals, the program is never left running on a terminal in
// cooked mode: it stops with the terminal restored and takes it back raw
// on fg, or it goes on in raw mode; locked, it never stops.
TEST_P(JobControl, NeverRunsOnACookedTerminal)
{
    const JobCase& c = GetParam();
    ScratchDir dir;
    ProgramRun run(dir, launched(c.launch, dir));
    reach(run, c.stage);
    pid_t program = run.program_pid();
    std::size_t before_signals = run.process().output().size();

    for (int signal_number : c.signals) {
        kill(program, signal_number);
        run.process().read_until_quiet(150, 1000);
    }
    char state = process_state(program);
    if (c.stops) {
        EXPECT_EQ(state, 'T') << "stopped";
        ASSERT_TRUE(run.process().read_until("Stopped", 3000)) << "the shell has the terminal back";
        // The restore went out before the stop: keypad off, cursor shown.
        EXPECT_NE(run.process().output().find("\x1b[?1l", before_signals), std::string::npos) << "keypad mode ended";
        if (c.bg_first) {
            // Without the terminal it can't go on: it stops again at once.
            run.process().send("bg\r");
            run.process().read_until_quiet(300, 2000);
            EXPECT_EQ(process_state(program), 'T') << "stopped again in the background";
            // The shell's line editor keeps ISIG, which raw mode turns off.
            EXPECT_EQ(run.process().modes().c_lflag & ISIG, static_cast<tcflag_t>(ISIG))
                << "the shell's terminal was taken in the background";
        }
        std::size_t before_fg = run.process().output().size();
        // The shell went on with the rest of its line when the job stopped;
        // now fg stands for the program's end.
        fs::remove(dir.path / "status");
        fs::remove(dir.path / "after");
        run.process().send("fg; echo $? > status; stty -g > after\r");
        // Waited for as such: on a loaded machine the shell's echo of the
        // line and the repaint may come more than a quiet spell apart.
        auto drawn_again = [&] { return run.process().output().find("Enter PassWord", before_fg) != std::string::npos; };
        for (long start = now_ms(); !drawn_again() && now_ms() - start < 5000;)
            run.process().read_until_quiet(50, 250);
        ASSERT_TRUE(drawn_again()) << "the screen is drawn again after fg";
        run.process().read_until_quiet(300, 3000);
        state = process_state(program);
    }
    EXPECT_TRUE(state == 'S' || state == 'R') << "running: state " << state;
    EXPECT_EQ(raw_mode_check(run.process().modes()), "");

    if (c.stage == Stage::prompt) {
        // Keys are read raw, unechoed: Ctrl+C is a key (stepped back over),
        // and the password gets in.
        std::size_t typed_at = run.process().output().size();
        run.process().send("\x03\x7fMAV\r");
        ASSERT_TRUE(run.process().read_until("Continue", 5000)) << "the entry was read";
        EXPECT_EQ(run.process().output().find("MAV", typed_at), std::string::npos) << "the password was echoed";
        end_run(run, {.keys = "\r"});
    } else {
        end_run(run, {.signal = SIGTERM});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outside, JobControl,
    ::testing::Values(
        JobCase{"ShellJobStoppedAtThePrompt", Shell::interactive, Stage::prompt, {SIGTSTP}, true},
        JobCase{"ShellJobStoppedByTtouAtThePrompt", Shell::interactive, Stage::prompt, {SIGTTOU}, true},
        JobCase{"ShellJobStoppedThenSentToTheBackground", Shell::interactive, Stage::prompt, {SIGTSTP}, true, true},
        JobCase{"ShellJobLockedContinuedThenStopped", Shell::interactive, Stage::lock, {SIGCONT, SIGTSTP}, false},
        JobCase{"ShellJobLockedStoppedTwice", Shell::interactive, Stage::lock, {SIGTSTP, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU}, false},
        JobCase{"GroupLeaderAtThePrompt", Shell::none, Stage::prompt, {SIGTSTP}, false},
        JobCase{"GroupLeaderAtThePromptContinuedThenStopped", Shell::none, Stage::prompt,
                {SIGCONT, SIGTSTP, SIGTTIN}, false},
        JobCase{"GroupLeaderLocked", Shell::none, Stage::lock, {SIGCONT, SIGTSTP, SIGTTOU}, false}),
    case_name);

// Keys typed at the lock, more than the kernel's input queue holds, with
// the rest still held by the terminal: when SIGTERM ends the run, none of
// it reaches the shell, which runs nothing of it.
TEST(Outside, BacklogAtTheLockNeverReachesTheShell)
{
    ScratchDir dir;
    ProgramRun run(dir, launched(Shell::interactive, dir));
    reach(run, Stage::lock);
    pid_t program = run.program_pid();

    // Comment lines, and now and then a command that leaves a trace.
    std::string backlog;
    while (backlog.size() < 64 * 1024)
        backlog += "#" + std::string(2000, 'x') + "\r" + (backlog.size() % 8192 < 2100 ? "touch ran\r" : "");
    // The terminal's side: everything is written as fast as the kernel
    // takes it, so what it can't take waits here, as in a terminal.
    std::atomic<bool> pasted{false};
    std::thread paste([&] {
        run.process().send(backlog);
        pasted = true;
    });
    // Here the kernel takes some 20 KB; the rest waits in the paste.
    usleep(300000);
    std::size_t ended_at = run.process().output().size();
    kill(program, SIGTERM);
    // Whoever reads the backlog, its echo is read here meanwhile.
    for (long start = now_ms(); !pasted && now_ms() - start < 20000;)
        run.process().read_until_quiet(20, 50);
    if (!pasted)
        kill(run.process().pid(), SIGKILL);
    paste.join();
    ASSERT_TRUE(pasted) << "the backlog was never taken";
    ASSERT_NO_FATAL_FAILURE(end_run(run, {.status = std::to_string(128 + SIGTERM)}));

    run.process().send("echo alive$((6*7))\r");
    ASSERT_TRUE(run.process().read_until("alive42", 5000)) << "the shell answers";
    EXPECT_EQ(run.process().output().find("touch", ended_at), std::string::npos) << "the shell read some of the backlog";
    EXPECT_FALSE(fs::exists(dir.path / "ran")) << "the shell ran a line of the backlog";
}

// The system call a process waits in, as /proc shows it: its number and
// first arguments ("1 0x1 0x5581... 0x1"), "" when it runs.
std::string waiting_syscall(pid_t pid)
{
    return read_bytes("/proc/" + std::to_string(pid) + "/syscall");
}

// Whether pid waits in a write of one byte (a bell) to standard output.
bool waits_writing_a_bell(pid_t pid)
{
    std::istringstream call(waiting_syscall(pid));
    long number = -1;
    std::string fd, buffer, count;
    call >> number >> fd >> buffer >> count;
    return number == SYS_write && fd == "0x1" && count == "0x1";
}

struct StallCase {
    const char* name;
    Stage stage;
    bool by_bells;  // else by whole repaints
};

// The terminal stops reading (a pseudo-terminal whose other side is not
// read) while the program has frames or bells to send: SIGTERM still ends
// it promptly, and once read again the terminal is left outside any
// sequence.
TEST(Outside, StalledTerminalEndsPromptlyOnSigterm)
{
    const StallCase cases[] = {
        {"stalled_exit_ms_prompt", Stage::prompt, false},
        {"stalled_exit_ms_lock", Stage::lock, false},
        // Backspace in an empty field rings the bell, a byte written
        // straight to standard output.
        {"stalled_exit_ms_bell", Stage::prompt, true},
    };
    for (const StallCase& stall : cases) {
        Stage stage = stall.stage;
        SCOPED_TRACE(stall.name);
        ScratchDir dir;
        ProgramRun run(dir, launched(Shell::recording, dir));
        ASSERT_NO_FATAL_FAILURE(reach(run, stage));
        PtyProcess& process = run.process();
        pid_t program = run.program_pid();

        if (stall.by_bells) {
            // Unread, the bells fill the terminal until one has to wait.
            // Keys go in only as far as the input takes them: a program
            // stalled on its output reads no more, and a send that waited
            // for it would wait for ever.
            const std::string backspaces(64, '\x7f');
            for (int i = 0; i < 20000 && !waits_writing_a_bell(program); ++i)
                if (process.send_some(backspaces) == 0)
                    usleep(1000);
            usleep(100000);
            EXPECT_TRUE(waits_writing_a_bell(program)) << "waiting in " << waiting_syscall(program);
        } else {
            // Each resize repaints the whole screen; unread, the frames fill
            // the terminal until a write has to wait.
            for (int i = 0; i < 40; ++i) {
                process.resize(i % 2 ? 80 : 100, i % 2 ? 25 : 30);
                usleep(20000);
            }
        }
        EXPECT_TRUE(process_state(program) == 'S') << "waiting to write";

        long start = now_ms();
        kill(program, SIGTERM);
        while (read_bytes(dir.path / "status").empty() && now_ms() - start < 5000)
            usleep(5000);
        long took = now_ms() - start;
        // About half a second here; a write that waits for the terminal
        // would never end.
        EXPECT_LT(took, 2000) << "ms from SIGTERM to the end of the program";
        RecordProperty(stall.name, static_cast<int>(took));
        ASSERT_NO_FATAL_FAILURE(end_run(run, {.status = std::to_string(128 + SIGTERM), .max_ms = 5000}));

        // What the terminal gets once it reads again ends outside any
        // sequence: text that follows is shown as text.
        EmulatedTerminal terminal(80, 25);
        terminal.push(process.output());
        terminal.push("\r\nzz-after-zz");
        bool shown = false;
        for (int row = 0; row < terminal.rows(); ++row)
            shown = shown || terminal.row_text(row).find("zz-after-zz") != std::string::npos;
        EXPECT_TRUE(shown) << "text after the end is not shown as text";
        EXPECT_TRUE(terminal.cursor_visible());
    }
}

} // namespace
