// The screen the benchmarks measure: the title screen and the first
// password box, drawn by the program's own routines on the headless console.
#pragma once

#include "console/headless.h"
#include "screens/screens.h"

inline Screen title_frame()
{
    HeadlessConsole console;
    backdrop();
    qob(4, 3);
    qob(66, 3);
    promo(17, 3);
    display_screen(1);
    return console.screen();
}
