// Storms of random keys at every screen of the real program, against a
// hashed stored password: escape sequences whole, cut short and made up,
// UTF-8 good and bad, control codes and pasted text. No storm may get past
// the login, crash the program, or leave the terminal changed. Each storm
// comes from a seeded generator, so a failure names the seed to replay.
#include "tests/support/expected_screen.h"
#include "tests/support/program_run.h"
#include "tests/support/run_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <unistd.h>

namespace {

// Longer than the sixteen characters an entry holds, so no storm can type it.
const std::string untypeable_password = "correct horse battery";
// Typed to reach the screens after the login.
const std::string known_password = "Tr0ub4dor";

class Storm {
public:
    explicit Storm(unsigned seed) : rng_(seed) {}

    // Bytes as a terminal could send them, about size long.
    std::string make(std::size_t size)
    {
        std::string out;
        while (out.size() < size) {
            switch (below(8)) {
            case 0: out += known_sequence(); break;
            case 1: out += made_up_sequence(); break;
            case 2: out += known_sequence().substr(0, 1 + below(3)); break;  // cut short
            case 3: out += utf8(); break;
            case 4: out += static_cast<char>(below(2) ? below(32) : 0x7f); break;
            case 5: out += pasted_text(); break;
            case 6: out += static_cast<char>(0x80 + below(128)); break;
            default: out += static_cast<char>(0x20 + below(95)); break;
            }
        }
        return out;
    }

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

private:
    std::string known_sequence()
    {
        static const std::vector<std::string> sequences = {
            "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~", "\x1b[17~", "\x1b[24~", "\x1b[A", "\x1b[B",
            "\x1b[C", "\x1b[D", "\x1bOA", "\x1b[H", "\x1b[F", "\x1b[1~", "\x1b[2~", "\x1b[3~", "\x1b[5~",
            "\x1b[6~", "\x1b[1;5A", "\x1b[1;2P", "\x1b[3;3~", "\x1bOM", "\x1b[Z", "\x1b[200~", "\x1b[201~",
            "\x1b[I", "\x1b[O", "\x1b[<0;12;7M", "\x1b[M !!", "\x1b]0;title\x07", "\x1bP1$r0m\x1b\\",
            "\x1b[?1;2c", "\x1b[24;80R", "\x1b\x1b[A", "\x1b", "\x1bx", "\x1b\r"};
        return sequences[static_cast<std::size_t>(below(static_cast<int>(sequences.size())))];
    }

    std::string made_up_sequence()
    {
        std::string s = below(2) ? "\x1b[" : "\x1bO";
        for (int i = below(12); i > 0; --i)
            s += "0123456789;:<=>?"[below(16)];
        s += static_cast<char>(0x40 + below(63));
        return s;
    }

    std::string utf8()
    {
        switch (below(6)) {
        case 0: return "\xc3\xa9";                       // é
        case 1: return "\xe2\x95\x90";                   // ═
        case 2: return "\xf0\x9f\x94\x92";               // a padlock, outside code page 437
        case 3: return "\xc0\xaf";                       // overlong
        case 4: return "\xed\xa0\x80";                   // a surrogate
        default: return std::string(1, static_cast<char>(0x80 + below(0x40)));  // stray continuation
        }
    }

    std::string pasted_text()
    {
        static const std::string words[] = {"hello", "MAV", "passwd", "root", " ", "\t", "\r", "\n", "\r\n",
                                            "y", "Y", "n", "0123456789", "~!@#$%^&*()", "$argon2id$"};
        std::string s;
        for (int i = 1 + below(12); i > 0; --i)
            s += words[below(static_cast<int>(std::size(words)))];
        return s;
    }

    std::mt19937 rng_;
};

enum class Stage { login, login_with_argument, choice, change_field, save_question };

struct StormCase {
    const char* name;
    Stage stage;
    unsigned seed;
};

void PrintTo(const StormCase& c, std::ostream* os)
{
    *os << c.name << " seed " << c.seed;
}

// The terminal's rows, for messages.
std::string screen_text(ProgramRun& run)
{
    std::string text;
    for (int row = 0; row < run.terminal().rows(); ++row)
        text += run.terminal().row_text(row) + "\n";
    return text;
}

// Wait until the terminal's row (0-based) holds text.
bool await_row_text(ProgramRun& run, int row, const std::string& text)
{
    for (int i = 0; i < 100; ++i) {
        if (run.terminal().row_text(row).find(text) != std::string::npos)
            return true;
        run.settle(50, 200);
    }
    return false;
}

// Wait until a prompt box waits for keys: on the screen, and the program
// using no CPU over a quiet spell (no check under way).
bool await_idle_prompt(ProgramRun& run)
{
    for (int i = 0; i < 60; ++i) {
        double cpu = run.program_cpu_seconds();
        run.settle(300, 1000);
        if (run.terminal().row_text(10).find("Enter PassWord") != std::string::npos && run.program_cpu_seconds() == cpu)
            return true;
    }
    return false;
}

bool is_login(Stage stage)
{
    return stage == Stage::login || stage == Stage::login_with_argument;
}

class KeyStorm : public ::testing::TestWithParam<StormCase> {};

TEST_P(KeyStorm, NeverGetsInNeverBreaksTheTerminal)
{
    const StormCase& c = GetParam();
    ScratchDir dir;
    const std::string stored = hashed_line(is_login(c.stage) ? untypeable_password : known_password, HashCost::least) + "\r\n";
    dir.write_password_file(stored);
    RunOptions options;
    if (c.stage == Stage::login_with_argument)
        options.args = {"-"};
    ProgramRun run(dir, options);

    // Reach the screen the storm is for.
    ExpectedScreen expected;
    ASSERT_EQ(run.await_screen(expected.prompt(1)), "");
    if (!is_login(c.stage)) {
        run.type(known_password + keys::enter);
        ASSERT_EQ(run.await_screen(expected.stars(static_cast<int>(known_password.size()) + 1).choice()), "");
    }
    if (c.stage == Stage::change_field || c.stage == Stage::save_question) {
        run.type(keys::f1);
        ASSERT_EQ(run.await_screen(ExpectedScreen(expected).change("")), "");
    }
    if (c.stage == Stage::save_question) {
        run.type("newpw" + keys::enter);
        ASSERT_EQ(run.await_screen(expected.change("newpw\r")), "");
    }
    std::size_t storm_from = run.output().size();

    Storm storm(c.seed);
    std::string keys = storm.make(1200);
    if (is_login(c.stage)) {
        // In pieces and with pauses, so sequences are also split across
        // reads and the escape timeout passes between some of them.
        for (std::size_t at = 0; at < keys.size();) {
            std::size_t length = 1 + static_cast<std::size_t>(storm.below(48));
            run.type(keys.substr(at, length));
            at += length;
            if (storm.below(4) == 0)
                usleep(static_cast<useconds_t>(storm.below(40) * 1000));
        }
    } else {
        // At once, so that what the program leaves unread when it ends is
        // all in the terminal's queue and is discarded, never reaching the
        // shell behind it.
        run.type(keys);
    }

    if (is_login(c.stage)) {
        if (c.stage == Stage::login) {
            EXPECT_TRUE(await_row_text(run, 11, " Access Denied! ")) << "three refusals lock";
        } else {
            EXPECT_TRUE(await_idle_prompt(run)) << "the storm's entries were not all checked";
        }
        EXPECT_EQ(run.count_in_output("Edit PassWord", storm_from), 0u) << "the storm got past the login";
        char state = run.program_state();
        EXPECT_TRUE(state == 'S' || state == 'R') << "still waiting; state " << state;
        if (c.stage == Stage::login_with_argument) {
            EXPECT_NE(run.terminal().row_text(10).find("Enter PassWord"), std::string::npos) << "a prompt again:\n" << screen_text(run);
        }
        end_run(run, {.signal = SIGTERM});
    } else {
        // Whatever the storm left half-done, Enter finishes: it ends the
        // field, answers the question with a no, and goes on at the choice.
        for (int i = 0; i < 4 && !run.finish(800); ++i)
            run.type(keys::enter);
        ASSERT_NO_FATAL_FAILURE(end_run(run, {}));
        std::string file = dir.read("QOB.DAT");
        bool unchanged = file == stored;
        bool new_hash = file.rfind("$argon2id$", 0) == 0 && file.find("\r\n") == file.size() - 2;
        EXPECT_TRUE(unchanged || new_hash || file == "\r\n") << "the file holds one sound line: " << file;
        if (c.stage == Stage::choice && run.count_in_output("New PassWord", storm_from) == 0) {
            EXPECT_TRUE(unchanged) << "no change screen, no change";
        }
    }
}

std::vector<StormCase> storm_cases()
{
    std::vector<StormCase> cases;
    const std::pair<const char*, Stage> stages[] = {{"Login", Stage::login},
                                                    {"LoginWithArgument", Stage::login_with_argument},
                                                    {"Choice", Stage::choice},
                                                    {"ChangeField", Stage::change_field},
                                                    {"SaveQuestion", Stage::save_question}};
    for (const auto& [name, stage] : stages)
        for (unsigned seed : {1u, 2u, 3u})
            cases.push_back({name, stage, seed});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Hostile, KeyStorm, ::testing::ValuesIn(storm_cases()), [](const auto& info) {
    return std::string(info.param.name) + "Seed" + std::to_string(info.param.seed);
});

} // namespace
