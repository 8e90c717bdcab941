// The entry field and the check of an entry, plain and hashed.
#include "access/access.h"

#include "access/password_hash.h"
#include "console/console.h"
#include "console/headless.h"
#include "tests/support/child.h"
#include "tests/support/named_case.h"
#include "tests/support/stdout_bells.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

constexpr Attribute field_attr = make_attribute(15, 1);

struct EntryCase : NamedCase {
    std::vector<int> keys;
    int tag;
    std::string stored;     // the entry up to its NUL
    std::string echo;       // row 13 from column 32 afterwards
    int cursor_column;
    int cursor_row;
    unsigned bells;
    std::size_t keys_left;  // read by whatever comes next
};

const std::vector<EntryCase> entry_cases = {
    {"masked word and Enter shows four stars", {'a', 'b', 'c', 13}, 0, "abc\r", "****", 36, 13, 0, 0},
    {"shown word and Enter returns to column 1", {'a', 'b', 'c', 13}, 1, "abc\r", "abc", 1, 13, 0, 0},
    {"backspace first rings and stores nothing", {8, 'x', 13}, 0, "x\r", "**", 34, 13, 1, 0},
    {"backspace after two leaves the second visible", {'a', 'b', 8}, 1, "", "ab", 33, 13, 0, 0},
    {"backspace then overwrite", {'a', 'b', 8, 'c', 13}, 1, "ac\r", "ac", 1, 13, 0, 0},
    {"masked backspace then overwrite", {'a', 'b', 8, 'c', 13}, 0, "ac\r", "***", 35, 13, 0, 0},
    {"backspace below zero rings each time", {'a', 8, 8, 8, 'b', 13}, 0, "b\r", "**", 34, 13, 2, 0},
    {"sixteen characters end the entry", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 13}, 0,
     "0123456789abcdef", "****************", 48, 13, 0, 2},
    {"fifteen characters and Enter fill the field", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 13}, 0,
     "0123456789abcde\r", "****************", 48, 13, 0, 0},
    {"F1 stores two codes", {'a', 0, 59, 13}, 0, "a\0;\r"s, "****", 36, 13, 0, 0},
    {"F1 shown draws a blank cell then its scan code", {0, 59, 13}, 1, "\0;\r"s, "\0;"s, 1, 13, 0, 0},
    {"Ctrl+C is a plain key", {3, 13}, 0, "\x03\r", "**", 34, 13, 0, 0},
};

class EntryField : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryField, StoresEchoesAndStops)
{
    const EntryCase& c = GetParam();
    HeadlessConsole console;
    StdoutBells bells;
    for (int key : c.keys)
        console.keys.push_back(key);
    textcolor(15);
    textbackground(1);
    gotoxy(32, 13);
    char user[25];
    std::memset(user, 'Z', sizeof user);
    if (c.stored.empty()) {
        // An entry still waiting for keys.
        EXPECT_THROW(get_password(user, c.tag), HeadlessKeysExhausted);
    } else {
        get_password(user, c.tag);
        EXPECT_EQ(std::string(user, c.stored.size()), c.stored);
        EXPECT_EQ(user[c.stored.size()], '\0');
        EXPECT_EQ(user[c.stored.size() + 1], 'Z') << "written past the NUL";
    }
    const Screen& screen = console.screen();
    for (std::size_t i = 0; i < c.echo.size(); ++i) {
        const Cell& cell = screen.at(32 + static_cast<int>(i), 13);
        EXPECT_EQ(cell.code, static_cast<unsigned char>(c.echo[i])) << "column " << 32 + i;
        EXPECT_EQ(cell.attr, field_attr) << "column " << 32 + i;
    }
    EXPECT_EQ(screen.at(32 + static_cast<int>(c.echo.size()), 13).code, ' ') << "drawn beyond the echo";
    EXPECT_EQ(screen.column, c.cursor_column);
    EXPECT_EQ(screen.row, c.cursor_row);
    EXPECT_EQ(bells.count(), c.bells);
    EXPECT_EQ(console.keys.size(), c.keys_left);
}

INSTANTIATE_TEST_SUITE_P(Keys, EntryField, ::testing::ValuesIn(entry_cases), case_name);

struct StorableCase : NamedCase {
    std::vector<int> keys;
    bool storable;
};

// Entries as the field makes them from keys: an extended key arrives as 0,
// then its scan code.
const std::vector<StorableCase> storable_cases = {
    {"word and Enter", {'a', 'b', 'c', 13}, true},
    {"Enter alone", {13}, true},
    {"sixteen keys fill the field without Enter", std::vector<int>(16, 'k'), true},
    {"F1 then Enter", {'a', 0, 59, 13}, false},
    {"an extended key as the sixteenth", {'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k', 0}, false},
    {"an extended key taken back with Backspace", {0, 59, 8, 8, 'a', 13}, true},
};

class EntryStorable : public ::testing::TestWithParam<StorableCase> {};

TEST_P(EntryStorable, OnlyAnEntryWithoutAnExtendedKeyIsKeptAsTyped)
{
    const StorableCase& c = GetParam();
    HeadlessConsole console;
    for (int key : c.keys)
        console.keys.push_back(key);
    gotoxy(32, 13);
    char user[25] = {};
    get_password(user, 1);
    EXPECT_TRUE(console.keys.empty());
    EXPECT_EQ(entry_storable(user), c.storable);
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryStorable, ::testing::ValuesIn(storable_cases), case_name);

StoredPassword plain(const std::string& text)
{
    StoredPassword password;
    std::memcpy(password.text, text.data(), text.size());
    return password;
}

StoredPassword hashed(const std::string& encoded)
{
    StoredPassword password;
    password.hashed = true;
    std::memcpy(password.text, encoded.data(), encoded.size());
    return password;
}

struct CheckCase {
    std::string stored;
    std::string entry;  // up to its NUL
    int accepted;
};

TEST(CheckPlain, ComparesTheStoredTextAsAPrefixByteForByte)
{
    const std::vector<CheckCase> cases = {
        {"MAV", "MAV\r", 1},
        {"MAV", "MAV", 1},              // ended by its sixteenth character
        {"MAV", "MAVERICK\r", 1},       // what follows is not looked at
        {"MAV", "MAV\0;\r"s, 1},
        {"MAV", "MA\r", 0},
        {"MAV", "MA", 0},
        {"MAV", "mav\r", 0},
        {"MAV", "\r", 0},
        {"MAV", "", 0},
        {"", "\r", 1},
        {"", "", 1},
        {"", "anything\r", 1},
        {"\xe9t\xe9", "\xe9t\xe9\r", 1},
        {"\xe9t\xe9", "\xc9t\xe9\r", 0},
        {"0123456789abcdef", "0123456789abcdef", 1},
        {"0123456789abcdefg", "0123456789abcdef", 0},  // longer than any entry
        {"a\rb", "a\rb\r", 1},
    };
    for (const CheckCase& c : cases) {
        char user[18] = {};
        std::memcpy(user, c.entry.data(), c.entry.size());
        EXPECT_EQ(validate_password(plain(c.stored), user), c.accepted)
            << "stored \"" << c.stored << "\" entry \"" << c.entry << "\"";
    }
}

// A hash of word at libsodium's smallest cost, to keep the tests quick.
std::string cheap_hash(const std::string& word)
{
    EXPECT_GE(sodium_init(), 0);
    char encoded[crypto_pwhash_STRBYTES];
    EXPECT_EQ(crypto_pwhash_str(encoded, word.data(), word.size(), crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN), 0);
    return encoded;
}

TEST(CheckHashed, TakesTheEntryUpToItsFirstZeroOrCR)
{
    const std::string abc = cheap_hash("abc");
    const std::string empty = cheap_hash("");
    const std::vector<CheckCase> cases = {
        {abc, "abc\r", 1},
        {abc, "abc", 1},
        {abc, "abc\0;\r"s, 1},
        {abc, "abcd\r", 0},  // unlike plain text, nothing may follow
        {abc, "ab\r", 0},
        {abc, "ABC\r", 0},
        {abc, "\r", 0},
        {abc, "", 0},
        {empty, "\r", 1},
        {empty, "\0;abc\r"s, 1},
        {empty, "a\r", 0},
    };
    for (const CheckCase& c : cases) {
        char user[18] = {};
        std::memcpy(user, c.entry.data(), c.entry.size());
        EXPECT_EQ(validate_password(hashed(c.stored), user), c.accepted) << "entry \"" << c.entry << "\"";
    }
}

// The cheap hash of "abc" with its parameter block replaced.
std::string with_parameters(const std::string& parameters)
{
    std::string encoded = cheap_hash("abc");
    std::size_t start = encoded.find("$m=") + 1;
    std::size_t end = encoded.find('$', start);
    return encoded.substr(0, start) + parameters + encoded.substr(end);
}

TEST(CheckHashed, MalformedLinesMatchNothing)
{
    const std::string abc = cheap_hash("abc");
    const std::vector<std::string> lines = {
        "$argon2id$",
        "$argon2id$v=19$m=8,t=1,p=1$",
        abc.substr(0, abc.size() - 1),             // hash cut short
        abc.substr(0, abc.rfind('$')),             // no hash at all
        abc + "A",                                 // hash too long
        "$argon2id$v=19$m=8,t=1,p=1$$" + abc.substr(abc.rfind('$') + 1),  // no salt
        abc.substr(0, 14) + abc.substr(15),        // version mangled
        "$argon2id$v=16$" + abc.substr(15),        // other version
        "",                                        // what a malformed line is read as
    };
    for (const std::string& line : lines) {
        char user[18] = "abc\r";
        EXPECT_EQ(validate_password(hashed(line), user), 0) << line;
    }
}

TEST(CheckHashed, CostBeyondTheBoundsIsRefusedAtOnce)
{
    // Each of these, handed to libsodium, would allocate terabytes or run
    // for hours; a watchdog turns a hang into a failure.
    const std::vector<std::string> lines = {
        with_parameters("m=4294967295,t=1,p=1"),
        with_parameters("m=8,t=4294967295,p=1"),
        with_parameters("m=1048577,t=1,p=1"),
        with_parameters("m=1048576,t=5,p=1"),
        with_parameters("m=8,t=1,p=4294967295"),
    };
    ChildEnd end = run_in_child(
        [&] {
            for (const std::string& line : lines) {
                char user[18] = "abc\r";
                if (validate_password(hashed(line), user) != 0)
                    return 1;
            }
            return 0;
        },
        30);
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
    EXPECT_EQ(end.status, 0);
}

struct CostCase {
    std::string parameters;
    bool acceptable;
};

TEST(HashCost, ParametersAreParsedAndBounded)
{
    const std::vector<CostCase> cases = {
        {"m=8,t=1,p=1", true},
        {"m=65536,t=2,p=1", true},
        {"m=1048576,t=4,p=1", true},    // libsodium's sensitive limits
        {"m=262144,t=16,p=1", true},    // the same work in less memory
        {"m=8,t=524288,p=1", true},
        {"m=8,t=524289,p=1", false},    // the product bounds memory times passes
        {"m=1048577,t=1,p=1", false},   // more memory than the sensitive limit
        {"m=1048576,t=5,p=1", false},
        {"m=262144,t=17,p=1", false},
        {"m=4294967295,t=1,p=1", false},
        {"m=8,t=4294967295,p=1", false},
        {"m=8,t=1,p=16", true},
        {"m=8,t=1,p=17", false},
        {"m=0,t=1,p=1", false},
        {"m=8,t=0,p=1", false},
        {"m=8,t=1,p=0", false},
        {"m=99999999999999999999,t=1,p=1", false},  // would overflow
        {"m=18446744073709551617,t=1,p=1", false},
        {"m=8,t=1", false},
        {"t=1,m=8,p=1", false},
        {"m=8,t=1,p=1,x=1", false},
        {"m=,t=1,p=1", false},
        {"m=-8,t=1,p=1", false},
        {"m=+8,t=1,p=1", false},
        {"m= 8,t=1,p=1", false},
    };
    for (const CostCase& c : cases)
        EXPECT_EQ(hash_cost_acceptable(with_parameters(c.parameters).c_str()), c.acceptable) << c.parameters;
}

} // namespace
