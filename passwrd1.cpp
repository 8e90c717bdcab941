// passwrd1: guards the terminal with a password. The exit status is 1 after
// an accepted entry and 2 when the terminal can't be taken over; a locked
// run never ends of its own accord.
#include "access/access.h"
#include "console/console.h"
#include "screens/screens.h"

int main(int argc, char** argv)
{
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
        if (try_num == 3 && tag == 0)
            lock_alert(argc <= 1 ? 1 : 0);
        if (tag != 0)
            break;
        ++try_num;
    }
    ask_edit(password);
    color();
    console_close();
    return tag;
}
