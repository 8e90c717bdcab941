// The denial alert over the prompt box, and the lock.
#include "access/access.h"

#include "console/console.h"

namespace {

constexpr int full_block = 219;

// One row of eighteen full blocks.
void draw_block_row()
{
    cprintf("%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c", full_block, full_block, full_block, full_block,
            full_block, full_block, full_block, full_block, full_block, full_block, full_block,
            full_block, full_block, full_block, full_block, full_block, full_block, full_block);
}

} // namespace

void lock_alert(int lock_up)
{
    textcolor(132);
    textbackground(0);
    gotoxy(31, 10);
    draw_block_row();
    gotoxy(31, 11);
    draw_block_row();
    gotoxy(31, 12);
    cprintf("%c Access Denied! %c", full_block, full_block);
    gotoxy(31, 13);
    draw_block_row();
    gotoxy(31, 14);
    draw_block_row();
    if (lock_up == 1) {
        sound(1500);
        console_halt();
    }
    // Let the alert be seen before the next prompt box covers it.
    delay(500);
}
