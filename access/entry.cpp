// The keyboard entry field and the check of a login entry.
#include "access/access.h"

#include "access/password_hash.h"
#include "console/console.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int backspace_key = 8;
constexpr int enter_key = 13;

} // namespace

void get_password(char* user, int tag)
{
    int element = 0;
    for (;;) {
        int key = getch();
        if (key == backspace_key) {
            // Back one cell without erasing: the old character stays until overwritten.
            if (element > 0) {
                --element;
                cprintf("%c", backspace_key);
            } else {
                std::printf("\a");
                std::fflush(stdout);
            }
            continue;
        }
        user[element++] = static_cast<char>(key);
        if (tag != 0)
            cprintf("%c", key);
        else
            cprintf("*");
        if (key == enter_key || element >= entry_limit) {
            user[element] = '\0';
            return;
        }
    }
}

bool entry_storable(const char* entry)
{
    // An entry ends at Enter's CR or at the limit; a 0 before either is an
    // extended key's.
    std::size_t length = entry_length(entry);
    return entry[length] == '\r' || length >= static_cast<std::size_t>(entry_limit);
}

int validate_password(const StoredPassword& password, const char* user)
{
    if (password.hashed) {
        // The same cut as a save makes.
        return hash_matches(password.text, user, entry_length(user)) ? 1 : 0;
    }
    // The entry must begin with the whole stored text; the rest is not looked at.
    for (std::size_t i = 0; password.text[i] != '\0'; ++i) {
        if (user[i] == '\0' || user[i] != password.text[i])
            return 0;
    }
    return 1;
}
