// The program on a real PC's text console and speaker, in an emulated PC:
// the Linux console in VGA text mode holds each cell as the PC does, so its
// memory is compared with the screens the program must show, cell for cell,
// and the speaker's note is heard through the emulated timer.
#include "tests/pc/attempts.h"
#include "tests/pc/emulated_pc.h"
#include "tests/pc/tone_check.h"
#include "tests/support/expected_screen.h"
#include "tests/support/named_case.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Generous: a loaded two-core machine runs the emulated PC slowly.
constexpr int screen_timeout_ms = 90000;

// Where the console differs from the model; "" where it doesn't.
std::string first_difference(const VgaText& shown, const Screen& model)
{
    return shown.difference_from(model);
}

// Wait until the console shows model; "" then, else how it last differed.
std::string await_screen(EmulatedPc& pc, const Screen& model, int timeout_ms = screen_timeout_ms)
{
    return pc.await_screen(model, timeout_ms);
}

// The console given back after the last screen: a new line below it moved
// everything up a row, the new row 25 blank light gray on black, the cursor
// at its start.
Screen given_back(const Screen& last)
{
    Screen moved = last;
    for (int row = 1; row < screen_rows; ++row)
        for (int column = 0; column < screen_columns; ++column)
            moved.cells[row - 1][column] = last.cells[row][column];
    for (Cell& cell : moved.cells[screen_rows - 1])
        cell = Cell{' ', make_attribute(7, 0)};
    moved.column = 1;
    moved.row = screen_rows;
    return moved;
}

// Wait until the second console, which /init wrote to, is the one shown.
bool await_second_console(EmulatedPc& pc, int timeout_ms = 30000)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        if (pc.read_screen().row_text(1).rfind("second console, row 1", 0) == 0)
            return true;
        sleep_ms(100);
    } while (Clock::now() < deadline);
    return false;
}

// The first three attempts refused, each box awaited on this console.
ExpectedScreen refuse_three_times(EmulatedPc& pc, ExpectedScreen expected)
{
    return refuse_three_times(pc, expected, [&pc](const Screen& model) { return await_screen(pc, model); });
}

// The title screen with the first box; reports how long the boot took.
ExpectedScreen await_title(EmulatedPc& pc)
{
    return await_title(pc, [&pc](const Screen& model) { return await_screen(pc, model); });
}

struct LockCase : NamedCase {
    std::vector<std::string> boot_words;
    bool speaker_device;  // the pcspkr input device has its /dev/input node
    const char* ending;   // the command to /init that gives the console back
    bool switching_held;  // the program may lock console switching
};

class PcLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(PcLock, AlertToneAndAHeldConsoleUntilTheTerminalIsGivenBack)
{
    const LockCase& c = GetParam();
    EmulatedPc pc({c.boot_words});
    std::string started = pc.await_report("started");
    ASSERT_NE(started, "") << "/init never started the program";
    EXPECT_EQ(started != "started event-devices 0", c.speaker_device) << started;

    ExpectedScreen expected = refuse_three_times(pc, await_title(pc));
    expected.alert();
    ASSERT_EQ(await_screen(pc, expected), "") << "the alert after the third refusal";

    // The tone: on at every look over two seconds, looks close enough
    // together that a silent 50 ms can't fall between two of them.
    ToneWindow tone = watch_tone(pc);
    ASSERT_TRUE(tone.sounded) << "the speaker never sounded";
    EXPECT_EQ(tone.silent_looks, 0) << "of " << tone.looks << " looks at the speaker";
    EXPECT_LT(tone.widest_gap_ms, dense_looks_ms) << "looks too far apart to see a silence";

    // Keys after the lock change nothing, and the tone goes on.
    pc.send_keys({"shift-m", "shift-a", "shift-v", "ret", "ctrl-c", "f1", "esc", "backspace", "y"});
    sleep_ms(1500);
    EXPECT_EQ(first_difference(pc.read_screen(), expected), "") << "after keys in the lock";
    EXPECT_TRUE(pc.speaker_on()) << "the tone stopped at a key";

    // Switching to the second console: held where the program may hold it.
    pc.send_keys({"alt-f2"});
    pc.send_keys({"ctrl-alt-f2"});
    if (c.switching_held) {
        sleep_ms(1500);
        EXPECT_EQ(first_difference(pc.read_screen(), expected), "") << "after Alt+F2 and Ctrl+Alt+F2";
    } else {
        EXPECT_TRUE(await_second_console(pc)) << "without the privilege, switching should be as before";
        pc.send_keys({"alt-f1"});
        EXPECT_EQ(await_screen(pc, expected), "") << "back on the locked console";
    }
    EXPECT_TRUE(pc.speaker_on());

    // The terminal given back: the program ends, the speaker is silenced
    // and switching works again.
    pc.tell(c.ending);
    pc.tell("await-end");
    ASSERT_NE(pc.await_report("ended", 60000), "") << "the program did not end after " << c.ending;
    // A note the program could no longer switch off ends with its length.
    double silent_after = seconds_until_silent(pc, Clock::now());
    EXPECT_FALSE(pc.speaker_on()) << "the speaker goes on sounding after the program ended";
    std::uintmax_t after_end = pc.recorded_bytes();
    pc.send_keys({"alt-f2"});
    EXPECT_TRUE(await_second_console(pc)) << "console switching stays locked after the program ended";
    sleep_ms(1000);
    EXPECT_FALSE(pc.speaker_on());
    std::uintmax_t later = pc.recorded_bytes();

    HeardTone heard = expect_held_tone(pc, tone, after_end, later, "the end");
    std::printf("[ emulated PC ] tone peak %.1f Hz; speaker on at %d looks, at most %.1f ms apart; recorded %.2f s"
                " of %.2f s; silent %.2f s after the end; scenario %.1f s\n",
                heard.peak_hz, tone.looks, tone.widest_gap_ms, heard.recorded_seconds, tone.seconds, silent_after,
                pc.seconds_since_start());
}

INSTANTIATE_TEST_SUITE_P(
    Speakers, PcLock,
    ::testing::Values(
        LockCase{"InputSpeakerEndedByHangup", {}, true, "hangup", true},
        LockCase{"ConsoleSpeakerEndedBySigterm", {"pc_evdev=0"}, false, "kill TERM", true},
        LockCase{"UnprivilegedConsoleSpeakerEndedByHangup", {"pc_evdev=0", "pc_user=guest"}, false, "hangup",
                 false},
        // No handler runs: the note ends by itself.
        LockCase{"UnprivilegedConsoleSpeakerKilled", {"pc_evdev=0", "pc_user=guest"}, false, "kill KILL", false}),
    case_name);

// SIGKILL runs no handler, and the speaker's input device would hold its
// note for good: the watcher the program started silences it, then goes.
TEST(PcInputSpeaker, SilencedWhenTheLockedProgramIsKilled)
{
    EmulatedPc pc(EmulatedPc::Options{});
    std::string started = pc.await_report("started");
    ASSERT_NE(started, "") << "/init never started the program";
    ASSERT_NE(started, "started event-devices 0") << "no input device for the speaker";
    ExpectedScreen expected = refuse_three_times(pc, await_title(pc));
    expected.alert();
    ASSERT_EQ(await_screen(pc, expected), "") << "the alert after the third refusal";
    ToneWindow tone = watch_tone(pc);
    ASSERT_TRUE(tone.sounded) << "the speaker never sounded";
    pc.tell("count speaker-watch");
    EXPECT_EQ(pc.await_report("count"), "count speaker-watch 1");

    auto sent = Clock::now();
    pc.tell("kill-program KILL");
    ASSERT_NE(pc.await_report("sent KILL"), "") << "no SIGKILL sent";
    // From the command's sending: the bound covers its way there too.
    double silent_after = seconds_until_silent(pc, sent, 5);
    EXPECT_FALSE(pc.speaker_on()) << "the speaker sounds on after the SIGKILL";
    std::uintmax_t after_silence = pc.recorded_bytes();
    pc.tell("await-end");
    EXPECT_NE(pc.await_report("ended", 60000), "") << "the program outlived its SIGKILL";
    pc.tell("await-gone speaker-watch");
    EXPECT_NE(pc.await_report("gone", 60000), "") << "the watcher stayed on after the program";
    sleep_ms(1000);
    EXPECT_FALSE(pc.speaker_on());
    std::uintmax_t later = pc.recorded_bytes();

    HeardTone heard = expect_held_tone(pc, tone, after_silence, later, "the SIGKILL");
    std::printf("[ emulated PC ] tone peak %.1f Hz; silent %.3f s after the SIGKILL was sent; scenario %.1f s\n",
                heard.peak_hz, silent_after, pc.seconds_since_start());
}

struct AcceptCase : NamedCase {
    std::vector<std::string> boot_words;
    bool refused_three_times_first;  // with an argument: the alert, then the fourth box
};

class PcAccept : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(PcAccept, ChangeScreenSaveQuestionFinalScreenAndExitStatus)
{
    const AcceptCase& c = GetParam();
    EmulatedPc pc({c.boot_words});
    ASSERT_NE(pc.await_report("started"), "") << "/init never started the program";
    ExpectedScreen expected = await_title(pc);
    if (c.refused_three_times_first) {
        expected = refuse_three_times(pc, expected);
        expected.alert().prompt(4);
        ASSERT_EQ(await_screen(pc, expected), "") << "the fourth box over the alert";
        // Not locked: switching consoles works as ever.
        pc.send_keys({"alt-f2"});
        EXPECT_TRUE(await_second_console(pc)) << "switching is held outside the lock";
        pc.send_keys({"alt-f1"});
        EXPECT_EQ(await_screen(pc, expected), "") << "back on the program's console";
    }
    pc.send_keys(right_entry);
    expected.stars(4).choice();
    ASSERT_EQ(await_screen(pc, expected), "") << "the continue or change choice";
    pc.send_keys({"f1"});
    ExpectedScreen change = expected;
    change.change("");
    ASSERT_EQ(await_screen(pc, change), "") << "the change screen";
    pc.send_keys({"n", "e", "w", "1", "ret"});
    expected.change("new1\r");
    ASSERT_EQ(await_screen(pc, expected), "") << "the save question";
    pc.send_keys({"y"});
    expected.cleared();
    EXPECT_EQ(pc.await_report("exit"), "exit 1");
    EXPECT_EQ(await_screen(pc, given_back(expected)), "") << "the final screen, a clean row below it";
    pc.tell("password-file");
    EXPECT_EQ(pc.await_report("password-file"), "password-file $argon2id$");
    std::printf("[ emulated PC ] scenario %.1f s\n", pc.seconds_since_start());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PcAccept,
    ::testing::Values(AcceptCase{"AcceptedAtOnce", {}, false},
                      AcceptCase{"WithAnArgumentAfterThreeRefusals", {"pc_args=x"}, true}),
    case_name);

} // namespace
