// The capabilities as this program reads them, held against terminfo's
// own lookup by name over every entry in the installed terminfo database,
// and capability strings expanded for their parameters.
#include "console/terminfo.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Every entry's name in one of the terminfo directories (a directory a
// letter or two hex digits, an entry a file in it).
std::vector<std::string> installed_entries()
{
    std::set<std::string> names;
    for (const char* top : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
        DIR* dir = opendir(top);
        if (dir == nullptr)
            continue;
        while (dirent* sub = readdir(dir)) {
            if (sub->d_name[0] == '.')
                continue;
            std::string path = std::string(top) + "/" + sub->d_name;
            DIR* inner = opendir(path.c_str());
            if (inner == nullptr)
                continue;
            while (dirent* entry = readdir(inner))
                if (entry->d_name[0] != '.')
                    names.insert(entry->d_name);
            closedir(inner);
        }
        closedir(dir);
    }
    return {names.begin(), names.end()};
}

TEST(Terminfo, EveryInstalledEntryReadsAsByName)
{
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null_fd, 0);
    std::vector<std::string> entries = installed_entries();
    for (const std::string& name : entries) {
        if (!terminfo_load(name.c_str(), null_fd))
            continue;
        TermCaps caps = term_caps_from_terminfo();
        // Read through terminfo's variables as by name.
        TermCaps by_name = term_caps_by_name();
        for (int i = 0; i < cap_count; ++i) {
            Cap cap = static_cast<Cap>(i);
            ASSERT_EQ(caps.text(cap), by_name.text(cap)) << name << " capability " << i;
            ASSERT_EQ(caps.number(cap), std::min(by_name.number(cap), 32767)) << name << " capability " << i;
        }
    }
    close(null_fd);
    ASSERT_GE(entries.size(), 40u) << "the terminfo database is missing";
}

// Each set of parameters gets its own bytes, however often and in whatever
// order they are asked for.
TEST(Terminfo, CapStringExpandsEachSetOfParameters)
{
    static int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_TRUE(terminfo_load("xterm-256color", null_fd));
    CompiledCaps caps(term_caps_from_terminfo());
    const CapString& cup = caps[Cap::cursor_address];
    for (int pass = 0; pass < 2; ++pass)
        for (int y : {0, 1, 24, 300})
            for (int x : {0, 1, 79, 300}) {
                std::string expected = "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
                std::string out = "before";
                cup.put(out, y, x);
                EXPECT_EQ(out, "before" + expected);
                EXPECT_EQ(cup.size(y, x), expected.size());
            }
    std::string colours;
    for (int colour : {1, 9, 200, 1})
        caps[Cap::set_foreground].put(colours, colour);
    EXPECT_EQ(colours, "\x1b[31m\x1b[91m\x1b[38;5;200m\x1b[31m");
    EXPECT_EQ(caps[Cap::exit_attributes].bytes(), "\x1b(B\x1b[m");
}

} // namespace
