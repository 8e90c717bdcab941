// The real program in a Latin-1 locale, made by localedef into a directory
// of the test's own (LOCPATH): keys are read, and glyphs shown, in ISO
// 8859-1 on a terminal that reads it.
#include "terminal/terminfo.h"
#include "tests/support/expected_screen.h"
#include "tests/support/program_run.h"
#include "tests/support/run_end.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

const char* const latin1_locale = "de_DE.ISO-8859-1";

// The directory the locale is made in, once for the test program; the
// locales package (tools/deps test) has its sources.
const std::string& locale_directory()
{
    static ScratchDir dir;
    static const std::string made = [] {
        std::string target = (dir.path / latin1_locale).string();
        std::string command = "localedef -i de_DE -f ISO-8859-1 " + target + " 2>&1";
        int status = std::system(command.c_str());
        // Status 1 is warnings only; the locale is made all the same.
        bool exited = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
        if (!exited || !std::filesystem::exists(std::filesystem::path(target) / "LC_CTYPE"))
            return std::string();
        return dir.path.string();
    }();
    return made;
}

RunOptions latin1_run()
{
    RunOptions options;
    options.env = {std::string("LANG=") + latin1_locale, "LOCPATH=" + locale_directory()};
    options.latin1 = true;
    return options;
}

// How xterm-256color on a Latin-1 terminal shows the screen.
ShowRules latin1_rules()
{
    static int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_TRUE(terminfo_load("xterm-256color", null_fd));
    ShowRules rules;
    rules.utf8 = false;
    rules.latin1 = true;
    rules.acs_chars = term_caps_from_terminfo().text(Cap::acs_chars);
    return rules;
}

class Latin1Locale : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(locale_directory(), "") << "localedef could not make " << latin1_locale
                                          << " (tools/deps test installs the locales package)";
    }
};

// The title screen in line drawing and ASCII; then a new password with an
// e acute typed as the terminal sends it, one byte, shown as typed and
// saved. The next run takes it typed the same way, and a UTF-8 terminal's
// run takes it as its own two bytes: the password is the same character.
TEST_F(Latin1Locale, TypedLettersAreShownSavedAndTakenAgain)
{
    ScratchDir dir;
    const ShowRules rules = latin1_rules();
    {
        ProgramRun run(dir, latin1_run());
        ExpectedScreen expected;
        ASSERT_EQ(run.await_screen(expected.prompt(1), rules), "") << "the title screen";
        run.type("MAV\r");
        ASSERT_EQ(run.await_screen(expected.stars(4).choice(), rules), "");
        run.type(keys::f1);
        ASSERT_EQ(run.await_screen(ExpectedScreen(expected).change(""), rules), "") << "the change screen";
        run.type("caf\xe9\xfc\r");
        // é and ü are 130 and 129 in code page 437.
        expected.change("caf\x82\x81\r");
        ASSERT_EQ(run.await_screen(expected, rules), "") << "the new password as typed";
        const std::u32string letters = U"caf\u00E9\u00FC";
        for (std::size_t i = 0; i < letters.size(); ++i)
            EXPECT_EQ(run.terminal().cell(50 + static_cast<int>(i), 12).glyph, letters[i]) << "its own letters";
        EXPECT_EQ(run.count_in_output("\a"), 0u) << "no key refused";
        // Saved, not refused.
        ASSERT_NO_FATAL_FAILURE(end_run(run, {.keys = "y", .screen = expected.cleared(), .rules = after_the_end(rules)}));
    }
    ASSERT_EQ(dir.read("QOB.DAT").rfind("$argon2id$", 0), 0u) << dir.read("QOB.DAT");

    struct Login {
        const char* name;
        RunOptions options;
        std::string typed;
        ShowRules rules;
    };
    const Login logins[] = {{"Latin-1", latin1_run(), "caf\xe9\xfc\r", rules},
                            {"UTF-8", RunOptions{}, "caf\xc3\xa9\xc3\xbc\r", ShowRules{}}};
    for (const Login& login : logins) {
        SCOPED_TRACE(login.name);
        ProgramRun run(dir, login.options);
        ExpectedScreen expected;
        ASSERT_EQ(run.await_screen(expected.prompt(1), login.rules), "");
        run.type(login.typed);
        EXPECT_EQ(run.await_screen(expected.stars(6).choice(), login.rules), "") << "accepted";
        ASSERT_NO_FATAL_FAILURE(end_run(run, {.keys = keys::enter}));
    }
}

// The two bytes of a UTF-8 e acute are, on a Latin-1 terminal, two
// characters code page 437 lacks (A tilde, the copyright sign): each rings
// the bell in the new-password field, and the password is not saved.
TEST_F(Latin1Locale, BytesOfAnotherSetAreRefused)
{
    ScratchDir dir;
    ProgramRun run(dir, latin1_run());
    ExpectedScreen expected;
    const ShowRules rules = latin1_rules();
    ASSERT_EQ(run.await_screen(expected.prompt(1), rules), "");
    run.type("MAV\r");
    ASSERT_EQ(run.await_screen(expected.stars(4).choice(), rules), "");
    run.type(keys::f1);
    ASSERT_EQ(run.await_screen(ExpectedScreen(expected).change(""), rules), "");
    std::size_t from = run.output().size();
    run.type("\xc3\xa9");
    EXPECT_TRUE(run.await_output("\a\a", from)) << "a bell for each";
    run.type("\ry");
    ASSERT_TRUE(run.await_output(" Not saved: a key typed can't be stored ", from));
    ASSERT_NO_FATAL_FAILURE(end_run(run, {.keys = keys::enter}));
    EXPECT_FALSE(dir.has_password_file());
}

} // namespace
