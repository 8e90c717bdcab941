// A child process on a pseudo-terminal (forkpty): starting it, sending
// keys, reading its output with a deadline, and its end.
#include "tests/support/pty_process.h"

#include "tests/support/proc.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>


namespace {

[[noreturn]] void exec_program(const PtyProcess::Options& options, const std::string& tty_name)
{
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
        _exit(127);
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8"};
    for (const std::string& entry : options.env) {
        std::string name = entry.substr(0, entry.find('='));
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
        env.push_back(entry);
    }
    std::vector<char*> envp, argv;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = options.argv;
    for (auto& a : args)
        if (a == "{tty}")
            a = tty_name;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(options.program.empty() ? argv[0] : options.program.c_str(), argv.data(), envp.data());
    _exit(127);
}

} // namespace

PtyProcess::PtyProcess(const Options& options)
{
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    started_ = last_output_ = std::chrono::steady_clock::now();
    if (!options.terminal_by_name) {
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0)
            exec_program(options, "");
    } else {
        int slave = -1, input[2], output[2];
        char name[256];
        if (openpty(&master_, &slave, name, nullptr, &size) != 0 || pipe2(input, O_CLOEXEC) != 0
            || pipe2(output, O_CLOEXEC) != 0) {
            std::perror("openpty");
            std::abort();
        }
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            int nowhere = open("/dev/null", O_WRONLY);
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            dup2(nowhere, STDERR_FILENO);
            close(master_);
            close(slave);
            exec_program(options, name);
        }
        // Held open while the program runs, so that the terminal doesn't hang
        // up before the program has opened it by name.
        slave_ = slave;
        close(input[0]);
        close(output[1]);
        to_program_ = input[1];
        from_program_ = output[0];
    }
    if (pid_ < 0) {
        std::perror("fork");
        std::abort();
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

void PtyProcess::tell(const std::string& text)
{
    if (to_program_ >= 0 && write(to_program_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        std::perror("write to the program");
}

std::string PtyProcess::hear(int max_ms)
{
    std::string got;
    pollfd in{from_program_, POLLIN, 0};
    if (from_program_ >= 0 && poll(&in, 1, max_ms) > 0) {
        char buffer[4096];
        ssize_t n = read(from_program_, buffer, sizeof buffer);
        if (n > 0)
            got.assign(buffer, static_cast<size_t>(n));
    }
    return got;
}

bool PtyProcess::wait_readable(int max_ms)
{
    pollfd in{master_, POLLIN, 0};
    return master_ >= 0 && poll(&in, 1, max_ms) > 0;
}

PtyProcess::~PtyProcess()
{
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    for (int fd : {master_, slave_, to_program_, from_program_})
        if (fd >= 0)
            close(fd);
}

void PtyProcess::send(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd out{master_, POLLOUT, 0};
            poll(&out, 1, 100);
        } else {
            return;
        }
    }
}

std::size_t PtyProcess::send_some(const std::string& bytes)
{
    ssize_t n;
    do
        n = write(master_, bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::string PtyProcess::read_until_quiet(int quiet_ms, int max_ms)
{
    std::string got;
    long start = now_ms();
    long last = start;
    while (master_ >= 0) {
        long now = now_ms();
        if (now - last >= quiet_ms || now - start >= max_ms)
            break;
        pollfd in{master_, POLLIN, 0};
        int wait = static_cast<int>(std::min(quiet_ms - (now - last), max_ms - (now - start)));
        if (poll(&in, 1, std::max(wait, 1)) <= 0)
            continue;
        char buffer[65536];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
            last = now_ms();
            last_output_ = std::chrono::steady_clock::now();
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            break;  // EIO: the program's side is closed
        }
    }
    output_ += got;
    return got;
}

bool PtyProcess::read_until(const std::string& needle, int max_ms)
{
    long start = now_ms();
    while (output_.find(needle) == std::string::npos) {
        if (now_ms() - start >= max_ms)
            return false;
        size_t before = output_.size();
        read_until_quiet(50, 100);
        if (output_.size() == before && !running() && output_.find(needle) == std::string::npos)
            return false;
    }
    return true;
}

void PtyProcess::resize(int columns, int rows)
{
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
}

void PtyProcess::hang_up()
{
    if (master_ >= 0)
        close(master_);
    master_ = -1;
}

bool PtyProcess::wait_exit(int timeout_ms, bool keep_reading)
{
    long start = now_ms();
    for (;;) {
        if (reaped_)
            return true;
        pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            // What it wrote after the last read and before it ended.
            if (master_ >= 0 && keep_reading)
                read_until_quiet(10, 100);
            return true;
        }
        if (now_ms() - start >= timeout_ms)
            return false;
        // Keep the terminal drained so the program never blocks writing.
        if (master_ >= 0 && keep_reading)
            read_until_quiet(10, 10);
        else
            usleep(10000);
    }
}

bool PtyProcess::running()
{
    if (reaped_)
        return false;
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

double PtyProcess::cpu_seconds() const
{
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close_paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

termios PtyProcess::modes() const
{
    // On a pseudo-terminal's master side, tcgetattr reads the other side's modes.
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
}
