#include "access/access.h"
// (access control to be written)
void get_password(char* user, int) { user[0] = 0; }
int validate_password(const StoredPassword&, const char*) { return 1; }
void read_it(StoredPassword&) {}
int save_it(const char*) { return 0; }
void lock_alert(int) {}
