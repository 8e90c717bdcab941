// The set-up lines the manual page gives, run as an administrator runs
// them, with the program as built: the login-profile line in login shells
// with and without a terminal, and the lock command through a private tmux
// server. Each line is taken from the manual page's examples, and the
// README must give the same line.
#include "tests/support/expected_screen.h"
#include "tests/support/program_run.h"
#include "tests/support/proc.h"
#include "tests/support/watched_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A line of the manual page's source as a shell reads it.
std::string unescape_roff(std::string line)
{
    const std::pair<std::string, std::string> escapes[] = {{"\\-", "-"}, {"\\(aq", "'"}, {"\\(ti", "~"}, {"\\(dq", "\""}, {"\\e", "\\"}};
    for (const auto& [escape, text] : escapes)
        for (std::size_t at; (at = line.find(escape)) != std::string::npos;)
            line.replace(at, escape.size(), text);
    return line;
}

// The line of an example (.EX to .EE) in the manual page that holds
// needle, "" when there is none.
std::string manual_example(const std::string& needle)
{
    std::ifstream page(PASSWRD1_SOURCE_DIR "/man/passwrd1.1");
    bool in_example = false;
    for (std::string line; std::getline(page, line);) {
        if (line == ".EX" || line == ".EE")
            in_example = line == ".EX";
        else if (in_example && unescape_roff(line).find(needle) != std::string::npos)
            return unescape_roff(line);
    }
    return "";
}

bool readme_has_line(const std::string& wanted)
{
    std::ifstream readme(PASSWRD1_SOURCE_DIR "/README.md");
    for (std::string line; std::getline(readme, line);)
        if (line == wanted)
            return true;
    return false;
}

// The documented line, checked to be in both texts.
std::string documented_line(const std::string& needle)
{
    std::string line = manual_example(needle);
    EXPECT_NE(line, "") << "no example in the manual page holds " << needle;
    EXPECT_TRUE(readme_has_line(line)) << "README.md lacks the manual page's line:\n" << line;
    return line;
}

// A home directory of the test's own, with the built program on the PATH
// as "passwrd1", as an install puts it there.
struct Home : ScratchDir {
    Home()
    {
        fs::create_directories(path / "bin");
        fs::create_symlink(PASSWRD1_BINARY, path / "bin/passwrd1");
    }
    std::string path_variable() const { return "PATH=" + (path / "bin").string() + ":/usr/bin:/bin"; }
};

// The exit status a shell would report for a wait status.
int shell_status(int wait_status)
{
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

class ProfileLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        line = documented_line("[ -t 0 ]");
        ASSERT_NE(line, "");
        std::ofstream(home.path / ".profile") << "PATH=\"" << (home.path / "bin").string() << ":$PATH\"\n" << line << "\n";
    }
    std::vector<std::string> environment() const { return {"HOME=" + home.path.string(), home.path_variable()}; }

    Home home;
    std::string line;
};

// Without a terminal on standard input or output (su -c from a script, a
// command over ssh, a graphical session), a login shell runs its command
// as if the line weren't there.
TEST_F(ProfileLine, LetsALoginShellWithoutATerminalRunItsCommand)
{
    const std::string login = "env HOME='" + home.path.string() + "' /bin/sh -l -c 'echo hello'";
    std::string out = home.file("out"), err = home.file("err");
    int status = std::system((login + " </dev/null >" + out + " 2>" + err).c_str());
    EXPECT_EQ(shell_status(status), 0);
    EXPECT_EQ(home.read("out"), "hello\n");
    EXPECT_EQ(home.read("err"), "");

    // Only one of the two a terminal.
    for (bool input_is_terminal : {true, false}) {
        SCOPED_TRACE(input_is_terminal ? "only standard input a terminal" : "only standard output a terminal");
        std::filesystem::remove(out);
        // The terminal's name is $0 of the shell that redirects.
        std::string redirect = input_is_terminal ? " <\"$0\" >" + out : " </dev/null >\"$0\"";
        PtyProcess process({{"/bin/sh", "-c", login + redirect, "{tty}"}, 80, 25, environment(), home.path.string(), true});
        ASSERT_TRUE(process.wait_exit(10000)) << "the shell did not end";
        EXPECT_EQ(shell_status(process.wait_status()), 0);
        if (input_is_terminal) {
            EXPECT_EQ(home.read("out"), "hello\n");
        } else {
            EXPECT_NE(process.output().find("hello"), std::string::npos) << process.output();
        }
    }
}

// In a terminal the guard runs first: an accepted entry lets the login go
// on, and a guard ended from outside ends the login with it.
TEST_F(ProfileLine, GuardsALoginShellInATerminal)
{
    for (bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted" : "ended by SIGTERM");
        Watched login({{"/bin/sh", "-l", "-c", "echo the login went on"}, 80, 25, environment(), home.path.string()});
        ExpectedScreen expected;
        ASSERT_EQ(login.await_screen(expected.prompt(1)), "") << "no title screen before the login";
        if (accepted) {
            login.process.send("MAV\r");
            ASSERT_EQ(login.await_screen(expected.stars(4).choice()), "");
            login.process.send(keys::enter);
            EXPECT_TRUE(login.await_text("the login went on"));
        } else {
            pid_t guard = find_program(login.process.pid());
            ASSERT_GT(guard, 0);
            kill(guard, SIGTERM);
        }
        ASSERT_TRUE(login.process.wait_exit(10000)) << "the login shell did not end";
        EXPECT_EQ(shell_status(login.process.wait_status()), accepted ? 0 : 1);
        if (!accepted) {
            EXPECT_EQ(login.process.output().find("the login went on"), std::string::npos) << "the login went on";
        }
    }
}

// A private tmux server whose lock command is the documented line, its
// client on a terminal of the test's own, started in a directory other
// than the guard's, in a home where the guard's directory holds a password.
class TmuxLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string recipe = documented_line("lock-command");
        ASSERT_NE(recipe, "");
        fs::create_directories(fixed);
        fs::permissions(fixed, fs::perms::owner_all);
        std::ofstream(fixed / "QOB.DAT") << hashed_line(password, HashCost::least) << "\r\n";
        fs::create_directory(elsewhere);
        std::ofstream(home.path / "tmux.conf") << recipe << "\n";
        std::vector<std::string> environment = {"HOME=" + home.path.string(), home.path_variable(),
                                                "TMUX_TMPDIR=" + home.path.string()};
        std::vector<std::string> client = {tmux, "-L", "lock", "-f", (home.path / "tmux.conf").string(),
                                           "new-session", "echo the session; exec sleep 600"};
        session = std::make_unique<Watched>(PtyProcess::Options{client, 80, 25, environment, elsewhere.string()});
        ASSERT_TRUE(session->await_text("the session")) << "tmux did not start";
    }
    void TearDown() override { std::system((tmux_command + "kill-server 2>/dev/null").c_str()); }

    void lock() { ASSERT_EQ(std::system((tmux_command + "lock-client").c_str()), 0); }
    // Enter the password at the guard's first prompt: the session comes back.
    void unlock()
    {
        ExpectedScreen expected;
        ASSERT_EQ(session->await_screen(expected.prompt(1)), "") << "the lock shows no title screen";
        session->process.send(password + "\r");
        ASSERT_EQ(session->await_screen(expected.stars(static_cast<int>(password.size()) + 1).choice()), "");
        session->process.send(keys::enter);
        EXPECT_TRUE(session->await_text("the session")) << "the session did not come back";
    }

    const std::string tmux = "/usr/bin/tmux";
    const std::string password = "b1ue sky";
    Home home;
    fs::path fixed = home.path / ".local/share/passwrd1", elsewhere = home.path / "elsewhere";
    const std::string tmux_command = "env -u TMUX HOME='" + home.path.string() + "' TMUX_TMPDIR='" + home.path.string()
                                     + "' " + tmux + " -L lock ";
    std::unique_ptr<Watched> session;
};

// tmux's lock runs the lock command in the client's directory; the recipe
// runs the program in its own, whose password counts: started elsewhere,
// where no QOB.DAT would leave the default, the lock refuses the default
// and gives the session back for the password kept in the fixed directory.
TEST_F(TmuxLock, UsesThePasswordOfItsOwnDirectory)
{
    lock();
    ExpectedScreen expected;
    EXPECT_EQ(session->await_screen(expected.prompt(1)), "") << "the lock shows no title screen";
    session->process.send("MAV\r");
    EXPECT_EQ(session->await_screen(expected.stars(4).prompt(2)), "") << "the default password was not refused";
    session->process.send(password + "\r");
    EXPECT_EQ(session->await_screen(expected.stars(9).choice()), "") << "the fixed directory's password was not accepted";
    session->process.send(keys::enter);
    EXPECT_TRUE(session->await_text("the session")) << "the session did not come back";
}

// tmux unlocks as soon as its lock command ends: with the guard's
// directory missing or the program not found the line keeps trying, and
// a guard killed from outside is started again, so the session comes back
// only after an accepted entry, once the fault is mended.
TEST_F(TmuxLock, StaysLockedUntilAnEntryIsAccepted)
{
    struct Fault {
        const char* name;
        std::function<void()> make, mend;
        std::string shows;  // what the lock shows meanwhile; "" for the guard's screen
    };
    fs::path program_link = home.path / "bin/passwrd1";
    pid_t killed = -1;
    std::size_t output_at_kill = 0;
    const Fault faults[] = {
        {"directory missing", [&] { fs::rename(fixed, home.path / "set aside"); },
         [&] { fs::rename(home.path / "set aside", fixed); }, "can't cd to " + fixed.string()},
        {"program not found", [&] { fs::remove(program_link); },
         [&] { fs::create_symlink(PASSWRD1_BINARY, program_link); }, "passwrd1: not found"},
        {"guard killed", [] {},
         [&] {
             // The next guard, started after the killed one, once it has
             // drawn its screen over the killed one's.
             for (pid_t guard = -1; guard <= 0 || guard == killed;)
                 guard = find_program(session->process.pid());
             for (long give_up = now_ms() + 5000; session->process.output().size() == output_at_kill && now_ms() < give_up;)
                 session->process.read_until_quiet(20, 100);
             session->process.read_until_quiet(300, 5000);
         },
         ""},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        fault.make();
        lock();
        if (fault.shows.empty()) {
            ASSERT_EQ(session->await_screen(ExpectedScreen().prompt(1)), "") << "the lock shows no title screen";
            killed = find_program(session->process.pid());
            ASSERT_GT(killed, 0);
            kill(killed, SIGKILL);
            session->process.read_until_quiet(0, 0);
            output_at_kill = session->process.output().size();
        } else {
            ASSERT_TRUE(session->await_text(fault.shows)) << "the lock did not meet the fault";
        }
        EXPECT_FALSE(session->await_text("the session", 2500)) << "the session came back without an entry";
        fault.mend();
        unlock();
    }
}

} // namespace
