// The program's own mmap: which mappings it puts on huge pages, and that
// such a mapping is one the caller can use and give back as asked.
#include "access/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

TEST(HugePages, OnlyTheCheckMemoryKindIsTaken)
{
    constexpr int anonymous = MAP_ANONYMOUS | MAP_PRIVATE;
    struct Case {
        const char* what;
        std::size_t length;
        int flags;
        int fd;
        bool taken;
    } cases[] = {
        {"libsodium's Argon2id memory", 64 * mib, anonymous | MAP_POPULATE, -1, true},
        {"exactly one huge page", 2 * mib, anonymous | MAP_POPULATE, -1, true},
        {"less than a huge page", 2 * mib - 4096, anonymous | MAP_POPULATE, -1, false},
        {"not asked populated (malloc, sodium_malloc)", 64 * mib, anonymous, -1, false},
        {"shared", 64 * mib, MAP_ANONYMOUS | MAP_SHARED | MAP_POPULATE, -1, false},
        {"at a fixed address", 64 * mib, anonymous | MAP_POPULATE | MAP_FIXED, -1, false},
        {"a file", 64 * mib, MAP_PRIVATE | MAP_POPULATE, 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wants_huge_pages(c.length, c.flags, c.fd), c.taken) << c.what;
}

// The mapping that holds address, from /proc/self/smaps.
struct Mapping {
    std::uintptr_t start = 0, end = 0;
    std::string flags;  // its VmFlags line
};

Mapping mapping_at(const void* address)
{
    auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    Mapping found;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long start, end;
        char dash;
        std::istringstream fields(line);
        if (line.find(':') > line.find(' ') && fields >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
            if (inside)
                found = {start, end, ""};
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            found.flags = line + " ";
        }
    }
    return found;
}

bool kernel_allows_huge_pages()
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::stringstream text;
    text << in.rdbuf();
    return !text.str().empty() && text.str().find("[never]") == std::string::npos;
}

bool is_mapped(void* address)
{
    unsigned char resident;
    return mincore(address, 1, &resident) == 0;
}

TEST(HugePages, MappingIsAlignedZeroedAndUnmapsWhole)
{
    // An odd length, as a cost that is no multiple of 2 MiB would ask.
    const std::size_t length = 5 * mib + 4096;
    void* region = map_on_huge_pages(length, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_PRIVATE | MAP_POPULATE);
    ASSERT_NE(region, MAP_FAILED);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(region) % (2 * mib), 0u);
    // The padding taken to align it is given back on both sides.
    Mapping mapping = mapping_at(region);
    EXPECT_EQ(mapping.start, reinterpret_cast<std::uintptr_t>(region));
    EXPECT_EQ(mapping.end, reinterpret_cast<std::uintptr_t>(region) + length);
    // Marked wherever the kernel knows huge pages at all, whatever its setting.
    if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
        EXPECT_NE(mapping.flags.find(" hg "), std::string::npos) << mapping.flags;
    }
    auto* bytes = static_cast<unsigned char*>(region);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[length - 1], 0);
    std::memset(region, 0xA5, length);
    ASSERT_EQ(munmap(region, length), 0);
    EXPECT_FALSE(is_mapped(region));
    EXPECT_FALSE(is_mapped(bytes + length - 4096));
}

TEST(HugePages, UnmappingAtOnceStopsThePopulatingAndFreesAll)
{
    // Given back before the populating thread can have finished, twice in a
    // row: the second mapping must get a thread of its own again.
    for (int round = 0; round < 2; ++round) {
        const std::size_t length = 64 * mib;
        void* region = map_on_huge_pages(length, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_PRIVATE | MAP_POPULATE);
        ASSERT_NE(region, MAP_FAILED);
        ASSERT_EQ(munmap(region, length), 0);
        EXPECT_FALSE(is_mapped(region));
        EXPECT_FALSE(is_mapped(static_cast<char*>(region) + length - 4096));
    }
}

TEST(HugePages, ProgramMmapMarksOnlyWhereTheKernelGivesThem)
{
    void* region = mmap(nullptr, 4 * mib, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_PRIVATE | MAP_POPULATE, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    std::string flags = mapping_at(region).flags;
    EXPECT_EQ(flags.find(" hg ") != std::string::npos, kernel_allows_huge_pages()) << flags;
    EXPECT_EQ(munmap(region, 4 * mib), 0);

    void* plain = mmap(nullptr, 4 * mib, PROT_READ | PROT_WRITE, MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
    ASSERT_NE(plain, MAP_FAILED);
    EXPECT_EQ(mapping_at(plain).flags.find(" hg "), std::string::npos) << mapping_at(plain).flags;
    EXPECT_EQ(munmap(plain, 4 * mib), 0);
}

} // namespace
