// Blinking text drawn by the terminal layer, for the Linux console on a
// frame buffer: the lock's screen in each phase of the blink, rendered for
// TERM=linux at that console's 160x50 and read back through libvterm; and
// the test for a console that needs it.
#include "terminal/blink.h"
#include "terminal/console_switch.h"
#include "terminal/terminal_output.h"
#include "tests/support/expected_screen.h"
#include "tests/support/named_case.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/vterm_screen.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int console_columns = 160, console_rows = 50;
constexpr int left = (console_columns - screen_columns) / 2, top = (console_rows - screen_rows) / 2;

TermCaps linux_caps()
{
    static int null_fd = open("/dev/null", O_WRONLY);
    if (!terminfo_load("linux", null_fd))
        ADD_FAILURE() << "no terminfo entry for linux";
    return term_caps_from_terminfo();
}

// The locked screen: the third box refused, the alert over it.
Screen locked_screen()
{
    ExpectedScreen expected;
    expected.prompt(3).stars(2).alert();
    return expected.screen();
}

bool in_alert(int column, int row)
{
    return column >= 31 && column <= 48 && row >= 10 && row <= 14;
}

// The renderer and the blink on an emulated 160x50 Linux console.
struct Console {
    Console() : output(linux_caps(), true), terminal(console_columns, console_rows, true)
    {
        output.set_size(console_columns, console_rows);
    }

    // The frame for model at now_ms, as the backend sends it: its bytes.
    std::string show(const Screen& model, std::int64_t now_ms)
    {
        std::string bytes;
        output.render(blink.frame(model, now_ms), bytes);
        terminal.push(bytes);
        return bytes;
    }

    TextBlink blink;
    TerminalOutput output;
    EmulatedTerminal terminal;
    ShowRules rules{true, false, 8, "", left, top};
};

struct PhaseCase : NamedCase {
    std::int64_t at_ms;  // since the first frame of the lock
    bool hidden;
    int ms_to_next;
};

// The phases by the clock: shown first, each one blink_phase_ms long, and
// the time to the next one counted down to it.
TEST(TextBlink, PhasesAlternateAtTheTextModeRateShownFirst)
{
    const PhaseCase cases[] = {
        {"first frame", 0, false, blink_phase_ms},
        {"last moment shown", blink_phase_ms - 1, false, 1},
        {"hidden", blink_phase_ms, true, blink_phase_ms},
        {"middle of hidden", blink_phase_ms + 100, true, blink_phase_ms - 100},
        {"shown again", 2 * blink_phase_ms, false, blink_phase_ms},
        {"hidden again", 3 * blink_phase_ms + 5, true, blink_phase_ms - 5},
        {"an hour on", 3600 * 1000, 3600 * 1000 / blink_phase_ms % 2 == 1,
         blink_phase_ms - 3600 * 1000 % blink_phase_ms},
    };
    const Screen locked = locked_screen();
    const std::int64_t start = 5000;  // a clock that doesn't start at 0
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Console console;
        console.show(locked, start);
        console.show(locked, start + c.at_ms);
        EXPECT_EQ(compare_screen(in_blink_phase(locked, c.hidden), console.terminal, console.rules), "");
        EXPECT_EQ(console.blink.ms_to_next_phase(start + c.at_ms), c.ms_to_next);
    }
}

// The alert in its own colours in both phases, red full blocks on black
// and then black: no blink attribute reaches the terminal (the Linux
// console on a frame buffer shows it as a bright background).
TEST(TextBlink, NoBlinkAttributeIsSentAndTheAlertKeepsItsColours)
{
    Console console;
    const Screen locked = locked_screen();
    std::string sent;
    for (int phase = 0; phase < 4; ++phase) {
        sent += console.show(locked, phase * blink_phase_ms);
        for (int row = 0; row < console_rows; ++row)
            for (int column = 0; column < console_columns; ++column)
                ASSERT_FALSE(console.terminal.cell(column, row).blink)
                    << "phase " << phase << ", terminal column " << column << ", row " << row;
        VtCell block = console.terminal.cell(left + 30, top + 9);
        EXPECT_EQ(block.glyph, phase % 2 ? U' ' : U'\u2588') << "phase " << phase;
        EXPECT_EQ(block.bg, (VtColour{VtColour::Kind::indexed, 0})) << "phase " << phase;
        if (phase % 2 == 0) {
            EXPECT_EQ(block.fg, (VtColour{VtColour::Kind::indexed, 1})) << "phase " << phase;
        }
    }
    EXPECT_EQ(sent.find("\033[5m"), std::string::npos);
}

// A phase changes the blinking cells and nothing else: every other cell
// of the terminal is overwritten with a marker the frames of the blink must
// leave alone, the renderer's pen and cursor kept (DECSC, DECRC).
TEST(TextBlink, APhaseResendsOnlyTheBlinkingCells)
{
    Console console;
    const Screen locked = locked_screen();
    console.show(locked, 0);
    std::string marks = "\0337";
    for (int row = 0; row < console_rows; ++row) {
        for (int column = 0; column < console_columns; ++column) {
            if (row >= top && row < top + screen_rows && column >= left && column < left + screen_columns
                && in_alert(column - left + 1, row - top + 1))
                continue;
            marks += "\033[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "HZ";
        }
    }
    console.terminal.push(marks + "\0338");

    for (int phase = 1; phase <= 4; ++phase) {
        std::string bytes = console.show(locked, phase * blink_phase_ms);
        EXPECT_FALSE(bytes.empty()) << "phase " << phase << " sent nothing";
        Screen want = in_blink_phase(locked, phase % 2 == 1);
        for (int row = 0; row < console_rows; ++row) {
            for (int column = 0; column < console_columns; ++column) {
                VtCell cell = console.terminal.cell(column, row);
                int x = column - left + 1, y = row - top + 1;
                if (x >= 1 && x <= screen_columns && y >= 1 && y <= screen_rows && in_alert(x, y)) {
                    VtCell expected = expected_cell(want.at(x, y), console.rules);
                    ASSERT_EQ(cell.glyph, expected.glyph) << "phase " << phase << ", column " << x << ", row " << y;
                } else {
                    ASSERT_EQ(cell.glyph, U'Z') << "phase " << phase << " wrote terminal column " << column
                                                << ", row " << row << ", outside the blinking cells";
                }
            }
        }
        EXPECT_EQ(console.terminal.cursor_column(), left + locked.column - 1);
        EXPECT_EQ(console.terminal.cursor_row(), top + locked.row - 1);
    }
    // Within a phase nothing more is sent.
    EXPECT_EQ(console.show(locked, 5 * blink_phase_ms - 1), "");
}

// The blink runs only while a cell blinks: the screens before the alert
// never wake the backend, the alert starts shown whenever it comes, and
// once the fourth box covers it the blink stops.
TEST(TextBlink, StartsShownWithTheFirstBlinkingCellAndStopsWithTheLast)
{
    Console console;
    ExpectedScreen expected;
    expected.prompt(3).stars(2);
    console.show(expected.screen(), 0);
    EXPECT_EQ(console.blink.ms_to_next_phase(0), -1);
    console.show(expected.screen(), 1000);
    EXPECT_EQ(console.blink.ms_to_next_phase(1000), -1);

    expected.alert();
    const std::int64_t alert_at = 1000 + blink_phase_ms / 2;  // not on the clock's own phase
    console.show(expected.screen(), alert_at);
    EXPECT_EQ(compare_screen(in_blink_phase(expected.screen(), false), console.terminal, console.rules), "");
    EXPECT_EQ(console.blink.ms_to_next_phase(alert_at), blink_phase_ms);
    console.show(expected.screen(), alert_at + blink_phase_ms);
    EXPECT_EQ(compare_screen(in_blink_phase(expected.screen(), true), console.terminal, console.rules), "");

    // The fourth box, drawn in the hidden phase, covers the alert whole.
    expected.prompt(4);
    console.show(expected.screen(), alert_at + blink_phase_ms + 10);
    EXPECT_EQ(compare_screen(expected.screen(), console.terminal, console.rules), "");
    EXPECT_EQ(console.blink.ms_to_next_phase(alert_at + blink_phase_ms + 10), -1);

    // An alert again starts again, shown.
    expected.alert();
    console.show(expected.screen(), 10000);
    EXPECT_EQ(compare_screen(in_blink_phase(expected.screen(), false), console.terminal, console.rules), "");
    EXPECT_EQ(console.blink.ms_to_next_phase(10000), blink_phase_ms);
}

struct VtconsoleCase : NamedCase {
    // Each console driver's entry: its name and its bind.
    std::vector<std::pair<std::string, std::string>> drivers;
    bool frame_buffer;
};

// The console drivers as the kernel lists them: only a frame buffer bound
// to the consoles counts.
TEST(FrameBufferConsole, TheBoundDriverDecides)
{
    const VtconsoleCase cases[] = {
        {"VGA text console", {{"(S) VGA+\n", "1\n"}}, false},
        {"frame buffer after the dummy", {{"(S) dummy device\n", "0\n"}, {"(M) frame buffer device\n", "1\n"}}, true},
        {"frame buffer after VGA", {{"(S) VGA+\n", "0\n"}, {"(M) frame buffer device\n", "1\n"}}, true},
        {"frame buffer unbound again", {{"(S) VGA+\n", "1\n"}, {"(M) frame buffer device\n", "0\n"}}, false},
        {"only the dummy", {{"(S) dummy device\n", "1\n"}}, false},
        {"no console drivers", {}, false},
    };
    for (const VtconsoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (std::size_t i = 0; i < c.drivers.size(); ++i) {
            std::filesystem::path entry = dir.path / ("vtcon" + std::to_string(i));
            std::filesystem::create_directory(entry);
            std::ofstream(entry / "name") << c.drivers[i].first;
            std::ofstream(entry / "bind") << c.drivers[i].second;
        }
        // Other entries of the class are no console drivers.
        std::filesystem::create_directory(dir.path / "power");
        EXPECT_EQ(frame_buffer_bound(dir.path.string()), c.frame_buffer);
    }
    EXPECT_FALSE(frame_buffer_bound("/nonexistent/vtconsole"));
}

// Over ssh, in tmux or an emulator the terminal is a pseudo-terminal: no
// virtual console, so the terminal blinks as it always has.
TEST(FrameBufferConsole, NoVirtualConsoleBehindAPseudoTerminalOrAFile)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(virtual_console_number(slave), 0u);
    EXPECT_FALSE(frame_buffer_console(slave));
    close(master);
    close(slave);
    int null_fd = open("/dev/null", O_RDWR);
    EXPECT_EQ(virtual_console_number(null_fd), 0u);
    close(null_fd);
}

} // namespace
