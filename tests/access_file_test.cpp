// The password file: reading its first line, and replacing it on a save.
// Each test works in a scratch directory of its own.
#include "access/access.h"

#include "access/default_password.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const std::string some_hash =
    "$argon2id$v=19$m=65536,t=2,p=1$jmw96sDOpdor76G979pLmg$K7x2SkXvFQdlyAMQnYndyzWgK5PCAQl8ShsDyCmuWB0";

struct ReadCase {
    const char* name;
    std::string file;  // the bytes of QOB.DAT
    bool hashed;
    std::string text;  // the stored password read
};

TEST(ReadIt, TakesTheFirstLineInTextMode)
{
    const std::vector<ReadCase> cases = {
        {"plain line", "secret\r\n", false, "secret"},
        {"line without CR", "secret\n", false, "secret"},
        {"CR CR LF", "secret\r\r\n", false, "secret"},
        {"no line end", "secret", false, "secret"},
        {"CR inside the line", "se\rcr\ret\n", false, "secret"},
        {"only the first line counts", "first\r\nsecond\r\n", false, "first"},
        {"empty file", "", false, ""},
        {"empty first line", "\r\nsecret\r\n", false, ""},
        {"Ctrl+Z first", "\x1a" "secret\r\n", false, ""},
        {"Ctrl+Z ends the file", "sec\x1aret\r\n", false, "sec"},
        {"NUL ends the text", "sec\0ret\r\n"s, false, "sec"},
        {"24 characters", "abcdefghijklmnopqrstuvwx\r\n", false, "abcdefghijklmnopqrstuvwx"},
        {"longer lines are cut to 24", "abcdefghijklmnopqrstuvwxyz0123\r\n", false, "abcdefghijklmnopqrstuvwx"},
        {"quotes and backslashes as they are", "a\"b\\n'c\r\n", false, "a\"b\\n'c"},
        {"bytes above 127", "\xe9t\xe9\r\n", false, "\xe9t\xe9"},
        {"hashed line", some_hash + "\r\n", true, some_hash},
        {"hashed line at the end of the file", some_hash, true, some_hash},
        {"hashed line with CRs", some_hash.substr(0, 40) + "\r" + some_hash.substr(40) + "\r\r\n", true, some_hash},
        {"hashed line ended by Ctrl+Z", some_hash + "\x1a", true, some_hash},
        {"hashed line too long", some_hash + std::string(40, 'A') + "\r\n", true, ""},
        {"hashed line with a NUL", some_hash.substr(0, 50) + "\0"s + some_hash.substr(50) + "\r\n", true, ""},
        {"the prefix alone is a hash", "$argon2id$\r\n", true, "$argon2id$"},
        {"prefix without its last $ is plain", "$argon2id\r\n", false, "$argon2id"},
        {"other schemes are plain", "$argon2i$v=19$m=65536,t=2,p=1$abc\r\n", false, "$argon2i$v=19$m=65536,t="},
        {"prefix after a blank is plain", " $argon2id$v=19\r\n", false, " $argon2id$v=19"},
        // The reader looks at 1,024 bytes, and one more for the line's end.
        {"a line that ends with the file at the budget", "secret" + std::string(1018, '\r'), false, "secret"},
        {"its LF right after the budget", "secret" + std::string(1018, '\r') + "\nx", false, "secret"},
        {"its Ctrl+Z right after the budget", "secret" + std::string(1018, '\r') + "\x1a", false, "secret"},
        {"a line one byte past the budget is unknown", "secret" + std::string(1019, '\r'), true, ""},
        {"a hash that ends with the file at the budget", some_hash + std::string(1024 - some_hash.size(), '\r'), true,
         some_hash},
    };
    for (const ReadCase& c : cases) {
        ScratchDir scratch{ScratchDir::enter};
        write_bytes("QOB.DAT", c.file);
        StoredPassword password;
        password.hashed = !c.hashed;
        std::memset(password.text, 'Z', sizeof password.text);
        read_it(password);
        EXPECT_EQ(password.hashed, c.hashed) << c.name;
        EXPECT_EQ(std::string(password.text), c.text) << c.name;
    }
}

TEST(ReadIt, NoFileGivesTheDefaultPassword)
{
    ScratchDir scratch{ScratchDir::enter};
    StoredPassword password;
    password.hashed = true;
    read_it(password);
    EXPECT_FALSE(password.hashed);
    EXPECT_STREQ(password.text, default_password);
    char user[18] = "MAVERICK\r";
    if (std::strcmp(default_password, "MAV") == 0) {
        EXPECT_EQ(validate_password(password, user), 1);
    }
}

// A file that is there but is no regular file counts as one that can't be
// read, as does a link to nothing; a loop of links is no answer about the
// file at all and accepts no entry.
TEST(ReadIt, OddFilesCountAsFilesThatCantBeRead)
{
    ScratchDir scratch{ScratchDir::enter};
    fs::create_directory("dir");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    fs::create_symlink("loop", "loop");
    struct OddCase {
        const char* name;
        const char* target;
        bool gives_default;  // else nothing
    };
    const std::vector<OddCase> links = {
        {"directory", "dir", true},
        {"FIFO with no writer", "fifo", true},
        {"endless device", "/dev/zero", true},
        {"terminal device", "/dev/tty", true},
        {"dangling link", "missing", true},
        {"link through a file", "fifo/QOB.DAT", true},
        {"link loop", "loop", false},
    };
    for (const OddCase& c : links) {
        fs::remove("QOB.DAT");
        fs::create_symlink(c.target, "QOB.DAT");
        // A blocking open of the FIFO would wait for ever; the watchdog ends it.
        bool gives_default = c.gives_default;
        ChildEnd end = run_in_child(
            [gives_default] {
                StoredPassword password;
                read_it(password);
                char user[18] = "MAV\r";
                if (gives_default)
                    return !password.hashed && std::strcmp(password.text, default_password) == 0 ? 0 : 1;
                return password.hashed && validate_password(password, user) == 0 ? 0 : 1;
            },
            20);
        EXPECT_TRUE(end.exited && end.status == 0) << c.name << ": status " << end.status << " signal " << end.signal;
    }
}

// Bytes this process has read so far (the kernel's count of read calls' results).
long long bytes_read_so_far()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

struct HugeCase {
    const char* name;
    std::string start;  // then megabytes of "abc...z" and 'a's with no line end
    int megabytes;
    bool hashed;
    std::string text;
};

TEST(ReadIt, AHugeFileWithoutALineEndCostsAFewHundredBytes)
{
    const std::vector<HugeCase> cases = {
        {"plain", "", 100, false, "abcdefghijklmnopqrstuvwx"},
        {"hashed", "$argon2id$", 100, true, ""},
        // More CRs than the reader looks at: what the line holds is unknown.
        {"CRs first", std::string(4096, '\r'), 1, true, ""},
    };
    for (const HugeCase& c : cases) {
        ScratchDir scratch{ScratchDir::enter};
        {
            std::ofstream out("QOB.DAT", std::ios::binary | std::ios::trunc);
            out << c.start;
            std::string chunk(1 << 20, 'a');
            for (int i = 0; i < 26; ++i)
                chunk[static_cast<std::size_t>(i)] = static_cast<char>('a' + i);
            for (int megabyte = 0; megabyte < c.megabytes; ++megabyte)
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
        StoredPassword password;
        long long before = bytes_read_so_far();
        read_it(password);
        long long read = bytes_read_so_far() - before;
        ASSERT_GE(before, 0);
        EXPECT_LE(read, 4096) << c.name;
        EXPECT_EQ(password.hashed, c.hashed) << c.name;
        EXPECT_EQ(std::string(password.text), c.text) << c.name;
        if (c.hashed) {
            char user[18] = "abcdefghijklmnop";
            EXPECT_EQ(validate_password(password, user), 0) << c.name;
        }
    }
}

// The password a saved line holds, checked the way a later run checks it.
int accepts(const std::string& line, const char* entry)
{
    StoredPassword password;
    password.hashed = true;
    std::memcpy(password.text, line.data(), line.size());
    char user[18] = {};
    std::strncpy(user, entry, sizeof user - 1);
    return validate_password(password, user);
}

struct SaveCase {
    const char* name;
    std::string entry;    // the new password as the field left it
    std::string typed;    // what the next run must accept, or "" for an empty line
    std::string refused;  // what it must refuse
};

TEST(SaveIt, WritesOneLineInTextMode)
{
    const std::vector<SaveCase> cases = {
        {"word and Enter", "secret\r", "secret\r", "secret2\r"},
        {"sixteen characters", "0123456789abcdef", "0123456789abcdef", "0123456789abcde\r"},
        {"cut at a function key", "ab\0;cd\r"s, "ab\r", "abcd\r"},
        {"line feed inside", "a\nb\r", "a\nb\r", "a\r"},
        {"Ctrl+Z inside", "a\x1a" "b\r", "a\x1a" "b\r", "a\r"},
        {"empty", "\r", "", ""},
        {"begins with a function key", "\0;ab\r"s, "", ""},
        {"no characters at all", "", "", ""},
    };
    for (const SaveCase& c : cases) {
        ScratchDir scratch{ScratchDir::enter};
        write_bytes("QOB.DAT", "old\r\n");
        char entry[25] = {};
        std::memcpy(entry, c.entry.data(), c.entry.size());
        ASSERT_EQ(save_it(entry), 1) << c.name;
        std::string bytes = read_bytes("QOB.DAT");
        EXPECT_EQ(directory_names("."), std::vector<std::string>{"QOB.DAT"}) << c.name;
        ASSERT_GE(bytes.size(), 2u) << c.name;
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << c.name;
        std::string line = bytes.substr(0, bytes.size() - 2);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << c.name;
        if (c.typed.empty()) {
            EXPECT_EQ(line, "") << c.name;
        } else {
            EXPECT_EQ(line.rfind("$argon2id$v=19$m=65536,t=2,p=1$", 0), 0u) << c.name << ": " << line;
            EXPECT_EQ(accepts(line, c.typed.c_str()), 1) << c.name;
            EXPECT_EQ(accepts(line, c.refused.c_str()), 0) << c.name;
        }
        // What the next run reads.
        StoredPassword password;
        read_it(password);
        EXPECT_EQ(password.hashed, !c.typed.empty()) << c.name;
        EXPECT_EQ(std::string(password.text), line) << c.name;
    }
}

TEST(SaveIt, EachSaltIsNew)
{
    ScratchDir scratch{ScratchDir::enter};
    ASSERT_EQ(save_it("same\r"), 1);
    std::string first = read_bytes("QOB.DAT");
    ASSERT_EQ(save_it("same\r"), 1);
    EXPECT_NE(read_bytes("QOB.DAT"), first);
}

TEST(SaveIt, NewFileIsTheOwnersAloneAndAnExistingOneKeepsItsMode)
{
    ScratchDir scratch{ScratchDir::enter};
    mode_t old_mask = umask(0);
    ASSERT_EQ(save_it("\r"), 1);
    EXPECT_EQ(fs::status("QOB.DAT").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    umask(077);
    ASSERT_EQ(chmod("QOB.DAT", 0644), 0);
    ASSERT_EQ(save_it("abc\r"), 1);
    struct stat status;
    ASSERT_EQ(stat("QOB.DAT", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    umask(old_mask);
}

// An existing file's permission bits carry over to the new file; its
// set-user-ID, set-group-ID and sticky bits never do.
TEST(SaveIt, TheNewFileTakesNoSetIdOrStickyBits)
{
    ScratchDir scratch{ScratchDir::enter};
    const std::vector<std::pair<mode_t, mode_t>> modes = {
        {04755, 0755}, {02640, 0640}, {01600, 0600}, {07777, 0777}, {06711, 0711},
    };
    for (const auto& [before, after] : modes) {
        write_bytes("QOB.DAT", "old\r\n");
        ASSERT_EQ(chmod("QOB.DAT", before), 0);
        struct stat status;
        ASSERT_EQ(stat("QOB.DAT", &status), 0);
        ASSERT_EQ(status.st_mode & 07777, before) << "the bits could not be set";
        ASSERT_EQ(save_it("abc\r"), 1) << std::oct << before;
        ASSERT_EQ(stat("QOB.DAT", &status), 0);
        EXPECT_EQ(status.st_mode & 07777, after) << std::oct << "from " << before;
        fs::remove("QOB.DAT");
    }
}

TEST(SaveIt, ASymbolicLinkKeepsPointingAtTheFileItReplaces)
{
    ScratchDir scratch{ScratchDir::enter};
    fs::create_directories("real/deeper");
    write_bytes("real/deeper/password.txt", "old\r\n");
    ASSERT_EQ(chmod("real/deeper/password.txt", 0640), 0);
    fs::create_symlink("deeper/password.txt", "real/middle");  // relative to its own directory
    fs::create_symlink("real/middle", "QOB.DAT");
    ASSERT_EQ(save_it("\r"), 1);
    EXPECT_TRUE(fs::is_symlink("QOB.DAT"));
    EXPECT_EQ(fs::read_symlink("QOB.DAT"), "real/middle");
    EXPECT_EQ(fs::read_symlink("real/middle"), "deeper/password.txt");
    EXPECT_EQ(read_bytes("real/deeper/password.txt"), "\r\n");
    EXPECT_EQ(fs::status("real/deeper/password.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(directory_names("."), (std::vector<std::string>{"QOB.DAT", "real"}));
    EXPECT_EQ(directory_names("real"), (std::vector<std::string>{"deeper", "middle"}));
    EXPECT_EQ(directory_names("real/deeper"), std::vector<std::string>{"password.txt"});

    // A link to a file not there yet is left alone: with no file to open,
    // nothing says whether the kernel would follow the link to it.
    fs::remove("QOB.DAT");
    fs::create_symlink(scratch.path / "real" / "new.txt", "QOB.DAT");
    EXPECT_EQ(save_it("\r"), 0);
    EXPECT_TRUE(fs::is_symlink("QOB.DAT"));
    EXPECT_FALSE(fs::exists("real/new.txt"));
    EXPECT_EQ(directory_names("real"), (std::vector<std::string>{"deeper", "middle"}));
}

TEST(SaveIt, LeavesAnythingButARegularFileAlone)
{
    ScratchDir scratch{ScratchDir::enter};
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    fs::create_directory("dir");
    fs::create_symlink("loop", "loop");
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"link to a FIFO", "fifo"},
        {"link to a directory", "dir"},
        {"link into a missing directory", "missing/QOB.DAT"},
        {"link loop", "loop"},
    };
    for (const auto& [name, target] : cases) {
        fs::remove("QOB.DAT");
        fs::create_symlink(target, "QOB.DAT");
        ChildEnd end = run_in_child([] { return save_it("abc\r"); }, 20);
        EXPECT_TRUE(end.exited && end.status == 0) << name << ": status " << end.status << " signal " << end.signal;
        EXPECT_TRUE(fs::is_fifo("fifo")) << name;
        EXPECT_TRUE(fs::is_empty("dir")) << name;
        EXPECT_EQ(directory_names("."), (std::vector<std::string>{"QOB.DAT", "dir", "fifo", "loop"})) << name;
    }
    fs::remove("QOB.DAT");
    fs::create_directory("QOB.DAT");
    EXPECT_EQ(save_it("abc\r"), 0);
    EXPECT_TRUE(fs::is_directory("QOB.DAT"));
}

TEST(SaveIt, AWriteThatFailsLeavesTheFileAsItWas)
{
    ScratchDir scratch{ScratchDir::enter};
    const std::string old = "old secret\r\nsecond line\r\n";
    write_bytes("QOB.DAT", old);
    for (rlim_t limit : {0, 10, 96}) {
        // The hashed line is 99 bytes with its CR LF: every limit cuts it short.
        ChildEnd end = run_in_child([limit] {
            struct rlimit size_limit = {limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &size_limit) != 0)
                return 2;
            return save_it("new\r");
        });
        EXPECT_TRUE(end.exited) << "limit " << limit << ": killed by signal " << end.signal;
        EXPECT_EQ(end.status, 0) << "limit " << limit;
        EXPECT_EQ(read_bytes("QOB.DAT"), old) << "limit " << limit;
        EXPECT_EQ(directory_names("."), std::vector<std::string>{"QOB.DAT"}) << "limit " << limit;
    }
    // The empty line's two bytes fail the same way.
    ChildEnd end = run_in_child([] {
        struct rlimit size_limit = {1, 1};
        return setrlimit(RLIMIT_FSIZE, &size_limit) == 0 ? save_it("\r") : 2;
    });
    EXPECT_TRUE(end.exited && end.status == 0) << "status " << end.status << " signal " << end.signal;
    EXPECT_EQ(read_bytes("QOB.DAT"), old);
    EXPECT_EQ(directory_names("."), std::vector<std::string>{"QOB.DAT"});
}

// The user the permission tests run as when the tests run as root.
constexpr uid_t unprivileged = 65534;

// Run body as a user whose permission bits count: unchanged when not root,
// else as the unprivileged user, in the scratch directory handed to it.
ChildEnd run_unprivileged(const fs::path& directory, const std::function<int()>& body)
{
    if (geteuid() == 0 && chown(directory.c_str(), unprivileged, unprivileged) != 0)
        return {};
    return run_in_child([&] {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(unprivileged) != 0 || setuid(unprivileged) != 0))
            return 3;
        if (chdir(directory.c_str()) != 0)
            return 4;
        return body();
    });
}

// Only a file the user may both read and write is replaced; the directory
// is writable, so only the file's own bits stop the save.
TEST(SaveIt, AFileTheUserMayNotReadOrWriteIsNotReplaced)
{
    for (mode_t mode : {0444, 0200}) {
        ScratchDir scratch{ScratchDir::enter};
        const std::string old = "old\r\n";
        ChildEnd end = run_unprivileged(scratch.path, [&] {
            write_bytes("QOB.DAT", old);
            if (chmod("QOB.DAT", mode) != 0)
                return 5;
            return save_it("new\r") == 0 ? 0 : 1;
        });
        EXPECT_TRUE(end.exited && end.status == 0)
            << std::oct << mode << ": status " << end.status << " signal " << end.signal;
        EXPECT_EQ(read_bytes("QOB.DAT"), old) << std::oct << mode;
        EXPECT_EQ(directory_names("."), std::vector<std::string>{"QOB.DAT"}) << std::oct << mode;
    }
}

TEST(SaveIt, ADirectoryTheUserMayNotWriteKeepsItsFile)
{
    ScratchDir scratch{ScratchDir::enter};
    const std::string old = "old\r\n";
    ChildEnd end = run_unprivileged(scratch.path, [&] {
        write_bytes("QOB.DAT", old);
        if (chmod(".", 0555) != 0)
            return 5;
        int saved = save_it("new\r");
        chmod(".", 0755);
        return saved == 0 ? 0 : 1;
    });
    EXPECT_TRUE(end.exited && end.status == 0) << "status " << end.status << " signal " << end.signal;
    EXPECT_EQ(read_bytes("QOB.DAT"), old);
    EXPECT_EQ(directory_names("."), std::vector<std::string>{"QOB.DAT"});
}

TEST(SaveIt, AnotherUsersFileKeepsItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file away";
    ScratchDir scratch{ScratchDir::enter};
    write_bytes("QOB.DAT", "old\r\n");
    ASSERT_EQ(chown("QOB.DAT", unprivileged, unprivileged), 0);
    ASSERT_EQ(chmod("QOB.DAT", 0600), 0);
    ASSERT_EQ(save_it("\r"), 1);
    struct stat status;
    ASSERT_EQ(stat("QOB.DAT", &status), 0);
    EXPECT_EQ(status.st_uid, unprivileged);
    EXPECT_EQ(status.st_gid, unprivileged);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(read_bytes("QOB.DAT"), "\r\n");
}

// A save removes the temporary files that earlier saves of the same file
// failed to remove (regular files of the user, named as a save names them)
// and nothing else: not a name of another pattern, not a link, directory
// or FIFO, not the file of a save under way (it holds it locked), not
// another user's.
TEST(SaveIt, SweepsOnlyTheTemporaryFilesEarlierSavesLeft)
{
    enum Kind { regular, link, directory, fifo, locked, anothers };
    struct SweepCase {
        const char* name;
        Kind kind;
        bool swept;
    };
    std::vector<SweepCase> cases = {
        {".QOB.DAT.Ab3xY9", regular, true},
        {".QOB.DAT.000000", regular, true},
        {".QOB.DAT.Ab3xY", regular, false},
        {".QOB.DAT.Ab3xY9z", regular, false},
        {".QOB.DAT.Ab-xY9", regular, false},
        {"QOB.DAT.Ab3xY9", regular, false},
        {".OTHER.DAT.Ab3xY9", regular, false},
        {".QOB.DAT.Link00", link, false},
        {".QOB.DAT.Dir000", directory, false},
        {".QOB.DAT.Fifo00", fifo, false},
        {".QOB.DAT.Saving", locked, false},
    };
    if (geteuid() == 0)  // only root can give a file away
        cases.push_back({".QOB.DAT.Nobody", anothers, false});
    ScratchDir scratch{ScratchDir::enter};
    write_bytes("QOB.DAT", "old\r\n");
    write_bytes("linked", "linked\r\n");
    int lock_holder = -1;
    for (const SweepCase& c : cases) {
        switch (c.kind) {
        case regular:
        case locked:
        case anothers:
            write_bytes(c.name, "$argon2id$left\r\n");
            break;
        case link:
            fs::create_symlink("linked", c.name);
            break;
        case directory:
            fs::create_directory(c.name);
            break;
        case fifo:
            ASSERT_EQ(mkfifo(c.name, 0600), 0);
            break;
        }
        if (c.kind == locked) {
            lock_holder = open(c.name, O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(flock(lock_holder, LOCK_EX), 0);
        }
        if (c.kind == anothers) {
            ASSERT_EQ(chown(c.name, unprivileged, unprivileged), 0);
        }
    }
    // A FIFO opened for reading would wait for ever; the watchdog ends it.
    ChildEnd end = run_in_child([] { return save_it("new\r"); }, 20);
    EXPECT_TRUE(end.exited && end.status == 1) << "status " << end.status << " signal " << end.signal;
    close(lock_holder);
    for (const SweepCase& c : cases)
        EXPECT_EQ(!fs::exists(fs::symlink_status(c.name)), c.swept) << c.name;
    EXPECT_EQ(read_bytes("linked"), "linked\r\n");
    EXPECT_EQ(read_bytes("QOB.DAT").rfind("$argon2id$", 0), 0u);
}

} // namespace
