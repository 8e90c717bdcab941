// The program on the Linux console drawn by a frame buffer: the emulated
// card's DRM driver loaded at boot (pc_framebuffer=1), so that fbcon, not
// the VGA text mode, shows tty1, at 160x50. The console's cells are read
// from the kernel's copy (/dev/vcsa1 and /dev/vcsu1, through /init), its
// pixels from QEMU's screendump; the lock's alert must blink there as on
// the VGA, in its own colours.
#include "console/glyphs.h"
#include "tests/pc/attempts.h"
#include "tests/pc/emulated_pc.h"
#include "tests/support/expected_screen.h"
#include "tests/support/named_case.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int screen_timeout_ms = 90000;

// Standard base64 (RFC 4648, section 4), as busybox's base64 writes it.
std::vector<std::uint8_t> base64_decode(const std::string& text)
{
    std::vector<std::uint8_t> out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        int value = c >= 'A' && c <= 'Z' ? c - 'A'
            : c >= 'a' && c <= 'z'       ? c - 'a' + 26
            : c >= '0' && c <= '9'       ? c - '0' + 52
            : c == '+'                   ? 62
            : c == '/'                   ? 63
                                         : -1;
        if (value < 0)
            continue;
        bits = bits << 6 | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return out;
}

// The console's cells as the kernel keeps them: vcsa's size, cursor, glyph
// numbers and attributes, and vcsu's characters (vcs(4)).
struct ConsoleCells {
    int columns = 0, rows = 0;
    int cursor_x = 0, cursor_y = 0;  // from 0
    std::vector<std::uint8_t> code, attr;
    std::vector<char32_t> text;

    // The screen's part of it, centred as the program draws it, in the
    // form the VGA scenarios read; the kernel's copy doesn't say whether
    // the cursor is shown, which the VGA scenarios check of the same bytes.
    VgaText screen_part() const
    {
        VgaText vga{};
        int left = (columns - screen_columns) / 2, top = (rows - screen_rows) / 2;
        for (int row = 0; row < screen_rows; ++row) {
            for (int column = 0; column < screen_columns; ++column) {
                std::size_t at = static_cast<std::size_t>((top + row) * columns + left + column);
                vga.code[row][column] = code[at];
                vga.attr[row][column] = attr[at];
            }
        }
        vga.cursor_column = cursor_x - left + 1;
        vga.cursor_row = cursor_y - top + 1;
        vga.cursor_shown = true;
        return vga;
    }
};

ConsoleCells read_console_cells(EmulatedPc& pc)
{
    pc.tell("console-cells");
    std::string line = pc.await_report("console-cells ", 60000);
    if (line.empty())
        throw std::runtime_error("/init sent no console cells");
    std::istringstream words(line.substr(14));
    std::string attributes, characters;
    words >> attributes >> characters;
    std::vector<std::uint8_t> vcsa = base64_decode(attributes), vcsu = base64_decode(characters);
    ConsoleCells cells;
    if (vcsa.size() < 4)
        throw std::runtime_error("short /dev/vcsa1");
    cells.rows = vcsa[0];
    cells.columns = vcsa[1];
    cells.cursor_x = vcsa[2];
    cells.cursor_y = vcsa[3];
    std::size_t count = static_cast<std::size_t>(cells.rows * cells.columns);
    if (vcsa.size() != 4 + 2 * count || vcsu.size() != 4 * count)
        throw std::runtime_error("/dev/vcsa1 or /dev/vcsu1 of the wrong size");
    for (std::size_t i = 0; i < count; ++i) {
        cells.code.push_back(vcsa[4 + 2 * i]);
        cells.attr.push_back(vcsa[5 + 2 * i]);
        cells.text.push_back(vcsu[4 * i] | vcsu[4 * i + 1] << 8 | vcsu[4 * i + 2] << 16
                             | static_cast<char32_t>(vcsu[4 * i + 3]) << 24);
    }
    return cells;
}

// Which phase of the blink the console's cells show: every blinking cell
// with its glyph, every one without, or some of each, as a look that lands
// while the console takes the bytes of a turn finds them.
enum class Phase { shown, hidden, turning };

// How the console's cells differ from model, each blinking cell in either
// phase of the blink, characters included, and that nothing shows around
// the screen; "" when they don't. phase tells which phase they showed.
std::string difference(const ConsoleCells& cells, const Screen& model, Phase* phase = nullptr)
{
    if (cells.columns < screen_columns || cells.rows < screen_rows)
        return "a console of " + std::to_string(cells.columns) + "x" + std::to_string(cells.rows);
    VgaText part = cells.screen_part();
    // The frame buffer's console keeps no blink bit, since none is sent there.
    Screen shown = in_blink_phase(model, false), hidden = in_blink_phase(model, true), want = shown;
    int shown_cells = 0, hidden_cells = 0;
    for (int y = 1; y <= screen_rows; ++y) {
        for (int x = 1; x <= screen_columns; ++x) {
            if (shown.at(x, y).code == hidden.at(x, y).code)
                continue;
            bool is_hidden = part.code_at(x, y) == hidden.at(x, y).code;
            want.at(x, y) = is_hidden ? hidden.at(x, y) : shown.at(x, y);
            ++(is_hidden ? hidden_cells : shown_cells);
        }
    }
    if (phase)
        *phase = hidden_cells == 0 ? Phase::shown : shown_cells == 0 ? Phase::hidden : Phase::turning;
    std::string cells_difference = part.difference_from(want);
    if (!cells_difference.empty())
        return cells_difference;
    int left = (cells.columns - screen_columns) / 2, top = (cells.rows - screen_rows) / 2;
    for (int row = 0; row < cells.rows; ++row) {
        for (int column = 0; column < cells.columns; ++column) {
            char32_t text = cells.text[static_cast<std::size_t>(row * cells.columns + column)];
            int x = column - left + 1, y = row - top + 1;
            bool inside = x >= 1 && x <= screen_columns && y >= 1 && y <= screen_rows;
            char32_t expected = U' ';
            if (inside && want.at(x, y).code != 0)
                expected = cp437_glyph(want.at(x, y).code).unicode;
            // vcsu is read a moment after vcsa: a blinking cell may have
            // turned in between.
            if (inside && text != expected && shown.at(x, y).code != hidden.at(x, y).code) {
                const Cell& other = want.at(x, y) == shown.at(x, y) ? hidden.at(x, y) : shown.at(x, y);
                if (text == cp437_glyph(other.code).unicode)
                    continue;
            }
            if (text != expected) {
                char message[160];
                std::snprintf(message, sizeof message, "console column %d, row %d: U+%04X, expected U+%04X",
                              column + 1, row + 1, static_cast<unsigned>(text), static_cast<unsigned>(expected));
                return message;
            }
        }
    }
    return {};
}

// Wait until the console shows model, in either phase; "" then.
std::string await_cells(EmulatedPc& pc, const Screen& model, int timeout_ms = screen_timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::string difference_now = difference(read_console_cells(pc), model);
        if (difference_now.empty() || Clock::now() > deadline)
            return difference_now;
        sleep_ms(200);
    }
}

// The pixels of the screen, from QEMU's screendump (a binary PPM).
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;

    struct Rgb {
        int red, green, blue;
        bool operator==(const Rgb&) const = default;
    };
    Rgb at(int x, int y) const
    {
        std::size_t i = 3 * static_cast<std::size_t>(y * width + x);
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Picture screendump(EmulatedPc& pc, const std::string& path)
{
    pc.monitor("screendump " + path);
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    Picture picture;
    in >> magic >> picture.width >> picture.height >> maximum;
    in.get();
    if (magic != "P6" || maximum != 255 || picture.width <= 0 || picture.height <= 0)
        throw std::runtime_error("screendump is no 8-bit PPM");
    picture.rgb.resize(3 * static_cast<std::size_t>(picture.width * picture.height));
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    if (!in)
        throw std::runtime_error("short screendump");
    return picture;
}

// The Linux console's palette (its default_red, default_grn, default_blu).
const Picture::Rgb black{0, 0, 0}, red{170, 0, 0}, dark_grey{85, 85, 85};

// The alert's pixels in one picture: how many are red, black, grey (the
// blink attribute taken for a bright black background) or anything else.
struct AlertPixels {
    long red = 0, black = 0, grey = 0, other = 0;
    bool shown() const { return red > 0 && grey == 0 && other == 0; }
    bool hidden() const { return red == 0 && grey == 0 && other == 0; }
};

AlertPixels alert_pixels(const Picture& picture, const ConsoleCells& cells)
{
    int cell_width = picture.width / cells.columns, cell_height = picture.height / cells.rows;
    int left = (cells.columns - screen_columns) / 2, top = (cells.rows - screen_rows) / 2;
    AlertPixels pixels;
    for (int y = (top + 9) * cell_height; y < (top + 14) * cell_height; ++y) {
        for (int x = (left + 30) * cell_width; x < (left + 48) * cell_width; ++x) {
            Picture::Rgb colour = picture.at(x, y);
            ++(colour == red ? pixels.red : colour == black ? pixels.black : colour == dark_grey ? pixels.grey
                                                                                               : pixels.other);
        }
    }
    return pixels;
}

std::string describe(const AlertPixels& p)
{
    return std::to_string(p.red) + " red, " + std::to_string(p.black) + " black, " + std::to_string(p.grey)
        + " dark grey, " + std::to_string(p.other) + " other pixels";
}

// A file name for the machine's screendumps.
std::string dump_path()
{
    return (std::filesystem::temp_directory_path() / ("passwrd1-fb-" + std::to_string(getpid()) + ".ppm")).string();
}

// Two seconds of pictures of the locked alert: how many showed it, red on
// black, and how many were black all over; how often it turned, and how
// long a phase lasted between the first turn seen and the last.
struct BlinkWatch {
    int shown = 0, hidden = 0, turns = 0;
    double phase_ms = 0;
    std::string bad_look;  // the first picture that was neither, described
};

BlinkWatch watch_alert(EmulatedPc& pc, const ConsoleCells& cells)
{
    std::string path = dump_path();
    BlinkWatch watch;
    bool last_hidden = false;
    double first_turn = 0, last_turn = 0;
    auto start = Clock::now();
    for (int look = 0; Clock::now() - start < std::chrono::seconds(2); ++look) {
        AlertPixels pixels = alert_pixels(screendump(pc, path), cells);
        double at = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!pixels.shown() && !pixels.hidden()) {
            watch.bad_look = "look " + std::to_string(look) + ": " + describe(pixels);
            break;
        }
        if (look > 0 && pixels.hidden() != last_hidden) {
            if (watch.turns++ == 0)
                first_turn = at;
            last_turn = at;
        }
        last_hidden = pixels.hidden();
        ++(last_hidden ? watch.hidden : watch.shown);
    }
    std::remove(path.c_str());
    if (watch.turns > 1)
        watch.phase_ms = (last_turn - first_turn) / (watch.turns - 1);
    return watch;
}

std::string describe(const BlinkWatch& w)
{
    char text[160];
    std::snprintf(text, sizeof text, "%d looks, %d shown, %d hidden, %d turns, %.0f ms a phase as seen",
                  w.shown + w.hidden, w.shown, w.hidden, w.turns, w.phase_ms);
    return text;
}

// The title screen; reports how long the boot took.
ExpectedScreen await_title(EmulatedPc& pc)
{
    return await_title(pc, [&pc](const Screen& model) { return await_cells(pc, model); }, "frame buffer: ");
}

// The first three attempts refused, each box awaited on this console.
ExpectedScreen refuse_three_times(EmulatedPc& pc, ExpectedScreen expected)
{
    return refuse_three_times(pc, expected, [&pc](const Screen& model) { return await_cells(pc, model); });
}

// The alert awaited over the third box, then its blink watched into blink:
// no look amiss, and both phases seen.
void watch_blinking_alert(EmulatedPc& pc, ExpectedScreen& expected, const ConsoleCells& cells, BlinkWatch& blink)
{
    expected.alert();
    ASSERT_EQ(await_cells(pc, expected), "") << "the alert after the third refusal";
    blink = watch_alert(pc, cells);
    ASSERT_EQ(blink.bad_look, "");
    EXPECT_GT(blink.shown, 0);
    EXPECT_GT(blink.hidden, 0);
}

TEST(PcFrameBuffer, TheLockedAlertBlinksInItsOwnColours)
{
    EmulatedPc pc({{"pc_framebuffer=1"}});
    ASSERT_NE(pc.await_report("started"), "") << "/init never started the program";
    ExpectedScreen expected = refuse_three_times(pc, await_title(pc));
    ConsoleCells cells = read_console_cells(pc);
    EXPECT_EQ(cells.columns, 160);
    EXPECT_EQ(cells.rows, 50);
    BlinkWatch blink;
    ASSERT_NO_FATAL_FAILURE(watch_blinking_alert(pc, expected, cells, blink));
    EXPECT_GE(blink.turns, 4) << "in two seconds the blink turns eight times";

    // The kernel's copy of the cells: every cell as on the VGA, blinking
    // ones in either phase, and each phase seen whole.
    bool seen_shown = false, seen_hidden = false;
    for (int look = 0; look < 20 && !(seen_shown && seen_hidden); ++look) {
        Phase phase = Phase::turning;
        ASSERT_EQ(difference(read_console_cells(pc), expected, &phase), "") << "look " << look;
        seen_shown = seen_shown || phase == Phase::shown;
        seen_hidden = seen_hidden || phase == Phase::hidden;
    }
    EXPECT_TRUE(seen_shown) << "the console's cells never held the whole alert";
    EXPECT_TRUE(seen_hidden) << "the console's cells never held the alert's hidden phase whole";

    // Keys change nothing, and the blink goes on costing next to nothing.
    pc.send_keys({"shift-m", "shift-a", "shift-v", "ret", "ctrl-c", "f1", "esc", "y"});
    sleep_ms(1000);
    EXPECT_EQ(difference(read_console_cells(pc), expected), "") << "after keys in the lock";
    pc.tell("cpu-time");
    std::string before = pc.await_report("cpu-time ");
    sleep_ms(10000);
    pc.tell("cpu-time");
    std::string after = pc.await_report("cpu-time ");
    long long ran_before = 0, ran_after = 0;
    double up_before = 0, up_after = 0;
    ASSERT_EQ(std::sscanf(before.c_str(), "cpu-time %lld %lf", &ran_before, &up_before), 2) << before;
    ASSERT_EQ(std::sscanf(after.c_str(), "cpu-time %lld %lf", &ran_after, &up_after), 2) << after;
    double cpu_percent = (ran_after - ran_before) / 1e9 / (up_after - up_before) * 100;
    std::printf("[ emulated PC ] frame buffer: %s; the lock's CPU %.3f%% of the emulated CPU over %.1f s;"
                " scenario %.1f s\n",
                describe(blink).c_str(), cpu_percent, up_after - up_before, pc.seconds_since_start());
}

// A console the frame buffer takes over while the program waits at its
// prompt (a card's driver loaded after the guard started): the resize that
// comes with it makes the program look again, and the alert blinks.
TEST(PcFrameBuffer, AConsoleTakenOverWhileThePromptWaitsBlinksTheAlertToo)
{
    EmulatedPc pc(EmulatedPc::Options{});
    ASSERT_NE(pc.await_report("started"), "") << "/init never started the program";
    ExpectedScreen expected = await_title(pc);
    pc.tell("load-framebuffer");
    ASSERT_NE(pc.await_report("framebuffer loaded"), "") << "the card's driver never took the console";
    EXPECT_EQ(await_cells(pc, expected), "") << "the title screen again, on the frame buffer";
    expected = refuse_three_times(pc, expected);
    ConsoleCells cells = read_console_cells(pc);
    EXPECT_EQ(cells.columns, 160);
    BlinkWatch blink;
    ASSERT_NO_FATAL_FAILURE(watch_blinking_alert(pc, expected, cells, blink));
    std::printf("[ emulated PC ] frame buffer after the start: %s; scenario %.1f s\n", describe(blink).c_str(),
                pc.seconds_since_start());
}

// With an argument the alert flashes once, for half a second, and is seen
// before the fourth box covers it.
TEST(PcFrameBuffer, WithAnArgumentTheAlertIsSeenBeforeTheFourthBox)
{
    EmulatedPc pc({{"pc_framebuffer=1", "pc_args=x"}});
    ASSERT_NE(pc.await_report("started"), "") << "/init never started the program";
    ExpectedScreen expected = await_title(pc);
    ConsoleCells cells = read_console_cells(pc);
    for (int try_num = 1; try_num <= 2; ++try_num) {
        pc.send_keys(wrong_entry);
        expected.stars(2).prompt(try_num + 1);
        ASSERT_EQ(await_cells(pc, expected), "") << "the prompt box of attempt " << try_num + 1;
    }
    pc.send_keys(wrong_entry);
    expected.stars(2);

    // Pictures from the third Enter until the fourth box: the alert must
    // be among them.
    std::string path = dump_path();
    ExpectedScreen fourth = expected;
    fourth.alert().prompt(4);
    int shown = 0, hidden = 0, on_grey = 0, looks = 0;
    bool hidden_first = false;
    auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(screen_timeout_ms)) {
        AlertPixels pixels = alert_pixels(screendump(pc, path), cells);
        ++looks;
        if (pixels.shown()) {
            ++shown;
        } else if (pixels.hidden()) {
            hidden_first = hidden_first || shown == 0;
            ++hidden;
        } else if (pixels.other == 0) {
            ++on_grey;  // red, black and grey alone: the alert on a bright background
        } else if (shown + hidden + on_grey > 0) {
            break;  // the alert is gone: the fourth box stands there
        }
    }
    std::remove(path.c_str());
    EXPECT_EQ(on_grey, 0) << "looks with the alert on dark grey";
    EXPECT_GT(shown, 0) << "the alert was never seen in " << looks << " looks";
    EXPECT_FALSE(hidden_first) << "the alert came in its hidden phase";
    EXPECT_EQ(await_cells(pc, fourth), "") << "the fourth box over the alert";
    std::printf("[ emulated PC ] frame buffer: the alert shown in %d and hidden in %d of %d looks; scenario %.1f s\n",
                shown, hidden, looks, pc.seconds_since_start());
}

} // namespace
