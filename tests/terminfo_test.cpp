// The capability strings' parameters as this program puts them in, held
// against terminfo's own tiparm: every operator of the language on strings
// made for it, and every string of every entry in the installed terminfo
// database, for the parameters the renderer and the terminal send.
#include "console/terminfo.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace {

using Params = std::array<int, 9>;

std::string ours(const std::string& cap, const Params& p)
{
    return expand_capability(cap, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
}

std::string terminfos(const std::string& cap, const Params& p)
{
    return expand_capability_by_terminfo(cap, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
}

bool evaluated_here(const std::string& cap, const Params& p)
{
    std::string out = "kept";
    int params[9];
    std::copy(p.begin(), p.end(), params);
    bool done = evaluate_parameters(cap, params, out);
    EXPECT_TRUE(done || out == "kept") << cap;
    return done;
}

// The parameter sets compared: cursor positions and colour numbers around
// every boundary a string tests, negative ones, and every on/off mix of
// nine attributes (sgr).
std::vector<Params> parameter_sets()
{
    std::vector<Params> sets;
    for (int p1 : {0, 1, 2, 7, 8, 9, 15, 16, 17, 99, 100, 255, 256, 1000, -1})
        for (int p2 : {0, 1, 23, 79, 80, 200})
            sets.push_back({p1, p2, 3, 0, 0, 0, 0, 0, 0});
    for (int bits = 0; bits < 512; ++bits) {
        Params p{};
        for (int i = 0; i < 9; ++i)
            p[i] = (bits >> i) & 1;
        sets.push_back(p);
    }
    return sets;
}

TEST(TerminfoParameters, EveryOperatorAsTerminfoHasIt)
{
    struct Case {
        const char* cap;
        bool here;  // evaluated by the program, not left to terminfo
    };
    const Case cases[] = {
        {"\x1b[%i%p1%d;%p2%dH", true},
        {"\x1b[%p1%{1}%+%d;%p2%{1}%-%dH", true},
        {"%p1%{3}%*%p2%{2}%/%p1%{5}%m%d%d%d", true},
        {"%p1%p2%&%d,%p1%p2%|%d,%p1%p2%^%d,%p1%~%d,%p1%!%d", true},
        {"%p1%p2%=%d%p1%p2%>%d%p1%p2%<%d%p1%p2%A%d%p1%p2%O%d", true},
        {"%p1%{0}%/%d %p1%{0}%m%d", true},                      // division by zero
        {"%p1%'A'%+%c|%p2%c|%'z'%c", true},                     // characters, 0 sent as 0200
        {"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m", true},
        {"%?%p1%t%?%p2%tA%eB%;%eC%;!", true},                   // nested conditions
        {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", true},    // else-if chains
        {"%p1%d%d%+%d", true},                                  // an empty stack gives 0
        {"%p1%c|%p1%{256}%+%cgone", true},                       // a character 0 ends the string
        {"%%%p1%d%%", true},
        {"%p1%d%i%p1%d;%i%p2%d", true},                         // %i counts from 1 once
        {"plain$<5>text", true},
        {"%p1%3d", false},                                      // printf widths: terminfo's
        {"%p1%:-3d|%p1%x|%p1%o", false},
        {"%p1%Pa%ga%d", false},                                 // variables: terminfo's
        {"%d;%dH", false},                                      // no %p: termcap style
    };
    for (const Case& c : cases) {
        for (const Params& p : parameter_sets()) {
            ASSERT_EQ(ours(c.cap, p), terminfos(c.cap, p)) << c.cap << " with " << p[0] << ", " << p[1];
            ASSERT_EQ(evaluated_here(c.cap, p), c.here) << c.cap;
        }
    }
}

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

TEST(TerminfoParameters, EveryInstalledEntryAsTerminfoHasIt)
{
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null_fd, 0);
    std::set<std::string> strings;
    std::vector<std::string> entries = installed_entries();
    for (const std::string& name : entries) {
        if (!terminfo_load(name.c_str(), null_fd))
            continue;
        TermCaps caps = term_caps_from_terminfo();
        for (int i = 0; i < cap_count; ++i)
            if (!caps.text(static_cast<Cap>(i)).empty())
                strings.insert(caps.text(static_cast<Cap>(i)));
    }
    close(null_fd);
    ASSERT_GE(entries.size(), 40u) << "the terminfo database is missing";

    std::vector<Params> sets = parameter_sets();
    std::size_t here = 0;
    for (const std::string& cap : strings) {
        // Those left to terminfo are terminfo's own, and some keep
        // variables from call to call.
        if (!evaluated_here(cap, sets.front()))
            continue;
        ++here;
        // Padding may make tputs wait: such strings are held side by side
        // once.
        std::size_t count = cap.find("$<") == std::string::npos ? sets.size() : 1;
        for (const Params& p : std::vector<Params>(sets.begin(), sets.begin() + count))
            ASSERT_EQ(ours(cap, p), terminfos(cap, p)) << cap << " with " << p[0] << ", " << p[1] << ", " << p[2];
    }
    // The strings terminals really have are nearly all the plain kind.
    EXPECT_GE(here * 10, strings.size() * 9) << here << " of " << strings.size() << " evaluated here";
    std::printf("%zu entries, %zu distinct strings, %zu evaluated here\n", entries.size(), strings.size(), here);
}

} // namespace
