// Access control: the entry field and the check, the password file, and the
// denial alert with the lock.
#pragma once

// The stored password: plain text of 0 to 24 characters, or a password
// hash in its one-line encoding, with the mark of which it is.
struct StoredPassword {
    bool hashed = false;
    char text[128] = {};  // NUL-terminated
};

// Characters an entry holds at most, the CR of Enter included.
inline constexpr int entry_limit = 16;

// Read a keyboard entry into user (room for 17: at most 16 characters, the
// CR of Enter included, then NUL), echoing each key when tag is non-zero,
// else a star. The field starts at the cursor, in the current colours.
void get_password(char* user, int tag);
// Whether a save keeps the entry as typed: it holds no extended key, whose
// 0 would end what is kept.
bool entry_storable(const char* entry);
// 1 when the entry user is accepted against the stored password, else 0.
int validate_password(const StoredPassword& password, const char* user);
// Load the stored password from "QOB.DAT", or the default when there is
// none the user may read; a file that fails to open or to read for any
// other reason (an I/O error, no file descriptor left) accepts nothing.
void read_it(StoredPassword& password);
// Store the entry new_password as the new first line of "QOB.DAT", in
// place of the file that reading it opens. Returns 1 when it is safely on
// disk, 0 when the file was left as it was.
int save_it(const char* new_password);
// For the handler of a signal that ends the program: a save under way
// leaves no temporary file behind. Async-signal-safe.
void abandon_save();
// The blinking "Access Denied!" block; lock_up 1 then locks for good.
void lock_alert(int lock_up);
