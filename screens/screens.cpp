#include "screens/screens.h"
// (screens to be written)
void color() {}
void backing() {}
void titled_box(int, int, const char*) {}
void display_screen(int) {}
void backdrop() {}
void qob(int, int) {}
void promo(int, int) {}
void ask_edit(const StoredPassword&) {}
void edit_it(const StoredPassword&) {}
