// Screens as the program must show them, built step by step on the
// headless console with the program's own drawing routines, for comparing
// with what a terminal shows of the real program.
#pragma once

#include "console/screen.h"

#include <string>

// The denial alert as it stands over the prompt box: five rows of eighteen
// cells from column 31, row 10, in blinking red on black; the middle row
// reads " Access Denied! " between two full blocks, the others are full
// blocks. Painted from that description, not drawn by the routine tested.
constexpr Attribute alert_attr = make_attribute(4, 0, true);
void paint_alert(Screen& screen);

class ExpectedScreen {
public:
    // The title screen, as a run first draws it.
    ExpectedScreen();

    // The prompt box of attempt try_num, the cursor in its field.
    ExpectedScreen& prompt(int try_num);
    // Codes written at the cursor in the current colours, as an entry field
    // echoes them.
    ExpectedScreen& echo(const std::string& codes);
    // A masked entry's stars: one per key, Enter included.
    ExpectedScreen& stars(int count) { return echo(std::string(static_cast<std::size_t>(count), '*')); }
    // The blinking "Access Denied!" block over the prompt box.
    ExpectedScreen& alert();
    // The continue or change choice, waiting for its key.
    ExpectedScreen& choice();
    // The change screen after F1, with keys typed into its field; once the
    // field has ended, the save question waiting for its answer.
    ExpectedScreen& change(const std::string& keys);
    // The end of a run: rows 1 to 24 blank light gray on black.
    ExpectedScreen& cleared();

    const Screen& screen() const { return screen_; }
    operator const Screen&() const { return screen_; }

private:
    Screen screen_;
};

// What a VGA shows of model in one phase of its blink, stated apart from
// the code under test: blinking cells keep their colours and lose the bit,
// and in the hidden phase show only their background.
Screen in_blink_phase(const Screen& model, bool hidden);
