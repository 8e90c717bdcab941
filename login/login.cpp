// passwrd1-login: a login shell that runs the guard first and starts the
// user's own shell only after an accepted entry (the guard's exit status
// 1). However else the guard ends, or when it can't start, the login ends
// with no shell. The guard runs in ~/.local/share/passwrd1, whose QOB.DAT
// counts; the file "shell" there names the shell to start.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char program_name[] = "passwrd1-login";
// Below the home directory: the guard's directory, and in it the file
// that names the user's shell.
constexpr char guard_directory[] = "/.local/share/passwrd1";
constexpr char shell_file[] = "shell";

// The signals a terminal's keys send (Ctrl+C, Ctrl+\, Ctrl+Z): ignored
// until the shell starts, so a key pressed early neither ends the login
// nor the guard before it has taken the terminal over. The guard sets its
// own handlers; the shell gets them as this program was given them.
constexpr int key_signals[] = {SIGINT, SIGQUIT, SIGTSTP};
struct sigaction given_actions[sizeof key_signals / sizeof key_signals[0]];

void ignore_key_signals()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < sizeof key_signals / sizeof key_signals[0]; ++i)
        sigaction(key_signals[i], &ignore, &given_actions[i]);
}

void restore_key_signals()
{
    for (std::size_t i = 0; i < sizeof key_signals / sizeof key_signals[0]; ++i)
        sigaction(key_signals[i], &given_actions[i], nullptr);
}

// One line on standard error; the status the login then ends with.
int refuse(int status, const std::string& what)
{
    std::fprintf(stderr, "%s: %s; no shell\n", program_name, what.c_str());
    return status;
}

std::string error_text(const std::string& subject, int error)
{
    return subject + ": " + std::strerror(error);
}

// $HOME, as the program that started the login set it; else the user's
// entry in the password database; "" when neither is an absolute path.
std::string home_directory()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    const passwd* user = getpwuid(getuid());
    if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/')
        return user->pw_dir;
    return "";
}

// This program's own file, found through the kernel, not argv[0].
std::string own_path()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    return std::string(path, static_cast<std::size_t>(length));
}

bool listed_in_etc_shells(const std::string& shell)
{
    bool listed = false;
    setusershell();
    while (const char* entry = getusershell())
        if (shell == entry)
            listed = true;
    endusershell();
    return listed;
}

// The shell named by the first line of the file "shell" in the guard's
// directory: an absolute path listed in /etc/shells, not this program.
// "" with why_not set when there is none such.
std::string configured_shell(int directory, const std::string& file_name, std::string& why_not)
{
    int file = openat(directory, shell_file, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        why_not = error_text(file_name, errno);
        return "";
    }
    char text[PATH_MAX + 1];
    ssize_t length = read(file, text, sizeof text);
    int read_error = errno;
    close(file);
    if (length < 0) {
        why_not = error_text(file_name, read_error);
        return "";
    }
    std::string shell(text, static_cast<std::size_t>(length));
    shell = shell.substr(0, shell.find('\n'));
    if (shell.empty() || shell[0] != '/') {
        why_not = file_name + ": its first line is not an absolute path";
        return "";
    }
    struct stat shell_status {}, own_status {};
    if (stat(shell.c_str(), &shell_status) != 0) {
        why_not = error_text(shell, errno);
        return "";
    }
    if (stat("/proc/self/exe", &own_status) != 0) {
        why_not = error_text("/proc/self/exe", errno);
        return "";
    }
    if (shell_status.st_dev == own_status.st_dev && shell_status.st_ino == own_status.st_ino) {
        why_not = shell + " is " + program_name + " itself";
        return "";
    }
    if (!listed_in_etc_shells(shell)) {
        why_not = shell + " is not listed in /etc/shells";
        return "";
    }
    if (access(shell.c_str(), X_OK) != 0) {
        why_not = error_text(shell, errno);
        return "";
    }
    return shell;
}

std::string signal_name(int signal_number)
{
    const char* abbreviation = sigabbrev_np(signal_number);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal_number);
}

// Run the guard in its directory and wait for it; its wait status, or -1
// when it could not be started.
int run_guard(const std::string& guard, int directory)
{
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (fchdir(directory) == 0)
            execl(guard.c_str(), guard.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "%s: %s\n", program_name, error_text(guard, errno).c_str());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    ignore_key_signals();

    std::string home = home_directory();
    if (home.empty())
        return refuse(2, "no home directory");
    std::string directory_name = home + guard_directory;
    // Without its directory the guard would read no QOB.DAT and take the
    // default password: no login then.
    int directory = open(directory_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return refuse(2, error_text(directory_name, errno));
    std::string why_not;
    std::string shell = configured_shell(directory, directory_name + "/" + shell_file, why_not);
    if (shell.empty())
        return refuse(2, why_not);
    std::string own = own_path();
    if (own.empty())
        return refuse(2, error_text("/proc/self/exe", errno));
    std::string guard = own.substr(0, own.rfind('/') + 1) + "passwrd1";

    int status = run_guard(guard, directory);
    if (status == -1)
        return refuse(2, error_text("the guard could not be started", errno));
    if (WIFSIGNALED(status))
        return refuse(128 + WTERMSIG(status), "the guard ended by " + signal_name(WTERMSIG(status)));
    if (WEXITSTATUS(status) != 1)
        return refuse(WEXITSTATUS(status), "the guard ended with status " + std::to_string(WEXITSTATUS(status)));
    close(directory);

    // The login-shell convention: argv[0] beginning with '-' asks for one.
    std::string name = shell.substr(shell.rfind('/') + 1);
    if (argv[0] != nullptr && argv[0][0] == '-')
        name = "-" + name;
    std::vector<char*> arguments = {name.data()};
    for (int i = 1; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    // What the session starts as "the user's shell" is the shell, not
    // this program again.
    setenv("SHELL", shell.c_str(), 1);
    restore_key_signals();
    execv(shell.c_str(), arguments.data());
    return refuse(127, error_text(shell, errno));
}
