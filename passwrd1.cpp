// passwrd1: guards the terminal with a password. The exit status is 1 after
// an accepted entry and 2 when the terminal can't be taken over; a locked
// run never ends of its own accord. --help and --version alone print and
// end with 0.
#include "access/access.h"
#include "console/console.h"
#include "screens/screens.h"
#include "terminal/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sodium.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

constexpr char usage[] =
    "Usage: passwrd1 [ARGUMENT]\n"
    "Guard this terminal with a password, kept in QOB.DAT in the current\n"
    "directory. Without an argument three refused entries lock the terminal;\n"
    "any argument but these two switches the lock off.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "See passwrd1(1).\n";
constexpr char version[] = "passwrd1 " PASSWRD1_VERSION "\n";

// The text --help or --version asks for when it is the only argument, else
// nullptr: every other command line is a run, with the lock off for any
// argument at all.
const char* option_text(int argc, char** argv)
{
    if (argc != 2)
        return nullptr;
    std::string_view argument = argv[1];
    if (argument == "--help")
        return usage;
    if (argument == "--version")
        return version;
    return nullptr;
}

// Standard output only, the terminal untouched: 0 once written, 2 when it
// can't be.
int print_option_text(const char* program_name, const char* text)
{
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0)
        return 0;
    std::fprintf(stderr, "%s: standard output: %s\n", program_name, std::strerror(errno));
    return 2;
}

// Keep what this process holds in memory (the stored password, the keys
// typed) out of core files and away from other processes of the same user:
// a process that is not dumpable writes no core, its /proc files belong to
// root, and only a privileged process may trace it.
void keep_memory_private()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    struct rlimit no_core {};
    setrlimit(RLIMIT_CORE, &no_core);
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* text = option_text(argc, argv))
        return print_option_text(argv[0], text);
    keep_memory_private();
    if (!console_open(argv[0]))
        return 2;
    console_on_fatal_exit(abandon_save);
    static StoredPassword password;
    static char user[18];
    read_it(password);
    backdrop();
    qob(4, 3);
    qob(66, 3);
    promo(17, 3);
    int tag = 0;
    short try_num = 1;
    for (;;) {
        display_screen(try_num);
        get_password(user, 0);
        tag = validate_password(password, user);
        sodium_memzero(user, sizeof user);
        if (try_num == 3 && tag == 0) {
            // Locked, the run never checks another entry.
            if (argc <= 1)
                sodium_memzero(&password, sizeof password);
            lock_alert(argc <= 1 ? 1 : 0);
        }
        if (tag != 0)
            break;
        ++try_num;
    }
    ask_edit(password);
    sodium_memzero(&password, sizeof password);
    color();
    console_close();
    return tag;
}
