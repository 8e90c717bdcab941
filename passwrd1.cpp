// passwrd1: guards the terminal with a password. The exit status is 1 after
// an accepted entry and 2 when the terminal can't be taken over; a locked
// run never ends of its own accord.
#include "access/access.h"
#include "console/console.h"
#include "screens/screens.h"

#include <csignal>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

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
    keep_memory_private();
    // A file-size limit must fail a save, not end the run.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!console_open(argv[0]))
        return 2;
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
