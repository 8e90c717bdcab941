// What the running program holds in memory (the stored password, the keys
// typed) stays its own: a process of the same user can't open its memory,
// and a crash signal writes no core file. As root the program runs as an
// unprivileged user, since root may read any process. And what it no
// longer needs is gone from its memory.
#include "tests/support/expected_screen.h"
#include "tests/support/named_case.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_process.h"
#include "tests/support/run_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uid_t unprivileged = 65534;

// The user the program runs as in these tests.
uid_t program_user()
{
    return geteuid() == 0 ? unprivileged : geteuid();
}

// The program with the largest core size its limits allow, as that user.
std::vector<std::string> program_argv()
{
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "ulimit -c unlimited 2>/dev/null || ulimit -c \"$(ulimit -H -c)\"; exec \"$@\"", "sh"};
    if (geteuid() == 0)
        argv.insert(argv.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    argv.push_back(PASSWRD1_BINARY);
    return argv;
}

// The real user ID /proc shows for pid, or -1.
long real_uid_of(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0)
            return std::stol(line.substr(4));
    }
    return -1;
}

// Whether a process of the program's user can open pid's memory for
// reading; errno of the failure in *error.
bool same_user_opens_memory(pid_t pid, int* error)
{
    std::string path = "/proc/" + std::to_string(pid) + "/mem";
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return true;
    pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        int result = -1;
        if (geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(unprivileged) == 0 && setuid(unprivileged) == 0)) {
            int fd = open(path.c_str(), O_RDONLY);
            result = fd >= 0 ? 0 : errno;
        }
        ssize_t ignored = write(pipe_fds[1], &result, sizeof result);
        (void)ignored;
        _exit(0);
    }
    close(pipe_fds[1]);
    int result = -1;
    ssize_t got = read(pipe_fds[0], &result, sizeof result);
    close(pipe_fds[0]);
    waitpid(child, nullptr, 0);
    *error = result;
    return got != sizeof result || result == 0;
}

class PrivateMemory : public ::testing::TestWithParam<int> {};

TEST_P(PrivateMemory, NoOtherProcessOfTheUserReadsItAndNoCoreIsWritten)
{
    int signal_number = GetParam();
    ScratchDir scratch;
    const std::string directory = scratch.path.string();
    // The program's user may write a core file here, were one written.
    ASSERT_EQ(chown(directory.c_str(), program_user(), static_cast<gid_t>(-1)), 0);
    {
        PtyProcess process({program_argv(), 80, 25, {}, directory});
        ASSERT_TRUE(process.read_until("Enter PassWord", 10000)) << process.output();
        pid_t pid = process.pid();
        EXPECT_EQ(real_uid_of(pid), static_cast<long>(program_user())) << "the program runs as its user";

        struct stat memory {};
        ASSERT_EQ(stat(("/proc/" + std::to_string(pid) + "/mem").c_str(), &memory), 0);
        EXPECT_EQ(memory.st_uid, 0u) << "its /proc files belong to root";
        int error = 0;
        EXPECT_FALSE(same_user_opens_memory(pid, &error)) << "the same user opened its memory";
        EXPECT_EQ(error, EACCES);

        kill(pid, signal_number);
        ASSERT_TRUE(process.wait_exit(5000)) << "still running after " << strsignal(signal_number);
        int status = process.wait_status();
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_FALSE(WCOREDUMP(status)) << "a core was dumped";
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        ADD_FAILURE() << "left in the directory: " << entry.path().filename();
}

// Whether needle is anywhere in pid's writable memory. Mappings over 64 MiB
// are passed over: the program's data, heap and stack are smaller, and the
// sanitizers' reserved ranges are too large to read.
bool memory_holds(pid_t pid, const std::string& needle)
{
    std::string proc = "/proc/" + std::to_string(pid);
    int memory = open((proc + "/mem").c_str(), O_RDONLY);
    if (memory < 0)
        throw std::runtime_error("can't open the program's memory");
    bool found = false;
    std::ifstream maps(proc + "/maps");
    for (std::string line; !found && std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms;
        fields >> range >> perms;
        unsigned long long start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        unsigned long long end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        if (perms.substr(0, 2) != "rw" || end - start > (64ull << 20))
            continue;
        std::string bytes(end - start, '\0');
        ssize_t got = pread(memory, bytes.data(), bytes.size(), static_cast<off_t>(start));
        if (got > 0)
            found = bytes.find(needle, 0) < static_cast<std::size_t>(got);
    }
    close(memory);
    return found;
}

// What a run no longer needs is gone from its memory: each refused entry
// once checked, the bytes of the password file beyond what counts, and,
// once locked, the stored password too, since no entry is checked again.
struct WipeCase : NamedCase {
    std::vector<std::string> args;
    int refusals;
    bool stored_kept;  // the stored password is still needed
};

class Wiped : public ::testing::TestWithParam<WipeCase> {};

TEST_P(Wiped, WhatIsNoLongerNeededIsGoneFromMemory)
{
    const WipeCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "reading another process's memory needs root";
    const std::string stored = "ABCDEFGHIJKLMNOPQRSTUVWX";  // the 24 characters that count
    const std::string beyond = "tail-only-in-the-read-buffer";
    const std::vector<std::string> entries = {"Zq7Wx9Kp", "Yr8Vu0Jo", "Xs9Tt1Hn"};
    ScratchDir dir;
    dir.write_password_file(stored + beyond + "\r\n");
    // No sound card: a locked run rings the terminal's bell.
    std::ofstream(dir.path / "no-sound.conf").close();
    RunOptions options;
    options.args = c.args;
    options.env = {"ALSA_CONFIG_PATH=" + (dir.path / "no-sound.conf").string()};
    ProgramRun run(dir, options);
    ExpectedScreen expected;
    for (int attempt = 0; attempt < c.refusals; ++attempt) {
        ASSERT_EQ(run.await_screen(expected.prompt(attempt + 1)), "");
        // One key a read, as a person types.
        for (char key : entries[attempt]) {
            run.type(std::string(1, key));
            ASSERT_EQ(run.await_screen(expected.stars(1)), "");
        }
        run.type("\r");
        expected.stars(1);
    }
    if (c.stored_kept)
        ASSERT_EQ(run.await_screen(expected.prompt(c.refusals + 1)), "") << "refused";
    else
        ASSERT_EQ(run.await_screen(expected.alert()), "") << "locked";
    pid_t program = run.program_pid();
    ASSERT_GT(program, 0);
    ASSERT_TRUE(memory_holds(program, "TERM=xterm-256color")) << "the search finds the environment";
    EXPECT_EQ(memory_holds(program, stored), c.stored_kept) << "the stored password";
    for (int attempt = 0; attempt < c.refusals; ++attempt)
        EXPECT_FALSE(memory_holds(program, entries[attempt])) << "refused entry " << attempt + 1;
    EXPECT_FALSE(memory_holds(program, beyond)) << "the password file's read buffer";
    end_run(run, {.signal = SIGTERM});
}

INSTANTIATE_TEST_SUITE_P(PrivateMemory, Wiped,
                         ::testing::Values(WipeCase{"AtThePrompt", {"x"}, 1, true},
                                           WipeCase{"Locked", {}, 3, false}),
                         case_name);

INSTANTIATE_TEST_SUITE_P(CrashSignals, PrivateMemory, ::testing::Values(SIGSEGV, SIGABRT, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
