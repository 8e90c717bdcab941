// The console guard where it is meant to run: the emulated PC boots
// systemd and logind with passwrd1-guard@tty1 enabled (make_systemd_image),
// the console shown is read from the VGA memory, and a root shell on the
// serial port looks at the units and acts on them, as an administrator
// would from another terminal.
#include "tests/pc/attempts.h"
#include "tests/pc/emulated_pc.h"
#include "tests/pc/tone_check.h"
#include "tests/support/expected_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Generous: a loaded two-core machine runs the emulated PC slowly.
constexpr int boot_timeout_ms = 180000;
constexpr int screen_timeout_ms = 90000;

const std::string guard = "passwrd1-guard@tty1.service";
const std::string getty = "getty@tty1.service";
// What agetty shows on tty1: the end of /etc/issue's line (the machine's
// name and the console's), and the prompt.
const std::string tty1_issue = "pc tty1";
const std::string login_prompt = "pc login:";

std::filesystem::path systemd_image_dir()
{
    return PASSWRD1_PC_SYSTEMD_IMAGE;
}

struct Ran {
    int status;
    std::string output;  // its lines joined by " | "
};

// A command for the root shell on the serial port.
Ran run(EmulatedPc& pc, const std::string& command)
{
    pc.tell("run " + command);
    std::string line = pc.await_report("ran ", 120000);
    if (line.empty())
        return {-1, "no answer to: " + command};
    std::size_t space = line.find(' ', 4);
    return {std::atoi(line.c_str() + 4), space == std::string::npos ? "" : line.substr(space + 1)};
}

std::string property(EmulatedPc& pc, const std::string& unit, const std::string& name)
{
    return run(pc, "systemctl show -p " + name + " --value " + unit).output;
}

// The unit's job, as "start waiting"; "" when it has none.
std::string job(EmulatedPc& pc, const std::string& unit)
{
    return run(pc, "systemctl list-jobs --no-legend " + unit + " | awk '{ print $3, $4 }'").output;
}

// Wait until a property of the unit has the value; whether it came.
bool await_property(EmulatedPc& pc, const std::string& unit, const std::string& name, const std::string& value)
{
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (property(pc, unit, name) != value) {
        if (Clock::now() > deadline)
            return false;
        sleep_ms(200);
    }
    return true;
}

// tty1, the console shown, has no login prompt: none on its screen, and
// its getty is not running, over a few seconds.
void expect_no_login_prompt(EmulatedPc& pc, const std::string& when)
{
    for (int look = 0; look < 3; ++look) {
        EXPECT_FALSE(pc.read_screen().shows(login_prompt)) << when;
        EXPECT_NE(property(pc, getty, "ActiveState"), "active") << when;
        sleep_ms(1000);
    }
}

// The login prompt on tty1.
void expect_login_prompt(EmulatedPc& pc, const std::string& when)
{
    EXPECT_TRUE(pc.await_text(login_prompt, screen_timeout_ms)) << when;
    EXPECT_TRUE(pc.read_screen().shows(tty1_issue)) << when << ": not tty1's prompt";
}

// The login prompt on tty1 stays, from the same getty, over a few seconds.
void expect_login_prompt_kept(EmulatedPc& pc, const std::string& getty_pid, const std::string& when)
{
    for (int look = 0; look < 3; ++look) {
        EXPECT_TRUE(pc.read_screen().shows(login_prompt)) << when;
        EXPECT_EQ(property(pc, getty, "MainPID"), getty_pid) << when << ": the getty was ended";
        sleep_ms(1000);
    }
}

// A guard that died is refused when its console's getty starts again (by
// hand, or by logind on a switch to the console): its program never runs.
void expect_guard_refused(EmulatedPc& pc, const std::string& unit, const std::string& when)
{
    EXPECT_TRUE(await_property(pc, unit, "Result", "exit-code")) << when;
    // The result is in while its stop commands still run ("deactivating").
    EXPECT_TRUE(await_property(pc, unit, "ActiveState", "failed")) << when;
    EXPECT_EQ(property(pc, unit, "ExecMainPID"), "0") << when << ": the program ran again";
}

// What the administrator types to run a guard that died once more.
const std::string guard_retry = "systemctl reset-failed " + guard + " && systemctl clean --what=runtime " + guard
                                + " && systemctl start --no-block " + getty;

// Wait until the console shown is the one named ("tty2"); whether it came.
bool await_console(EmulatedPc& pc, const std::string& tty)
{
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (run(pc, "cat /sys/class/tty/tty0/active").output != tty) {
        if (Clock::now() > deadline)
            return false;
        sleep_ms(100);
    }
    return true;
}

// Lower-case letters, digits and newlines typed on the keyboard.
void type(EmulatedPc& pc, const std::string& text)
{
    std::vector<std::string> keys;
    for (char c : text)
        keys.push_back(c == '\n' ? "ret" : std::string(1, c));
    pc.send_keys(keys);
}

// The machine booted to the guard's title screen on tty1, with tty1's
// getty waiting for it.
ExpectedScreen await_guard_at_boot(EmulatedPc& pc)
{
    EXPECT_NE(pc.await_report("started", boot_timeout_ms), "") << "the serial port's shell never started";
    ExpectedScreen title;
    title.prompt(1);
    EXPECT_EQ(pc.await_screen(title, boot_timeout_ms), "") << "tty1 at boot";
    std::printf("[ emulated PC, systemd ] boot to the guard's first frame: %.1f s\n", pc.seconds_since_start());
    EXPECT_EQ(job(pc, getty), "start waiting") << "tty1's getty should wait for the guard";
    return title;
}

// The getty of tty1 started again, as a logout or the next boot would: its
// guard comes first, at its title.
void restart_the_guard(EmulatedPc& pc, const ExpectedScreen& title)
{
    EXPECT_EQ(run(pc, "systemctl restart --no-block " + getty).status, 0);
    ASSERT_EQ(pc.await_screen(title, screen_timeout_ms), "") << "the guard after restarting the getty";
}

// The default password typed at the guard's title, then Enter: the login
// prompt.
void pass_the_guard(EmulatedPc& pc, const ExpectedScreen& title)
{
    pc.send_keys(right_entry);
    ExpectedScreen accepted = title;
    accepted.stars(4).choice();
    ASSERT_EQ(pc.await_screen(accepted, screen_timeout_ms), "") << "the choice after MAV";
    pc.send_keys({"ret"});
    expect_login_prompt(pc, "after an accepted password");
}

TEST(PcSystemd, Tty1LoginPromptOnlyAfterTheGuardAcceptedAndNeverWithoutIt)
{
    EmulatedPc pc({{}, systemd_image_dir()});
    ExpectedScreen title = await_guard_at_boot(pc);

    // The texts' try-it command returns at once, and leaves the guard
    // asking as it was: no new attempts.
    std::string invocation = property(pc, guard, "InvocationID");
    Ran try_it = run(pc, "timeout 20 systemctl restart --no-block " + getty);
    EXPECT_EQ(try_it.status, 0) << "the try-it command did not return at once: " << try_it.output;
    EXPECT_EQ(property(pc, guard, "InvocationID"), invocation) << "the try-it command started the guard again";
    EXPECT_EQ(pc.read_screen().difference_from(title), "") << "after the try-it command";

    // Accepted, then Enter: the login prompt.
    ASSERT_NO_FATAL_FAILURE(pass_the_guard(pc, title));
    EXPECT_EQ(property(pc, guard, "Result"), "success");

    // Passed, the guard is over: stopping it leaves the login prompt, and
    // then a session, as they are.
    std::string getty_pid = property(pc, getty, "MainPID");
    EXPECT_EQ(run(pc, "systemctl stop " + guard).status, 0);
    expect_login_prompt_kept(pc, getty_pid, "a passed guard stopped at the login prompt");
    type(pc, "root\n");
    ASSERT_TRUE(pc.await_text("/root #", screen_timeout_ms)) << "no shell after root's login";
    EXPECT_EQ(run(pc, "systemctl stop " + guard).status, 0);
    type(pc, "id\n");
    EXPECT_TRUE(pc.await_text("gid=0", screen_timeout_ms)) << "the session ended with the guard's stop";
    EXPECT_EQ(property(pc, getty, "MainPID"), getty_pid) << "the session's getty was ended";

    // A logout: the getty's restart runs the guard first.
    type(pc, "exit\n");
    ASSERT_EQ(pc.await_screen(title, screen_timeout_ms), "") << "the guard after a logout";
    EXPECT_EQ(job(pc, getty), "start waiting") << "after a logout";
    EXPECT_NE(property(pc, getty, "ActiveState"), "active") << "after a logout";

    // A new password, saved in the state directory: the run may write
    // there and nowhere else.
    ExpectedScreen accepted = title;
    accepted.stars(4).choice();
    pc.send_keys(right_entry);
    ASSERT_EQ(pc.await_screen(accepted, screen_timeout_ms), "");
    pc.send_keys({"f1"});
    type(pc, "new1\n");
    pc.send_keys({"y"});
    expect_login_prompt(pc, "after a saved change");
    EXPECT_EQ(run(pc, "stat -c '%a %u' /var/lib/passwrd1 /var/lib/passwrd1/QOB.DAT").output, "700 0 | 600 0");
    EXPECT_EQ(run(pc, "head -c 10 /var/lib/passwrd1/QOB.DAT").output, "$argon2id$");

    // Restarting the getty runs the guard first, and the guard reads the
    // file, whoever owns it and whatever its mode: root could read it, so
    // the default password never stands in for it.
    struct FileCase {
        const char* name;
        const char* owner;
        const char* mode;
        const char* listed;  // as stat -c '%u %A' shows it
    };
    for (const FileCase& file : {FileCase{"root's, as saved", "0", "600", "0 -rw-------"},
                                 FileCase{"a user's", "1000", "600", "1000 -rw-------"},
                                 FileCase{"root's without permissions", "0", "000", "0 ----------"},
                                 FileCase{"root's, write only", "0", "200", "0 --w-------"}}) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(run(pc, std::string("cd /var/lib/passwrd1 && chown ") + file.owner + " QOB.DAT && chmod "
                              + file.mode + " QOB.DAT && stat -c '%u %A' QOB.DAT")
                      .output,
                  file.listed);
        ASSERT_NO_FATAL_FAILURE(restart_the_guard(pc, title));
        pc.send_keys(right_entry);
        ExpectedScreen second = title;
        second.stars(4).prompt(2);
        ASSERT_EQ(pc.await_screen(second, screen_timeout_ms), "") << "MAV is no longer the password";
        type(pc, "new1\n");
        second.stars(5).choice();
        ASSERT_EQ(pc.await_screen(second, screen_timeout_ms), "") << "the saved password";
        pc.send_keys({"ret"});
        expect_login_prompt(pc, "after the saved password");
    }

    // A link to a file root can read and the unit's sandbox hides: the
    // guard fails closed rather than let the default password stand.
    EXPECT_EQ(run(pc, "cd /var/lib/passwrd1 && mv QOB.DAT /root/QOB.DAT && ln -s /root/QOB.DAT QOB.DAT").status, 0);
    EXPECT_EQ(run(pc, "systemctl restart --no-block " + getty).status, 0);
    expect_guard_refused(pc, guard, "QOB.DAT a link into /root");
    expect_no_login_prompt(pc, "QOB.DAT a link into /root");
    EXPECT_EQ(run(pc, "cd /var/lib/passwrd1 && rm QOB.DAT && mv /root/QOB.DAT QOB.DAT && " + guard_retry).status, 0);
    ASSERT_EQ(pc.await_screen(title, screen_timeout_ms), "") << "the guard with the file back in place";

    // Killed: the guard fails, and with it the getty's start; starting the
    // getty again gives no new attempts.
    EXPECT_EQ(run(pc, "kill -KILL $(systemctl show -p MainPID --value " + guard + ")").status, 0);
    EXPECT_TRUE(await_property(pc, guard, "ActiveState", "failed"));
    EXPECT_EQ(property(pc, guard, "Result"), "signal");
    EXPECT_EQ(job(pc, getty), "") << "the getty's start should have failed with the guard";
    expect_no_login_prompt(pc, "after the guard was killed");
    EXPECT_EQ(property(pc, getty, "NRestarts"), "0") << "the getty restarted by itself";
    EXPECT_EQ(run(pc, "systemctl start --no-block " + getty).status, 0);
    expect_guard_refused(pc, guard, "the getty started after the kill");
    expect_no_login_prompt(pc, "the getty started after the kill");

    // A guard that can't start (its terminal type can't address the
    // cursor) holds the getty back too.
    const std::string dropin = "/run/systemd/system/" + guard + ".d";
    EXPECT_EQ(run(pc, "mkdir -p " + dropin + " && printf '[Service]\\nEnvironment=TERM=dumb\\n' > " + dropin
                          + "/term.conf && systemctl daemon-reload && " + guard_retry)
                  .status,
              0);
    EXPECT_TRUE(await_property(pc, guard, "ExecMainStatus", "2")) << "the guard should have refused to start";
    EXPECT_TRUE(await_property(pc, guard, "ActiveState", "failed"));
    EXPECT_EQ(job(pc, getty), "");
    expect_no_login_prompt(pc, "after the guard could not start");

    // Mended, the getty's start runs the guard again once the
    // administrator has let it.
    EXPECT_EQ(run(pc, "rm -r " + dropin + " && systemctl daemon-reload && " + guard_retry).status, 0);
    EXPECT_EQ(pc.await_screen(title, screen_timeout_ms), "") << "the guard started with the getty";
    std::printf("[ emulated PC, systemd ] scenario %.1f s\n", pc.seconds_since_start());
}

TEST(PcSystemd, LockHoldsTty1UntilTheGuardIsStoppedAndAKilledGuardLeavesNoLoginPrompt)
{
    EmulatedPc pc({{}, systemd_image_dir()});
    ExpectedScreen expected = await_guard_at_boot(pc);

    for (int try_num = 1; try_num <= 3; ++try_num) {
        pc.send_keys(wrong_entry);
        expected.stars(2);
        if (try_num < 3) {
            expected.prompt(try_num + 1);
            ASSERT_EQ(pc.await_screen(expected, screen_timeout_ms), "") << "the prompt box of attempt " << try_num + 1;
        }
    }
    expected.alert();
    ASSERT_EQ(pc.await_screen(expected, screen_timeout_ms), "") << "the alert after the third refusal";

    // The tone, from the speaker's input device the unit leaves open: on
    // at every look over two seconds.
    ToneWindow tone = watch_tone(pc);
    ASSERT_TRUE(tone.sounded) << "the speaker never sounded";
    EXPECT_EQ(tone.silent_looks, 0) << "of " << tone.looks << " looks at the speaker";
    // The machine has the speaker's input device; the unit keeps it from
    // the guard, whose tone comes from the console's speaker.
    EXPECT_EQ(run(pc, "cat /sys/class/input/event*/device/name | grep -c 'PC Speaker'").output, "1");
    EXPECT_EQ(run(pc, "ls -l /proc/$(systemctl show -p MainPID --value " + guard + ")/fd | grep -c /dev/input").output,
              "0");

    // Switching is held (VT_LOCKSWITCH, with the one capability the unit
    // keeps), and tty1 gets no login prompt.
    pc.send_keys({"alt-f2"});
    pc.send_keys({"ctrl-alt-f2"});
    sleep_ms(1500);
    EXPECT_EQ(pc.read_screen().difference_from(expected), "") << "after Alt+F2 and Ctrl+Alt+F2";
    EXPECT_EQ(job(pc, getty), "start waiting");
    expect_no_login_prompt(pc, "in the lock");
    EXPECT_EQ(pc.read_screen().difference_from(expected), "") << "the alert stays";

    // Stopped from the serial console: tty1 back, then its login prompt,
    // silent, and switching free again.
    Ran stop = run(pc, "systemctl stop " + guard);
    EXPECT_EQ(stop.status, 0) << stop.output;
    expect_login_prompt(pc, "after systemctl stop");
    EXPECT_EQ(property(pc, guard, "Result"), "success");
    // A note the guard had just renewed ends with its length.
    double silent_after = seconds_until_silent(pc, Clock::now());
    EXPECT_FALSE(pc.speaker_on()) << "the tone outlived the guard";
    std::uintmax_t after_stop = pc.recorded_bytes();

    // Switching is free again. Guarded too, tty2, whose getty logind starts
    // on the switch, shows its guard first and its login prompt only once
    // the guard has been passed.
    EXPECT_EQ(run(pc, "systemctl enable passwrd1-guard@tty2.service").status, 0);
    pc.send_keys({"alt-f2"});
    EXPECT_TRUE(await_console(pc, "tty2")) << "switching is still held";
    ExpectedScreen other_title;  // a guard's first frame on another console
    other_title.prompt(1);
    EXPECT_EQ(pc.await_screen(other_title, screen_timeout_ms), "") << "tty2 is unguarded";
    std::uintmax_t later = pc.recorded_bytes();
    EXPECT_EQ(job(pc, "getty@tty2.service"), "start waiting");
    EXPECT_FALSE(pc.read_screen().shows(login_prompt)) << "tty2's login prompt came with its guard";
    pc.send_keys(right_entry);
    pc.send_keys({"ret"});
    EXPECT_TRUE(pc.await_text("pc tty2", screen_timeout_ms)) << "no login prompt on tty2 after its guard";
    EXPECT_TRUE(pc.read_screen().shows(login_prompt)) << "on tty2";

    // tty3's guard killed: logind's start of its getty on the next switch
    // there gives no new attempts.
    EXPECT_EQ(run(pc, "systemctl enable passwrd1-guard@tty3.service").status, 0);
    pc.send_keys({"alt-f3"});
    ASSERT_TRUE(await_console(pc, "tty3"));
    EXPECT_EQ(pc.await_screen(other_title, screen_timeout_ms), "") << "tty3 is unguarded";
    const std::string tty3_guard = "passwrd1-guard@tty3.service";
    EXPECT_EQ(run(pc, "kill -KILL $(systemctl show -p MainPID --value " + tty3_guard + ")").status, 0);
    EXPECT_TRUE(await_property(pc, tty3_guard, "ActiveState", "failed"));
    pc.send_keys({"alt-f2"});
    EXPECT_TRUE(await_console(pc, "tty2"));
    EXPECT_TRUE(pc.await_text("pc tty2", screen_timeout_ms)) << "back on tty2";
    // Its failed state reset, the guard is still refused.
    EXPECT_EQ(run(pc, "systemctl reset-failed " + tty3_guard).status, 0);
    pc.send_keys({"alt-f3"});
    EXPECT_TRUE(await_console(pc, "tty3"));
    expect_guard_refused(pc, tty3_guard, "on a switch back to tty3");
    for (int look = 0; look < 3; ++look) {
        EXPECT_FALSE(pc.read_screen().shows(login_prompt)) << "tty3 after its guard was killed";
        EXPECT_NE(property(pc, "getty@tty3.service", "ActiveState"), "active");
        sleep_ms(1000);
    }

    // Locked again, then killed from the keyboard (SysRq's SAK, which the
    // machine allows): no login prompt, and the tone ends by itself.
    pc.send_keys({"alt-f1"});
    EXPECT_EQ(run(pc, "systemctl restart --no-block " + getty).status, 0);
    expected = ExpectedScreen();
    expected.prompt(1);
    ASSERT_EQ(pc.await_screen(expected, screen_timeout_ms), "") << "the guard after restarting the getty";
    for (int try_num = 1; try_num <= 3; ++try_num)
        pc.send_keys(wrong_entry);
    expected.stars(2).prompt(2).stars(2).prompt(3).stars(2).alert();
    ASSERT_EQ(pc.await_screen(expected, screen_timeout_ms), "") << "the second lock";
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!pc.speaker_on() && Clock::now() < deadline)
        sleep_ms(20);
    EXPECT_TRUE(pc.speaker_on()) << "the second lock's tone";
    pc.send_keys({"alt-sysrq-k"});
    EXPECT_TRUE(await_property(pc, guard, "ActiveState", "failed")) << "SAK should have killed the guard";
    EXPECT_EQ(property(pc, guard, "Result"), "signal");
    seconds_until_silent(pc, Clock::now());
    EXPECT_FALSE(pc.speaker_on()) << "the tone outlived the killed guard";
    expect_no_login_prompt(pc, "after a SAK");
    EXPECT_EQ(run(pc, "systemctl start --no-block " + getty).status, 0);
    expect_guard_refused(pc, guard, "the getty started after a SAK");
    expect_no_login_prompt(pc, "the getty started after a SAK");

    HeardTone heard = expect_held_tone(pc, tone, after_stop, later, "the stop");
    std::printf("[ emulated PC, systemd ] tone peak %.1f Hz, on at %d looks; silent %.2f s after the stop;"
                " scenario %.1f s\n",
                heard.peak_hz, tone.looks, silent_after, pc.seconds_since_start());
}

TEST(PcSystemd, StopOrDisableGivesTty1ItsLoginPromptAndNeverEndsASession)
{
    EmulatedPc pc({{}, systemd_image_dir()});
    ExpectedScreen title = await_guard_at_boot(pc);

    // Asking: a stop gives the login prompt at once.
    Ran stop = run(pc, "systemctl stop " + guard);
    EXPECT_EQ(stop.status, 0) << stop.output;
    expect_login_prompt(pc, "the guard stopped while asking");
    EXPECT_EQ(property(pc, guard, "Result"), "success");
    EXPECT_EQ(property(pc, getty, "ActiveState"), "active");

    // Ended by its terminal, as the texts do it, tty1's guard ends as by a
    // stop, and tty2's goes on asking.
    EXPECT_EQ(run(pc, "systemctl enable passwrd1-guard@tty2.service && systemctl restart --no-block " + getty).status,
              0);
    ASSERT_EQ(pc.await_screen(title, screen_timeout_ms), "") << "the guard after restarting the getty";
    pc.send_keys({"alt-f2"});
    ASSERT_TRUE(await_console(pc, "tty2"));
    ASSERT_EQ(pc.await_screen(title, screen_timeout_ms), "") << "tty2's guard";
    pc.send_keys({"alt-f1"});
    ASSERT_TRUE(await_console(pc, "tty1"));
    ASSERT_EQ(pc.await_screen(title, screen_timeout_ms), "") << "back on tty1";
    Ran ended = run(pc, "pkill -TERM -t tty1 passwrd1");
    EXPECT_EQ(ended.status, 0) << ended.output;
    expect_login_prompt(pc, "the guard ended by its terminal");
    EXPECT_EQ(property(pc, guard, "Result"), "success");
    EXPECT_EQ(property(pc, "passwrd1-guard@tty2.service", "ActiveState"), "activating") << "tty2's guard was ended";
    // A getty waits for the jobs of others, tty2's guard among them (up to
    // 5 s, as getty@.service's Type=idle does): tty2's is ended for the rest.
    EXPECT_EQ(run(pc, "systemctl disable --now passwrd1-guard@tty2.service").status, 0);

    // Asking after a refused entry: disabled now, likewise; and the
    // getty's next start, as at the next boot, runs no guard.
    ASSERT_NO_FATAL_FAILURE(restart_the_guard(pc, title));
    pc.send_keys(wrong_entry);
    ExpectedScreen refused = title;
    refused.stars(2).prompt(2);
    ASSERT_EQ(pc.await_screen(refused, screen_timeout_ms), "") << "the second attempt's box";
    Ran disable = run(pc, "systemctl disable --now " + guard);
    EXPECT_EQ(disable.status, 0) << disable.output;
    expect_login_prompt(pc, "the guard disabled while asking");
    EXPECT_EQ(run(pc, "systemctl is-enabled " + guard).output, "disabled");
    std::string ran_at = property(pc, guard, "ExecMainStartTimestampMonotonic");
    EXPECT_EQ(run(pc, "systemctl restart " + getty).status, 0) << "the getty waited for a guard";
    expect_login_prompt(pc, "the getty's start with the guard disabled");
    EXPECT_EQ(property(pc, guard, "ExecMainStartTimestampMonotonic"), ran_at) << "the disabled guard ran";

    // Enabled again and passed, with root logged in: disabled now, the
    // session goes on; after its logout no guard comes.
    EXPECT_EQ(run(pc, "systemctl enable " + guard + " && systemctl restart --no-block " + getty).status, 0);
    ASSERT_EQ(pc.await_screen(title, screen_timeout_ms), "") << "the guard enabled again";
    pc.send_keys(right_entry);
    pc.send_keys({"ret"});
    expect_login_prompt(pc, "after an accepted password");
    type(pc, "root\n");
    ASSERT_TRUE(pc.await_text("/root #", screen_timeout_ms)) << "no shell after root's login";
    std::string getty_pid = property(pc, getty, "MainPID");
    EXPECT_EQ(run(pc, "systemctl disable --now " + guard).status, 0);
    type(pc, "id\n");
    EXPECT_TRUE(pc.await_text("gid=0", screen_timeout_ms)) << "the session ended with the guard's disable";
    EXPECT_EQ(property(pc, getty, "MainPID"), getty_pid) << "the session's getty was ended";
    ran_at = property(pc, guard, "ExecMainStartTimestampMonotonic");
    type(pc, "exit\n");
    auto deadline = Clock::now() + std::chrono::seconds(60);
    std::string new_pid;
    while ((new_pid = property(pc, getty, "MainPID")) == getty_pid || new_pid == "0") {
        ASSERT_LT(Clock::now(), deadline) << "no new getty after the logout";
        sleep_ms(200);
    }
    expect_login_prompt(pc, "after a logout with the guard disabled");
    EXPECT_EQ(property(pc, guard, "ExecMainStartTimestampMonotonic"), ran_at) << "the disabled guard ran";
    std::printf("[ emulated PC, systemd ] scenario %.1f s\n", pc.seconds_since_start());
}

} // namespace

namespace {

// A console's Unicode map as kbd's loadunimap saves it, one font position
// a line with its characters ("0xb2\tU+2593"): for each character, the
// positions it is shown at.
std::map<char32_t, std::set<unsigned>> console_map(EmulatedPc& pc, const std::string& tty)
{
    std::map<char32_t, std::set<unsigned>> map;
    // Saved only: with no map to load, loadunimap ends after the save.
    Ran saved = run(pc, "loadunimap -C " + tty + " -o /tmp/map && cat /tmp/map && rm /tmp/map");
    EXPECT_EQ(saved.status, 0) << saved.output;
    std::istringstream lines(saved.output);
    std::string word;
    unsigned position = 0;
    while (lines >> word) {
        if (word.rfind("0x", 0) == 0)
            position = static_cast<unsigned>(std::stoul(word, nullptr, 16));
        else if (word.rfind("U+", 0) == 0)
            map[static_cast<char32_t>(std::stoul(word.substr(2), nullptr, 16))].insert(position);
    }
    return map;
}

// The characters written to tty1's cells, as the console keeps them.
std::vector<char32_t> written_characters(EmulatedPc& pc)
{
    std::vector<char32_t> cells;
    std::istringstream words(run(pc, "od -An -v -tx4 /dev/vcsu1").output);
    std::string word;
    while (words >> word)
        if (word != "|")
            cells.push_back(static_cast<char32_t>(std::stoul(word, nullptr, 16)));
    return cells;
}

} // namespace

// Debian's console as its installer leaves it: console-setup loads a
// 512-glyph font in Unicode order at boot. The guard shows its screens in
// the PC's font (every cell on the glyph of the character written, bright
// colours kept), and gives the console its own font and map back. On VGA
// the font and the map are the display's, one for every console.
TEST(PcSystemd, StockConsoleShowsTheScreensInThePcFontAndGetsItsOwnFontBack)
{
    EmulatedPc pc({{"systemd.wants=console-setup.service"}, systemd_image_dir()});
    ExpectedScreen title = await_guard_at_boot(pc);
    EXPECT_EQ(property(pc, "console-setup.service", "Result"), "success");
    EXPECT_LE(std::stoull("0" + property(pc, "console-setup.service", "ExecMainExitTimestampMonotonic")),
              std::stoull("0" + property(pc, guard, "ExecMainStartTimestampMonotonic")))
        << "the guard started before the console's font was set up";
    EXPECT_EQ(run(pc, "showconsolefont -C /dev/tty1 -i").output, "8x16x256");

    // The console keeps the characters written only from the first look
    // at them on: one look, then a stop and a continue repaint every cell.
    std::string pid = property(pc, guard, "MainPID");
    EXPECT_EQ(run(pc, "head -c 4 /dev/vcsu1 >/dev/null && kill -STOP " + pid + " && kill -CONT " + pid).status, 0);
    sleep_ms(1000);
    ASSERT_EQ(pc.await_screen(title, screen_timeout_ms), "") << "after the repaint";
    std::vector<char32_t> written = written_characters(pc);
    ASSERT_EQ(written.size(), std::size_t{screen_columns * screen_rows});
    auto shown_map = console_map(pc, "/dev/tty1");
    VgaText screen = pc.read_screen();
    int right = 0, bright = 0;
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            char32_t character = written[(row - 1) * screen_columns + column - 1];
            auto at = shown_map.find(character);
            if (at != shown_map.end() && at->second.count(screen.code_at(column, row)))
                ++right;
            else
                ADD_FAILURE() << "column " << column << ", row " << row << ": U+" << std::hex
                              << static_cast<std::uint32_t>(character) << " at glyph " << int{screen.code_at(column, row)};
            bright += screen.code_at(column, row) != ' ' && (screen.attr_at(column, row) & 0x08);
        }
    }
    EXPECT_EQ(right, screen_columns * screen_rows);
    EXPECT_GT(bright, 0);

    // Stopped: the login prompt, in the console's own font and map, the
    // same as setupcon loads them once more.
    Ran stop = run(pc, "systemctl stop " + guard);
    EXPECT_EQ(stop.status, 0) << stop.output;
    expect_login_prompt(pc, "after systemctl stop");
    EXPECT_EQ(run(pc, "showconsolefont -C /dev/tty1 -i").output, "8x16x512");
    auto own_map = console_map(pc, "/dev/tty1");
    Ran saved = run(pc, "setfont -C /dev/tty1 -O /tmp/after.psf && setupcon 2>/dev/null && setfont -C /dev/tty1 -O /tmp/own.psf"
                        " && cmp /tmp/after.psf /tmp/own.psf && showconsolefont -C /dev/tty1 -i");
    EXPECT_EQ(saved.status, 0) << saved.output;
    EXPECT_EQ(saved.output, "8x16x512") << "setfont -O should only save";

    // An accepted password ends the run itself: the last screen is drawn
    // once more in the console's own font, which is back with its map.
    ASSERT_NO_FATAL_FAILURE(restart_the_guard(pc, title));
    EXPECT_EQ(run(pc, "showconsolefont -C /dev/tty1 -i").output, "8x16x256");
    ASSERT_NO_FATAL_FAILURE(pass_the_guard(pc, title));
    Ran ended = run(pc, "setfont -C /dev/tty1 -O /tmp/ended.psf && cmp /tmp/ended.psf /tmp/own.psf");
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_EQ(console_map(pc, "/dev/tty1"), own_map);
    int own_right = 0;
    for (char32_t character : written)
        own_right += own_map.count(character) != 0;
    std::printf("[ emulated PC, systemd ] stock console: %d of %d cells on their glyphs, %d bright;"
                " %d of them have a glyph in the console's own map; scenario %.1f s\n",
                right, screen_columns * screen_rows, bright, own_right, pc.seconds_since_start());
}
