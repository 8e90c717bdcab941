// The built program in a pseudo-terminal, driven by keys as an xterm sends
// them, its screens read back through an emulated terminal: the login
// sequence, the password file, the change of password, the lock, and
// terminals of other sizes. Every run that ends must leave the terminal's
// modes as they were.
#include "tests/support/expected_screen.h"
#include "tests/support/named_case.h"
#include "tests/support/program_run.h"
#include "tests/support/run_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Stars a masked field shows for an entry: one per key, Enter included.
int stars_for(const std::string& entry)
{
    return static_cast<int>(std::min<std::size_t>(entry.size(), 16));
}

// End a run at the choice row with Enter and check how it ended.
void continue_and_finish(ProgramRun& run, ExpectedScreen expected)
{
    end_run(run, {.keys = keys::enter, .screen = expected.cleared()});
}

// Type the entries one by one, each refused but the last unless
// last_accepted is false; check each screen on the way.
void log_in(ProgramRun& run, ExpectedScreen& expected, const std::vector<std::string>& entries,
            bool last_accepted = true, int first_try = 1)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        int try_num = first_try + static_cast<int>(i);
        SCOPED_TRACE("attempt " + std::to_string(try_num));
        expected.prompt(try_num);
        ASSERT_EQ(run.await_screen(expected), "") << "prompt box " << try_num;
        const std::string& entry = entries[i];
        bool ends_with_enter = !entry.empty() && entry.back() == '\r';
        if (ends_with_enter && entry.size() > 1) {
            // The characters first, seen as stars only, then Enter.
            run.type(entry.substr(0, entry.size() - 1));
            ASSERT_EQ(run.await_screen(ExpectedScreen(expected).stars(stars_for(entry) - 1)), "");
            run.type(keys::enter);
        } else {
            run.type(entry);
        }
        expected.stars(stars_for(entry));
    }
    if (last_accepted) {
        ASSERT_EQ(run.await_screen(expected.choice()), "") << "the choice row after the accepted entry";
    }
}

// The login sequence: which entries are refused and which one is accepted,
// with and without an argument.
struct LoginCase : NamedCase {
    std::vector<std::string> args;
    std::vector<std::string> entries;  // all refused but the last
    bool alert_flashes;
};

class Login : public ::testing::TestWithParam<LoginCase> {};

TEST_P(Login, ShowsEachPromptThenTheChoiceAndEndsWithStatusOne)
{
    const LoginCase& c = GetParam();
    ScratchDir dir;
    RunOptions options;
    options.args = c.args;
    ProgramRun run(dir, options);
    ExpectedScreen expected;
    std::vector<std::string> before_alert(c.entries.begin(), c.entries.begin() + std::min<std::size_t>(3, c.entries.size()));
    if (c.alert_flashes) {
        // Three refusals, then the alert flashes and the fourth box covers it.
        log_in(run, expected, before_alert, false);
        std::vector<std::string> rest(c.entries.begin() + 3, c.entries.end());
        log_in(run, expected, rest, true, 4);
        EXPECT_EQ(run.count_in_output(" Access Denied! "), 1u) << "the alert comes once";
    } else {
        log_in(run, expected, c.entries);
        EXPECT_EQ(run.count_in_output("Access Denied!"), 0u) << "no alert";
    }
    EXPECT_EQ(run.count_in_output("\a"), 0u) << "no bell and no tone";
    continue_and_finish(run, expected);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Login,
    ::testing::Values(
        LoginCase{"AcceptedAtOnce", {}, {"MAV\r"}, false},
        // The third box, white on red, takes the accepted entry: no alert.
        LoginCase{"AcceptedAtTheThirdAttempt", {}, {"mav\r", "MA\r", "MAVERICK\r"}, false},
        // A bare Enter is refused like any other wrong entry.
        LoginCase{"BareEnterRefused", {}, {"\r", "MAV\r"}, false},
        // With an argument the attempts go on in white-on-black boxes.
        LoginCase{"ArgumentKeepsAsking", {"x"}, {"a\r", "b\r", "c\r", "d\r", "MAV\r"}, true},
        // An empty argument is still an argument.
        LoginCase{"EmptyArgumentKeepsAsking", {""}, {"a\r", "b\r", "c\r", "MAV\r"}, true},
        // --help with another word is a run without the lock.
        LoginCase{"HelpWithAnotherWordKeepsAsking", {"--help", "x"}, {"a\r", "b\r", "c\r", "MAV\r"}, true}),
    case_name);

// --help and --version alone print on standard output and end with status
// 0: in a terminal, nothing reaches it but the text and its modes stay as
// they were; without one, the same text.
TEST(E2e, HelpAndVersionPrintWithoutTakingTheTerminal)
{
    const std::pair<const char*, std::string> cases[] = {
        {"--help", "Usage: passwrd1 [ARGUMENT]\n"}, {"--version", "passwrd1 " PASSWRD1_VERSION "\n"}};
    for (const auto& [option, first_line] : cases) {
        ScratchDir dir;
        RunOptions options;
        options.args = {option};
        ProgramRun run(dir, options);
        SCOPED_TRACE(option);
        ASSERT_NO_FATAL_FAILURE(end_run(run, {.status = "0"}));
        std::string shown = run.output();
        EXPECT_EQ(shown.find('\x1b'), std::string::npos) << option << ": a control sequence was sent";
        for (std::size_t at; (at = shown.find("\r\n")) != std::string::npos;)
            shown.erase(at, 1);
        EXPECT_EQ(shown.rfind(first_line, 0), 0u) << option << ":\n" << shown;

        std::string command = std::string(PASSWRD1_BINARY " ") + option + " </dev/null >" + dir.file("out") + " 2>" + dir.file("err");
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << option;
        EXPECT_EQ(WEXITSTATUS(status), 0) << option;
        EXPECT_EQ(dir.read("out"), shown) << option;
        EXPECT_EQ(dir.read("err"), "") << option;
        EXPECT_FALSE(dir.has_password_file()) << option;
    }
}

// Backspace as the first key rings the bell and stores nothing; later it
// steps back over a star without erasing it, and the next key overwrites.
TEST(E2e, BackspaceInTheMaskedField)
{
    ScratchDir dir;
    ProgramRun run(dir);
    ExpectedScreen expected;
    expected.prompt(1);
    ASSERT_EQ(run.await_screen(expected), "");
    run.type(keys::backspace);
    EXPECT_TRUE(run.await_output("\a")) << "a bell";
    EXPECT_EQ(run.await_screen(expected), "") << "nothing stored, nothing shown";

    run.type("MX" + keys::backspace);
    ExpectedScreen stepped_back = expected;
    stepped_back.stars(2).echo("\b");
    EXPECT_EQ(run.await_screen(stepped_back), "") << "the second star stays, the cursor on it";

    run.type("AV" + keys::enter);
    expected.stars(4);
    EXPECT_EQ(run.await_screen(expected.choice()), "") << "M, A, V and Enter were stored";
    EXPECT_EQ(run.count_in_output("\a"), 1u) << "the bell rang for the first key only";
    continue_and_finish(run, expected);
}

// Keys that arrive together are shown in order with the bell they ring:
// both stars are out before the bell for the third Backspace.
TEST(E2e, BellComesAfterTheKeysTypedBeforeIt)
{
    ScratchDir dir;
    ProgramRun run(dir);
    ExpectedScreen expected;
    expected.prompt(1);
    ASSERT_EQ(run.await_screen(expected), "");
    std::size_t from = run.output().size();
    run.type("ab" + keys::backspace + keys::backspace + keys::backspace);
    ASSERT_TRUE(run.await_output("\a", from)) << "a bell";
    std::size_t bell = run.output().find('\a', from);
    std::string before_bell = run.output().substr(from, bell - from);
    EXPECT_EQ(std::count(before_bell.begin(), before_bell.end(), '*'), 2) << "both stars before the bell";
}

// Sixteen keys end the entry by themselves; the seventeenth is read by the
// choice row, and as any key but F1 it goes on.
TEST(E2e, SixteenKeysEndTheEntry)
{
    ScratchDir dir;
    ProgramRun run(dir);
    ExpectedScreen expected;
    expected.prompt(1);
    ASSERT_EQ(run.await_screen(expected), "");
    run.type("MAVMAVMAVMAVMAVM");
    expected.stars(16).choice();
    ASSERT_EQ(run.await_screen(expected), "") << "accepted without Enter";
    end_run(run, {.keys = "q", .screen = expected.cleared()});
}

// What "QOB.DAT" holds (nothing: no file), entries it must refuse and the
// one it must accept (none: it accepts nothing).
struct FileCase : NamedCase {
    std::optional<std::string> (*content)();
    std::vector<std::string> refused;
    std::optional<std::string> accepted;
};

// A hash of "hunter2" with its memory cost raised far beyond reason.
std::optional<std::string> costly_hash()
{
    std::string line = hashed_line("hunter2");
    std::size_t m = line.find("m=");
    std::size_t comma = line.find(',', m);
    return line.replace(m, comma - m, "m=4294967295") + "\r\n";
}

class PasswordFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(PasswordFile, AcceptsAndRefusesWhatItHolds)
{
    const FileCase& c = GetParam();
    ScratchDir dir;
    std::optional<std::string> content = c.content();
    if (content)
        dir.write_password_file(*content);
    ProgramRun run(dir);
    ExpectedScreen expected;
    std::vector<std::string> entries = c.refused;
    if (c.accepted)
        entries.push_back(*c.accepted);
    log_in(run, expected, entries, c.accepted.has_value());
    if (c.accepted) {
        continue_and_finish(run, expected);
    } else {
        ASSERT_EQ(run.await_screen(expected.prompt(static_cast<int>(entries.size()) + 1)), "") << "refused";
        end_run(run, {.signal = SIGTERM});
    }
    if (content)
        EXPECT_EQ(dir.read("QOB.DAT"), *content) << "reading leaves the file alone";
    else
        EXPECT_FALSE(dir.has_password_file());
}

INSTANTIATE_TEST_SUITE_P(
    E2e, PasswordFile,
    ::testing::Values(
        FileCase{"NoFileGivesTheDefault", [] { return std::optional<std::string>(); }, {"MA\r"}, "MAVEN\r"},
        FileCase{"PlainText", [] { return std::optional<std::string>("Secret9\r\nsecond line\r\n"); },
                 {"secret9\r", "Secret\r"}, "Secret9\r"},
        FileCase{"PlainTextWithCrCrLf", [] { return std::optional<std::string>("pw\r\r\nnext\r\n"); }, {"p\r"},
                 "pw\r"},
        FileCase{"PlainTextWithoutLineEnd", [] { return std::optional<std::string>("abc"); }, {"ab\r"}, "abc\r"},
        FileCase{"EmptyFileAcceptsABareEnter", [] { return std::optional<std::string>(""); }, {}, "\r"},
        FileCase{"EmptyFirstLineAcceptsAnything", [] { return std::optional<std::string>("\r\nsecret\r\n"); }, {},
                 "whatever\r"},
        FileCase{"CtrlZFirstIsEmpty", [] { return std::optional<std::string>("\x1asecret\r\n"); }, {}, "\r"},
        FileCase{"Hashed", [] { return std::optional<std::string>(hashed_line("hunter2") + "\r\n"); },
                 {"hunter22\r", "Hunter2\r"}, "hunter2\r"},
        FileCase{"TruncatedHashAcceptsNothing",
                 [] {
                     std::string line = hashed_line("hunter2");
                     return std::optional<std::string>(line.substr(0, line.size() - 6) + "\r\n");
                 },
                 {"hunter2\r", "\r"}, std::nullopt},
        FileCase{"MalformedHashAcceptsNothing",
                 [] { return std::optional<std::string>("$argon2id$v=19$m=65536,t=2,p=1$bad$\r\n"); },
                 {"\r", "$argon2id$\r"}, std::nullopt},
        FileCase{"CostlyHashFailsAtOnce", costly_hash, {"hunter2\r", "\r"}, std::nullopt}),
    case_name);

// The change screen: the new password shown as typed, then the save
// question and its answer.
struct ChangeCase : NamedCase {
    std::string typed;   // into the new-password field
    std::string answer;  // to the save question
    bool saved;
};

class ChangePassword : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangePassword, SavesOnlyOnYes)
{
    const ChangeCase& c = GetParam();
    const std::string old_file = "old1\r\n";
    ScratchDir dir;
    dir.write_password_file(old_file);
    struct stat before{};
    ASSERT_EQ(stat((dir.path / "QOB.DAT").c_str(), &before), 0);
    {
        ProgramRun run(dir);
        ExpectedScreen expected;
        log_in(run, expected, {"old1\r"});
        run.type(keys::f1);
        ASSERT_EQ(run.await_screen(ExpectedScreen(expected).change("")), "") << "the change screen";
        run.type(c.typed);
        expected.change(c.typed);
        ASSERT_EQ(run.await_screen(expected), "") << "the new password as typed and the save question";
        std::string shown = c.typed.substr(0, c.typed.find('\r'));
        EXPECT_EQ(run.terminal().ascii_text(50, 12, static_cast<int>(shown.size())), shown) << "the field shows the keys";
        // Changed or not, the status is 1.
        ASSERT_NO_FATAL_FAILURE(end_run(run, {.keys = c.answer, .screen = expected.cleared()}));
    }
    std::string file = dir.read("QOB.DAT");
    if (!c.saved) {
        EXPECT_EQ(file, old_file) << "discarded: the file is as it was";
        return;
    }
    EXPECT_EQ(file.rfind("$argon2id$", 0), 0u) << file;
    EXPECT_EQ(file.find("\r\n"), file.size() - 2) << "one line, ended by CR LF: " << file;
    EXPECT_EQ(file.find("newpw"), std::string::npos) << "never the password itself";
    struct stat after{};
    ASSERT_EQ(stat((dir.path / "QOB.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << "the file keeps its mode";

    // The next run: the old password is refused, the new one accepted.
    ProgramRun next(dir);
    ExpectedScreen expected;
    log_in(next, expected, {"old1\r", "newpw\r"});
    continue_and_finish(next, expected);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ChangePassword,
    ::testing::Values(ChangeCase{"UpperY", "newpw\r", "Y", true}, ChangeCase{"LowerY", "newpw\r", "y", true},
                      ChangeCase{"N", "newpw\r", "N", false}, ChangeCase{"Enter", "newpw\r", "\r", false},
                      ChangeCase{"Escape", "newpw\r", keys::escape, false},
                      ChangeCase{"FunctionKey", "newpw\r", "\x1bOQ", false},
                      // The sixteenth character ends the field; Enter then
                      // answers the question, and that is not a yes.
                      ChangeCase{"SixteenCharactersThenEnter", "abcdefghijklmnop", "\r", false}),
    case_name);

// Keys the password file can't hold as typed: characters outside code page
// 437, which ring the bell as they are typed, and extended keys, whose 0
// would cut what is hashed. Y then saves nothing and says so, and the old
// password still counts; an empty field is saved empty.
struct UnkeptCase : NamedCase {
    std::string typed;  // into the new-password field, Enter included
    std::string shown;  // the field's codes as the change screen echoes them
    std::size_t bells;  // rung while the field is typed
    bool saved;
};

class UnkeptPassword : public ::testing::TestWithParam<UnkeptCase> {};

TEST_P(UnkeptPassword, IsNotSavedAndTheOldOneStillCounts)
{
    const UnkeptCase& c = GetParam();
    const std::string old_file = "old1\r\n";
    ScratchDir dir;
    dir.write_password_file(old_file);
    {
        ProgramRun run(dir);
        ExpectedScreen expected;
        log_in(run, expected, {"old1\r"});
        run.type(keys::f1);
        ASSERT_EQ(run.await_screen(ExpectedScreen(expected).change("")), "") << "the change screen";
        std::size_t from = run.output().size();
        run.type(c.typed);
        expected.change(c.shown);
        ASSERT_EQ(run.await_screen(expected), "") << "the field as typed and the save question";
        EXPECT_EQ(run.count_in_output("\a", from), c.bells) << "a bell for each character without a code";
        run.type("Y");
        if (!c.saved) {
            ASSERT_TRUE(run.await_output(" Not saved: a key typed can't be stored ", from)) << "the refusal";
            run.settle();
            EXPECT_NE(run.terminal().row_text(21).find(" Not saved: a key typed can't be stored "), std::string::npos);
            run.type(keys::enter);
        }
        ASSERT_NO_FATAL_FAILURE(end_run(run, {.screen = expected.cleared()}));
    }
    std::string file = dir.read("QOB.DAT");
    ProgramRun next(dir);
    ExpectedScreen expected;
    if (!c.saved) {
        EXPECT_EQ(file, old_file) << "the file is as it was";
        log_in(next, expected, {"x\r", "old1\r"});
    } else {
        EXPECT_EQ(file, "\r\n") << "an empty line";
        log_in(next, expected, {"x\r"});
    }
    continue_and_finish(next, expected);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, UnkeptPassword,
    ::testing::Values(UnkeptCase{"Cyrillic", "\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c\r", "\r", 6, false},
                      UnkeptCase{"UpFirst", "\x1bOAsecret\r", std::string("\0Hsecret\r", 9), 0, false},
                      UnkeptCase{"F2First", "\x1bOQsecret\r", std::string("\0<secret\r", 9), 0, false},
                      UnkeptCase{"EmptyField", "\r", "\r", 0, true}),
    case_name);

// Keys other than Enter and F1 at the choice row go on as Enter does.
TEST(E2e, OtherKeysAtTheChoiceGoOn)
{
    for (const std::string& key : {keys::escape, std::string("\x1b[A"), std::string("\x1bOQ"), std::string("n")}) {
        SCOPED_TRACE("key " + key.substr(key[0] == '\x1b' ? 1 : 0));
        ScratchDir dir;
        ProgramRun run(dir);
        ExpectedScreen expected;
        log_in(run, expected, {"MAV\r"});
        ASSERT_NO_FATAL_FAILURE(end_run(run, {.keys = key, .screen = expected.cleared()}));
        EXPECT_FALSE(dir.has_password_file());
    }
}

// Three refusals without an argument: the alert stays, the tone starts, and
// nothing the user does changes anything; the lock uses no CPU.
TEST(E2e, LockHoldsAgainstKeysAndSignals)
{
    ScratchDir dir;
    // An empty sound configuration: no sound card is found, so the tone
    // rings the terminal's bell, which the output shows.
    std::ofstream(dir.path / "no-sound.conf").close();
    ProgramRun run(dir, {{}, 80, 25, {"ALSA_CONFIG_PATH=" + (dir.path / "no-sound.conf").string()}});
    ExpectedScreen expected;
    log_in(run, expected, {"a\r", "b\r", "c\r"}, false);
    expected.alert();
    ASSERT_EQ(run.await_screen(expected), "") << "the alert over the third box, cursor at (49, 14)";
    for (int column = 31; column <= 48; ++column)
        EXPECT_TRUE(run.terminal().cell(column - 1, 11).blink) << "column " << column << " of row 12 blinks";

    pid_t program = run.program_pid();
    ASSERT_GT(program, 0);
    std::size_t locked_at = run.output().size();
    run.type("MAV\r\x03\x1a\x1c" + keys::f1 + "\x1b[A" + keys::backspace + "\r\n");
    for (int signal_number : {SIGINT, SIGQUIT, SIGTSTP})
        kill(program, signal_number);

    double cpu_before = run.program_cpu_seconds();
    run.read_for(1200);
    double cpu_after = run.program_cpu_seconds();
    EXPECT_LT(cpu_after - cpu_before, 0.1) << "CPU seconds used over 1.2 s while locked";
    EXPECT_GE(run.count_in_output("\a", locked_at), 2u) << "the tone, as the terminal's bell, goes on";
    char state = run.program_state();
    EXPECT_TRUE(state == 'S' || state == 'R') << "still running, not stopped by SIGTSTP: state " << state;
    EXPECT_EQ(run.await_screen(expected, {}, 0), "") << "the screen is unchanged";
    end_run(run, {.signal = SIGTERM});
}

// A hangup ends the lock, as SIGTERM and SIGHUP from outside do; no key does.
TEST(E2e, HangupEndsTheLock)
{
    ScratchDir dir;
    PtyProcess process({{PASSWRD1_BINARY}, 80, 25, {}, dir.path.string()});
    ASSERT_TRUE(process.read_until("Enter PassWord", 10000));
    process.send("a\rb\rc\r");
    ASSERT_TRUE(process.read_until("Access Denied!", 10000));
    ASSERT_FALSE(process.wait_exit(300)) << "the lock ended by itself";
    process.hang_up();
    ASSERT_TRUE(process.wait_exit(5000)) << "still running after a hangup";
    ASSERT_TRUE(WIFSIGNALED(process.wait_status()));
    EXPECT_EQ(WTERMSIG(process.wait_status()), SIGHUP);
}

// Where the screen sits on a terminal of another size.
ShowRules rules_for_size(int columns, int rows)
{
    ShowRules rules;
    bool small = columns < screen_columns || rows < screen_rows;
    int rows_for_screen = small ? rows - 1 : rows;
    rules.columns = std::min(columns, screen_columns);
    rules.rows = std::min(rows_for_screen, screen_rows);
    rules.left = std::max(0, (columns - screen_columns) / 2);
    rules.top = std::max(0, (rows_for_screen - screen_rows) / 2);
    rules.notice_row = small ? rows - 1 : -1;
    return rules;
}

void expect_size_notice(ProgramRun& run, int columns, int rows)
{
    std::string notice = run.terminal().row_text(rows - 1);
    EXPECT_NE(notice.find("80x25"), std::string::npos) << "the notice names the size needed: " << notice;
    EXPECT_NE(notice.find(std::to_string(columns) + "x" + std::to_string(rows)), std::string::npos) << notice;
}

struct SizeCase {
    const char* name;
    int columns, rows;
};

// Printed with its size, which its name doesn't give.
void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name << " " << c.columns << "x" << c.rows;
}

class TerminalSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TerminalSize, CentresOrClipsTheScreen)
{
    const SizeCase& c = GetParam();
    ScratchDir dir;
    RunOptions options;
    options.columns = c.columns;
    options.rows = c.rows;
    ProgramRun run(dir, options);
    ShowRules rules = rules_for_size(c.columns, c.rows);
    ExpectedScreen expected;
    ASSERT_EQ(run.await_screen(expected.prompt(1), rules), "");
    if (rules.notice_row >= 0)
        expect_size_notice(run, c.columns, c.rows);
    run.type("MAV\r");
    ASSERT_EQ(run.await_screen(expected.stars(4).choice(), rules), "");
    // The shell goes on at the left edge of a clean row below the screen
    // and its notice.
    ASSERT_NO_FATAL_FAILURE(
        end_run(run, {.keys = keys::enter, .screen = expected.cleared(), .rules = after_the_end(rules, c.rows)}));
    if (rules.notice_row >= 0) {
        EXPECT_NE(run.terminal().row_text(rules.notice_row - 1).find("80x25"), std::string::npos)
            << "the notice kept, a row up";
    }
}

INSTANTIATE_TEST_SUITE_P(E2e, TerminalSize,
                         ::testing::Values(SizeCase{"Larger", 132, 43}, SizeCase{"OddlyLarger", 81, 26},
                                           SizeCase{"Narrower", 60, 30}, SizeCase{"Smaller", 70, 20}),
                         case_name);

// A resize while the program waits repaints the screen for the new size,
// and the entry goes on where it was.
TEST(E2e, ResizeWhileRunning)
{
    ScratchDir dir;
    ProgramRun run(dir);
    ExpectedScreen expected;
    ASSERT_EQ(run.await_screen(expected.prompt(1)), "");
    run.type("MA");
    expected.stars(2);
    ASSERT_EQ(run.await_screen(expected), "");
    for (SizeCase size : {SizeCase{"larger", 100, 30}, SizeCase{"smaller", 64, 18}, SizeCase{"back", 80, 25}}) {
        SCOPED_TRACE(size.name);
        run.resize(size.columns, size.rows);
        ShowRules rules = rules_for_size(size.columns, size.rows);
        EXPECT_EQ(run.await_screen(expected, rules), "");
        if (rules.notice_row >= 0)
            expect_size_notice(run, size.columns, size.rows);
    }
    run.type("V\r");
    ASSERT_EQ(run.await_screen(expected.stars(2).choice()), "") << "the keys before and after the resizes make one entry";
    continue_and_finish(run, expected);
}

} // namespace
