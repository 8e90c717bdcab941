// The model the console routines edit, the one there is. Internal to the
// console, its backends and its tests; the screens include console/console.h.
#pragma once

#include "console/screen.h"

inline Screen& console_screen()
{
    static constinit Screen model;
    return model;
}
