// Console switching held by the lock is given back however the program
// ends: here SIGTERM lands while the program is held, by strace in the
// emulated PC, on its way out of the VT_LOCKSWITCH ioctl, before anything
// after the ioctl has run.
#include "tests/pc/emulated_pc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(PcSwitchRace, SigtermRightAfterTheSwitchLockStillGivesSwitchingBack)
{
    EmulatedPc pc({{"pc_evdev=0"}});
    ASSERT_NE(pc.await_report("started"), "") << "/init never started the program";
    ASSERT_TRUE(pc.await_text("Enter PassWord", 90000)) << "the title screen";
    pc.tell("term-at-lockswitch");
    ASSERT_NE(pc.await_report("tracing"), "") << "strace did not attach";
    // Three wrong entries, typed ahead: the third locks.
    pc.send_keys({"x", "ret", "x", "ret", "x", "ret"});
    ASSERT_NE(pc.await_report("sent TERM in VT_LOCKSWITCH", 120000), "") << "the lock never reached VT_LOCKSWITCH";
    pc.tell("await-end");
    ASSERT_NE(pc.await_report("ended", 60000), "") << "the program did not end on SIGTERM";
    pc.tell("lockswitch-trace");
    std::string trace = pc.await_report("lockswitch-trace");
    EXPECT_NE(trace.find("VT_LOCKSWITCH"), std::string::npos) << trace;
    EXPECT_NE(trace.find("= 0"), std::string::npos) << "switching was locked: " << trace;
    EXPECT_NE(trace.find("DELAYED"), std::string::npos) << "the ioctl's return was held: " << trace;

    pc.send_keys({"alt-f2"});
    EXPECT_TRUE(pc.await_text("second console, row 1", 30000)) << "console switching stays locked after the program ended";
    std::printf("[ emulated PC ] scenario %.1f s\n", pc.seconds_since_start());
}

} // namespace
