// The "Enter PassWord" box, in colours that warn more with each attempt.
#include "screens/screens.h"

#include "console/console.h"

namespace {

struct PromptColours {
    int foreground;
    int background;
};

// White on blue, black on brown, white on red, then white on black.
PromptColours prompt_colours(int try_num)
{
    switch (try_num) {
    case 1:
        return {15, 1};
    case 2:
        return {0, 14};
    case 3:
        return {15, 4};
    default:
        return {15, 0};
    }
}

} // namespace

void display_screen(int try_num)
{
    PromptColours colours = prompt_colours(try_num);
    textcolor(colours.foreground);
    textbackground(colours.background);
    titled_box(31, 10, "%c Enter PassWord %c");
    // The box leaves dark gray on black; the stars must come in the attempt's colours.
    gotoxy(32, 13);
    textcolor(colours.foreground);
    textbackground(colours.background);
}
