// The login shell that runs the guard first, passwrd1-login, started as
// login(1) and sshd start a user's shell, on a fresh pseudo-terminal: the
// user's shell (bash or dash) starts only after an accepted entry, whatever
// keys are held from the login's first millisecond, and never after a
// guard that was killed or could not start.
#include "tests/support/expected_screen.h"
#include "tests/support/named_case.h"
#include "tests/support/program_run.h"
#include "tests/support/proc.h"
#include "tests/support/watched_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string login_program = PASSWRD1_LOGIN_BINARY;
const std::string password = "s3cret";
// What the user's shell prints when it reads ~/.profile as a login shell.
const std::string profile_marker = "the shell runs as ";

// A user's home with the guard's directory made: its password, and the
// shell to start after it.
struct LoginHome : ScratchDir {
    explicit LoginHome(const std::string& shell)
    {
        fs::create_directories(guard_directory());
        fs::permissions(guard_directory(), fs::perms::owner_all);
        std::ofstream(guard_directory() / "QOB.DAT") << password << "\r\n";
        std::ofstream(guard_directory() / "shell") << shell << "\n";
        std::ofstream(path / ".profile") << "echo \"" << profile_marker << "$0, SHELL=$SHELL\"\n";
    }
    fs::path guard_directory() const { return path / ".local/share/passwrd1"; }
};

// The login as login(1) starts the user's shell: named "-passwrd1-login",
// in the home directory, on a terminal of its own.
PtyProcess::Options login_options(const LoginHome& home, const std::vector<std::string>& env = {})
{
    std::vector<std::string> environment = {"HOME=" + home.path.string()};
    environment.insert(environment.end(), env.begin(), env.end());
    return {{"-passwrd1-login"}, 80, 25, environment, home.path.string(), false, login_program};
}

// Whether pid runs bash or dash now: the user's shell, which the login
// program would have put in its own place.
bool runs_a_shell(pid_t pid)
{
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && (program == fs::canonical("/bin/bash") || program == fs::canonical("/bin/dash"));
}

// Reads the rest of the guard's screens: the accepted entry, then Enter at
// the choice.
void pass_the_guard(Watched& login)
{
    ExpectedScreen expected;
    ASSERT_EQ(login.await_screen(expected.prompt(1)), "") << "no guard before the shell";
    login.process.send(password + keys::enter);
    ASSERT_EQ(login.await_screen(expected.stars(static_cast<int>(password.size()) + 1).choice()), "");
    login.process.send(keys::enter);
}

// Ctrl+\ that lands before a process ignores it dumps its core: none of
// the test's runs leaves one.
class NoCoreFiles {
public:
    NoCoreFiles()
    {
        getrlimit(RLIMIT_CORE, &saved_);
        rlimit none = saved_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { setrlimit(RLIMIT_CORE, &saved_); }

private:
    rlimit saved_{};
};

// How a login with keys held went: killed by a key before the login
// program ignored them (or before it ran), ended by the login program
// after a key ended the guard before it took the terminal, the guard's
// raw mode reached, a shell, or none of these.
enum class Outcome { killed, guard_ended, guard_took_the_terminal, shell, neither };

// A login with keys held from delay after it was started, as fast as the
// terminal takes them, until the guard has the terminal (its signal keys
// are then keys of the entry) or the login has ended.
Outcome hold_keys(const LoginHome& home, const std::string& held, std::chrono::microseconds delay)
{
    PtyProcess login(login_options(home));
    std::this_thread::sleep_until(login.started() + delay);
    long give_up = now_ms() + 10000;
    for (;;) {
        login.send_some(held);
        login.read_until_quiet(0, 0);
        if (runs_a_shell(login.pid()) || login.output().find(profile_marker) != std::string::npos)
            return Outcome::shell;
        if (!login.running())
            return WIFSIGNALED(login.wait_status()) ? Outcome::killed : Outcome::guard_ended;
        if ((login.modes().c_lflag & ISIG) == 0)
            return Outcome::guard_took_the_terminal;
        if (now_ms() > give_up)
            return Outcome::neither;
    }
}

// How long a login takes here until the guard has the terminal, no key
// held: the middle of five.
std::chrono::microseconds time_to_the_guard(const LoginHome& home)
{
    std::vector<std::chrono::microseconds> times;
    for (int run = 0; run < 5; ++run) {
        PtyProcess login(login_options(home));
        while ((login.modes().c_lflag & ISIG) != 0 && login.running())
            login.read_until_quiet(0, 0);
        times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - login.started()));
    }
    std::sort(times.begin(), times.end());
    return times[2];
}

struct HeldKeys {
    const char* name;
    std::string bytes;
};
const HeldKeys held_keys[] = {
    {"Ctrl+C", "\x03"},
    {"Ctrl+\\", "\x1c"},
    {"Ctrl+Z", "\x1a"},
    {"all three", "\x03\x1c\x1a"},
};

// The keys that send signals, held from the first moment of the login on:
// each start of holding, from before the login program runs to after the
// guard has the terminal, gives either a login that ends or the guard's
// screen, and never a shell.
TEST(LoginShell, KeysHeldFromTheFirstMillisecondGiveNoShell)
{
    NoCoreFiles no_core_files;
    constexpr int starts = 60;
    for (const std::string shell : {"/bin/bash", "/bin/dash"}) {
        LoginHome home(shell);
        std::chrono::microseconds ready = time_to_the_guard(home);
        for (const HeldKeys& keys : held_keys) {
            SCOPED_TRACE(shell + ", " + keys.name);
            int counts[5] = {};
            for (int start = 0; start < starts; ++start) {
                // From the start of the login to a third past the guard's.
                auto delay = ready * start * 4 / (3 * starts);
                Outcome outcome = hold_keys(home, keys.bytes, delay);
                ++counts[static_cast<int>(outcome)];
                EXPECT_NE(outcome, Outcome::shell) << "a shell after keys held from " << delay.count() << " us";
                EXPECT_NE(outcome, Outcome::neither) << "neither an end nor the guard, keys held from " << delay.count() << " us";
            }
            std::cout << shell << ", " << keys.name << " held from " << starts << " starts over 0 to "
                      << ready.count() * 4 / 3 << " us: " << counts[0] << " logins killed before ignoring them, "
                      << counts[1] << " ended after the guard was, " << counts[2] << " reached the guard, "
                      << counts[3] << " shells\n";
        }
    }
}

struct AcceptedCase : NamedCase {
    std::string shell;
    // What runs, and its file when argv[0] is not its path.
    std::vector<std::string> argv;
    std::string program;
    // What the shell then shows, and which signals it was given ignored
    // (for a command; a login shell reads one typed).
    std::string shows;
    std::vector<int> given_ignored;
};

const std::string report_command = "echo \"$0 ran the command, SHELL=$SHELL\"; grep ^SigIgn /proc/$$/status";

const AcceptedCase accepted_cases[] = {
    {{"bash login"}, "/bin/bash", {"-passwrd1-login"}, login_program, profile_marker + "-bash, SHELL=/bin/bash", {}},
    {{"dash login"}, "/bin/dash", {"-passwrd1-login"}, login_program, profile_marker + "-dash, SHELL=/bin/dash", {}},
    {{"bash command"}, "/bin/bash", {"passwrd1-login", "-c", report_command}, login_program,
     "bash ran the command, SHELL=/bin/bash", {}},
    {{"dash command, Ctrl+C given ignored"}, "/bin/dash",
     {"/usr/bin/env", "--ignore-signal=INT", login_program, "-c", report_command}, "",
     "dash ran the command, SHELL=/bin/dash", {SIGINT}},
};

class Accepted : public ::testing::TestWithParam<AcceptedCase> {};

// After an accepted entry the configured shell starts in the login's
// place: a login shell when the program was named "-...", with the
// program's arguments, SHELL naming it, and the signal keys as the
// program was given them.
TEST_P(Accepted, StartsTheShellAfterTheGuard)
{
    const AcceptedCase& c = GetParam();
    LoginHome home(c.shell);
    PtyProcess::Options options = login_options(home);
    options.argv = c.argv;
    options.program = c.program;
    Watched login(options);
    pass_the_guard(login);
    ASSERT_TRUE(login.await_text(c.shows)) << login.process.output();

    if (c.argv.size() == 1) {
        EXPECT_TRUE(runs_a_shell(login.process.pid())) << "the shell is not in the login's place";
        login.process.send("echo typed $((6 * 7))\r");
        EXPECT_TRUE(login.await_text("typed 42")) << "the shell reads no commands";
        return;
    }
    ASSERT_TRUE(login.process.wait_exit(10000));
    EXPECT_EQ(login.process.wait_status(), 0);
    std::string output = login.process.output();
    std::size_t at = output.find("SigIgn:");
    ASSERT_NE(at, std::string::npos) << output;
    unsigned long long ignored = std::stoull(output.substr(at + 7), nullptr, 16);
    for (int signal_number : {SIGINT, SIGQUIT, SIGTSTP}) {
        bool given = std::find(c.given_ignored.begin(), c.given_ignored.end(), signal_number) != c.given_ignored.end();
        EXPECT_EQ((ignored >> (signal_number - 1)) & 1, given ? 1u : 0u) << sigabbrev_np(signal_number);
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, Accepted, ::testing::ValuesIn(accepted_cases), case_name);

struct NoShellCase : NamedCase {
    // What is wrong: the home or the login changed before it starts.
    std::function<void(LoginHome&, PtyProcess::Options&)> prepare;
    // The signal sent to the guard at its first prompt; 0 for none.
    int signal_to_guard;
    int status;
    std::string says;
};

const NoShellCase no_shell_cases[] = {
    {{"guard killed"}, nullptr, SIGKILL, 128 + SIGKILL, "the guard ended by SIGKILL; no shell"},
    {{"guard ended by SIGTERM"}, nullptr, SIGTERM, 128 + SIGTERM, "the guard ended by SIGTERM; no shell"},
    {{"guard can't use the terminal"},
     [](LoginHome&, PtyProcess::Options& options) { options.env.push_back("TERM=dumb"); }, 0, 2,
     "the guard ended with status 2; no shell"},
    {{"no guard beside the program"},
     [](LoginHome& home, PtyProcess::Options& options) {
         fs::create_directory(home.path / "bin");
         fs::copy_file(login_program, home.path / "bin/passwrd1-login");
         options.program = (home.path / "bin/passwrd1-login").string();
     },
     0, 127, "the guard ended with status 127; no shell"},
    {{"guard directory missing"}, [](LoginHome& home, PtyProcess::Options&) { fs::remove_all(home.guard_directory()); }, 0, 2,
     ".local/share/passwrd1: No such file or directory; no shell"},
    {{"no shell named"}, [](LoginHome& home, PtyProcess::Options&) { fs::remove(home.guard_directory() / "shell"); }, 0, 2,
     "passwrd1/shell: No such file or directory; no shell"},
    {{"shell not an absolute path"},
     [](LoginHome& home, PtyProcess::Options&) { std::ofstream(home.guard_directory() / "shell") << "bash\n"; }, 0, 2,
     "its first line is not an absolute path; no shell"},
    {{"shell not in etc shells"},
     [](LoginHome& home, PtyProcess::Options&) { std::ofstream(home.guard_directory() / "shell") << "/usr/bin/env\n"; }, 0, 2,
     "/usr/bin/env is not listed in /etc/shells; no shell"},
    {{"shell the program itself"},
     [](LoginHome& home, PtyProcess::Options&) { std::ofstream(home.guard_directory() / "shell") << login_program << "\n"; }, 0,
     2, "passwrd1-login itself; no shell"},
};

class NoShell : public ::testing::TestWithParam<NoShellCase> {};

// A guard ended from outside, one that can't start, and a guard's
// directory or shell missing or wrong: the login ends with a line that
// says why, and no shell starts.
TEST_P(NoShell, EndsTheLoginWithoutAShell)
{
    const NoShellCase& c = GetParam();
    LoginHome home("/bin/bash");
    PtyProcess::Options options = login_options(home);
    if (c.prepare)
        c.prepare(home, options);
    Watched login(options);
    if (c.signal_to_guard != 0) {
        ASSERT_EQ(login.await_screen(ExpectedScreen().prompt(1)), "");
        pid_t guard = find_program(login.process.pid());
        ASSERT_GT(guard, 0);
        kill(guard, c.signal_to_guard);
    }
    ASSERT_TRUE(login.process.wait_exit(10000)) << "the login did not end";
    EXPECT_TRUE(WIFEXITED(login.process.wait_status()));
    EXPECT_EQ(WEXITSTATUS(login.process.wait_status()), c.status);
    EXPECT_NE(login.process.output().find(c.says), std::string::npos) << login.process.output();
    EXPECT_EQ(login.process.output().find(profile_marker), std::string::npos) << "a shell ran";
}

INSTANTIATE_TEST_SUITE_P(Faults, NoShell, ::testing::ValuesIn(no_shell_cases), case_name);

} // namespace
