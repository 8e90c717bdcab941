// The continue choice after an accepted entry, and the password change screen.
#include "screens/screens.h"

#include "console/console.h"

#include <cctype>
#include <sodium.h>

void ask_edit(const StoredPassword& password)
{
    textcolor(15);
    textbackground(13);
    gotoxy(10, 16);
    cprintf(" [Return]  Continue ");
    gotoxy(50, 16);
    cprintf(" [F1] Edit PassWord ");
    gotoxy(70, 16);
    // Every key but F1 goes on as Enter does; an extended key's second code
    // is read so that it is not left behind.
    if (getch() == 0 && getch() == 59)
        edit_it(password);
}

namespace {

// The change screen's work once the new password is in string; storable
// is false when a key typed into it can't be kept as typed.
void offer_save(const char* string, bool storable)
{
    gotoxy(22, 20);
    textbackground(1);
    cprintf(" Save this change to disk? [Y/N] ");
    if (std::toupper(getch()) != 'Y')
        return;
    const char* refusal = nullptr;
    if (!storable)
        refusal = " Not saved: a key typed can't be stored ";
    else if (save_it(string) == 0)
        refusal = " Not saved: QOB.DAT could not be written ";
    if (refusal) {
        // The file was left as it was; say so, and let it be read before
        // the screen is cleared.
        gotoxy(20, 22);
        textbackground(4);
        cprintf(refusal);
        getch();
    }
}

} // namespace

void edit_it(const StoredPassword&)
{
    // The stored password is not shown or changed here: a save counts from
    // the next run.
    char string[25] = {};
    clrscr();
    backing();
    textcolor(15);
    textbackground(13);
    titled_box(12, 10, "%c  Old PassWord  %c");
    textcolor(15);
    textbackground(13);
    titled_box(50, 10, "%c  New PassWord  %c");
    gotoxy(51, 13);
    textcolor(15);
    textbackground(13);
    // Shown as typed, so blanked should the program be ended from outside.
    mark_secret_field(51, 13, 16);
    // What is saved is what was typed, or nothing: a character without a
    // code rings the bell as it is passed over, and it or an extended key
    // in the field keeps the old password.
    count_uncoded();
    ring_for_uncoded(true);
    get_password(string, 1);
    ring_for_uncoded(false);
    bool storable = count_uncoded() == 0 && entry_storable(string);
    offer_save(string, storable);
    sodium_memzero(string, sizeof string);
}
