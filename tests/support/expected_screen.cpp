// The expected screens, drawn with the program's own routines.
#include "tests/support/expected_screen.h"

#include "console/console.h"
#include "console/headless.h"
#include "screens/screens.h"

namespace {

// Run draw on the headless console, starting from screen and keeping what
// it leaves; it may stop where it waits for a key that is not scripted.
template <typename Draw>
void draw_on(Screen& screen, Draw draw, std::initializer_list<int> keys = {})
{
    HeadlessConsole console;
    console_screen() = screen;
    console.type(keys);
    try {
        draw(console);
    } catch (const HeadlessKeysExhausted&) {
    }
    screen = console_screen();
}

} // namespace

ExpectedScreen::ExpectedScreen()
{
    draw_on(screen_, [](HeadlessConsole&) {
        backdrop();
        qob(4, 3);
        qob(66, 3);
        promo(17, 3);
    });
}

ExpectedScreen& ExpectedScreen::prompt(int try_num)
{
    draw_on(screen_, [try_num](HeadlessConsole&) { display_screen(try_num); });
    return *this;
}

ExpectedScreen& ExpectedScreen::echo(const std::string& codes)
{
    draw_on(screen_, [&codes](HeadlessConsole&) {
        for (unsigned char code : codes)
            cprintf("%c", code);
    });
    return *this;
}

void paint_alert(Screen& screen)
{
    const std::string middle = "\xDB Access Denied! \xDB";
    for (int row = 10; row <= 14; ++row)
        for (int i = 0; i < 18; ++i)
            screen.at(31 + i, row) = Cell{static_cast<std::uint8_t>(row == 12 ? middle[i] : 219), alert_attr};
}

ExpectedScreen& ExpectedScreen::alert()
{
    paint_alert(screen_);
    // Where writing the block leaves the cursor and the colours.
    screen_.column = 49;
    screen_.row = 14;
    screen_.attr = alert_attr;
    return *this;
}

ExpectedScreen& ExpectedScreen::choice()
{
    draw_on(screen_, [](HeadlessConsole&) { ask_edit(StoredPassword{}); });
    return *this;
}

ExpectedScreen& ExpectedScreen::change(const std::string& keys)
{
    draw_on(screen_, [&keys](HeadlessConsole& console) {
        console.type(keys);
        ask_edit(StoredPassword{});
    }, {0, 59});
    return *this;
}

ExpectedScreen& ExpectedScreen::cleared()
{
    draw_on(screen_, [](HeadlessConsole&) { color(); });
    return *this;
}

Screen in_blink_phase(const Screen& model, bool hidden)
{
    Screen shown = model;
    for (auto& row : shown.cells) {
        for (Cell& cell : row) {
            if (!attr_blink(cell.attr))
                continue;
            cell.attr = static_cast<Attribute>(cell.attr & 0x7F);
            if (hidden)
                cell.code = ' ';
        }
    }
    return shown;
}
