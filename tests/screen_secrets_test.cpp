// What the terminal keeps of the program's screens: the scrollback from
// before the program is cleared where the terminal can (checked in tmux as
// well), and a new password shown as typed is blanked when a signal ends
// the program.
#include "tests/support/expected_screen.h"
#include "tests/support/named_case.h"
#include "tests/support/program_run.h"
#include "tests/support/run_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

const std::string clear_scrollback = "\x1b[3J";  // E3 of xterm's and tmux's entries

struct ScrollbackCase : NamedCase {
    const char* term;
    bool has_e3;
};

class Scrollback : public ::testing::TestWithParam<ScrollbackCase> {};

// E3 goes out after the screen is cleared, as some terminals (tmux among
// them) push a cleared screen into the scrollback, and before the frame is
// drawn, as the Linux console's E3 blanks the screen too; again for the
// repaint after a resize.
TEST_P(Scrollback, IsClearedBeforeEachWholeRepaint)
{
    const ScrollbackCase& c = GetParam();
    ScratchDir dir;
    ProgramRun run(dir, {{}, 80, 25, {std::string("TERM=") + c.term}});
    ExpectedScreen expected;
    ASSERT_EQ(run.await_screen(expected.prompt(1)), "");
    run.settle();
    std::size_t first_e3 = run.output().find(clear_scrollback);
    if (!c.has_e3) {
        EXPECT_EQ(first_e3, std::string::npos) << "a terminal without E3 gets none";
    } else {
        ASSERT_NE(first_e3, std::string::npos) << "E3 with the first frame";
        EXPECT_NE(run.output().rfind("J", first_e3), std::string::npos) << "the screen cleared before E3";
        EXPECT_LT(first_e3, run.output().find("Enter PassWord")) << "E3 before the frame is drawn";
        std::size_t before_resize = run.output().size();
        run.resize(100, 30);
        ShowRules rules;
        rules.left = 10;
        rules.top = 2;
        EXPECT_EQ(run.await_screen(expected, rules), "");
        run.settle();
        std::size_t again = run.output().find(clear_scrollback, before_resize);
        EXPECT_NE(again, std::string::npos) << "E3 with the repaint for a new size";
        EXPECT_LT(again, run.output().find("Enter PassWord", before_resize));
    }
    end_run(run, {.signal = SIGTERM});
}

INSTANTIATE_TEST_SUITE_P(Screens, Scrollback,
                         ::testing::Values(ScrollbackCase{"Xterm", "xterm-256color", true},
                                           ScrollbackCase{"Tmux", "tmux-256color", true},
                                           ScrollbackCase{"ScreenHasNoE3", "screen-256color", false}),
                         case_name);

// The output of a shell command.
std::string command_output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// In a real tmux, lines printed before the program, scrolled off and
// still on the screen, are gone from the pane's history once it draws.
TEST(Screens, TmuxHistoryHoldsNothingFromBefore)
{
    ScratchDir dir;
    std::ofstream(dir.path / "tmux.conf") << "set -g default-terminal tmux-256color\nset -g history-limit 2000\n";
    const std::string tmux = "TMUX_TMPDIR='" + dir.path.string() + "' tmux -L test -f '" + (dir.path / "tmux.conf").string() + "' ";
    std::string start = tmux + "new-session -d -x 80 -y 25 -c '" + dir.path.string()
        + "' \"for i in \\$(seq 60); do echo before-\\$i; done; exec '" PASSWRD1_BINARY "'\"";
    ASSERT_EQ(std::system(start.c_str()), 0) << start;
    std::string screen;
    for (int i = 0; i < 100 && screen.find("Enter PassWord") == std::string::npos; ++i) {
        usleep(50000);
        screen = command_output(tmux + "capture-pane -p");
    }
    usleep(200000);
    std::string everything = command_output(tmux + "capture-pane -p -S - -E -");
    std::system((tmux + "kill-server").c_str());
    ASSERT_NE(screen.find("Enter PassWord"), std::string::npos) << "the program did not draw in tmux:\n" << screen;
    EXPECT_EQ(everything.find("before-"), std::string::npos) << "the pane's history:\n" << everything;
}

enum class ChangeStage { typing, save_question };

struct SecretCase : NamedCase {
    ChangeStage stage;
    int signal_number;
    int columns, rows;
};

class SecretField : public ::testing::TestWithParam<SecretCase> {};

TEST_P(SecretField, IsBlankedWhenASignalEndsTheProgram)
{
    const SecretCase& c = GetParam();
    ScratchDir dir;
    dir.write_password_file("old1\r\n");
    ProgramRun run(dir, {{}, c.columns, c.rows, {}});
    int left = (c.columns - 80) / 2, top = (c.rows - 25) / 2;
    ShowRules rules;
    rules.left = left;
    rules.top = top;
    ExpectedScreen expected;
    ASSERT_EQ(run.await_screen(expected.prompt(1), rules), "");
    run.type("old1\r");
    ASSERT_EQ(run.await_screen(expected.stars(5).choice(), rules), "");
    run.type(keys::f1);
    const std::string typed = c.stage == ChangeStage::typing ? "s3cr" : "s3cret\r";
    run.type(typed);
    ASSERT_EQ(run.await_screen(ExpectedScreen(expected).change(typed), rules), "");
    const std::string shown = typed.substr(0, 4);
    // The shell's message after the run may scroll the screen up.
    unsigned scrolls = run.terminal().scrolls();
    auto field_text = [&] {
        int row = top + 12 - static_cast<int>(run.terminal().scrolls() - scrolls);
        return run.terminal().ascii_text(left + 50, row, 16);
    };
    ASSERT_EQ(field_text().substr(0, 4), shown) << "the field shows the keys";

    ASSERT_NO_FATAL_FAILURE(end_run(run, {.signal = c.signal_number}));
    EXPECT_EQ(field_text(), std::string(16, ' ')) << "the new password is still on the terminal";
    EXPECT_EQ(dir.read("QOB.DAT"), "old1\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SecretField,
    ::testing::Values(SecretCase{"SigtermWhileTyping", ChangeStage::typing, SIGTERM, 80, 25},
                      SecretCase{"SighupAtTheSaveQuestion", ChangeStage::save_question, SIGHUP, 80, 25},
                      SecretCase{"SigtermCentredOnALargerTerminal", ChangeStage::typing, SIGTERM, 100, 31}),
    case_name);

} // namespace
