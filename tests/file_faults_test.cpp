// The real program with faults injected into its work on "QOB.DAT" (strace
// turns chosen system calls into errors or holds them up, prlimit runs it
// short of file descriptors): a file that can't be opened or read through,
// saves that fail before or after the rename, a signal that ends a save
// halfway, a file moved in at the last moment, a link to another file
// planted by another user, and a file whose ACL a save must keep. Whatever
// happens, no fault lets the default password in, the screen tells the
// truth and no temporary file is left behind (one whose removal fails goes
// at the next save).
#include "tests/support/expected_screen.h"
#include "tests/support/named_case.h"
#include "tests/support/program_run.h"
#include "tests/support/run_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string old_file = "old1\r\n";
const std::string not_saved = "Not saved: QOB.DAT could not be written";

// The program under strace, with the given words of strace's before it;
// the trace goes to strace.log in the run's directory, not the terminal.
RunOptions under_strace(const ScratchDir& dir, const std::vector<std::string>& strace_words,
                        const std::vector<std::string>& args = {})
{
    RunOptions options;
    options.args = args;
    options.wrapper = {"strace", "-qq", "-o", (dir.path / "strace.log").string()};
    // LeakSanitizer stops the threads by tracing them, which it can't do
    // while strace traces the program.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        options.wrapper.insert(options.wrapper.end(), {"-E", std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0"});
    options.wrapper.insert(options.wrapper.end(), strace_words.begin(), strace_words.end());
    options.wrapper.push_back("--");
    return options;
}

// Names in the directory that a save's temporary file would have.
std::vector<std::string> temporary_files(const ScratchDir& dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(".QOB.DAT.", 0) == 0)
            names.push_back(name);
    }
    return names;
}

// The new file's fsync held up for 2 s: time enough, during a save, for a
// signal or for another file to be put in place.
const std::vector<std::string> save_held_in_fsync = {"-e", "inject=fsync:delay_enter=2000000:when=1"};

// Whether the save's temporary file, and only one, appears within 10 s.
bool await_temporary_file(const ScratchDir& dir)
{
    for (int i = 0; i < 1000 && temporary_files(dir).empty(); ++i)
        usleep(10000);
    return temporary_files(dir).size() == 1;
}

// Whether the save's one temporary file holds its whole line: the hash and
// the line end.
bool temporary_file_written(const ScratchDir& dir)
{
    std::vector<std::string> names = temporary_files(dir);
    std::string content = names.size() == 1 ? dir.read(names[0]) : "";
    return content.rfind("$argon2id$", 0) == 0 && content.size() > 2 && content.substr(content.size() - 2) == "\r\n";
}

// Whether the save's temporary file is written whole within 10 s.
bool await_temporary_file_written(const ScratchDir& dir)
{
    for (int i = 0; i < 1000 && !temporary_file_written(dir); ++i)
        usleep(10000);
    return temporary_file_written(dir);
}

// Type each entry at its prompt, from attempt first_try on; each is refused.
void refuse_each(ProgramRun& run, ExpectedScreen& expected, const std::vector<std::string>& entries, int first_try = 1)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        int try_num = first_try + static_cast<int>(i);
        ASSERT_EQ(run.await_screen(expected.prompt(try_num)), "") << "prompt box " << try_num;
        run.type(entries[i]);
        expected.stars(static_cast<int>(entries[i].size()));
    }
}

// Log in with accepted at attempt try_num, open the change screen and
// answer Y to saving new_password.
void save_new_password(ProgramRun& run, ExpectedScreen& expected, const std::string& new_password,
                       const std::string& accepted = "old1\r", int try_num = 1)
{
    ASSERT_EQ(run.await_screen(expected.prompt(try_num)), "");
    run.type(accepted);
    ASSERT_EQ(run.await_screen(expected.stars(static_cast<int>(accepted.size())).choice()), "")
        << accepted << " accepted";
    run.type(keys::f1);
    ASSERT_EQ(run.await_screen(ExpectedScreen(expected).change("")), "") << "the change screen";
    run.type(new_password);
    ASSERT_EQ(run.await_screen(expected.change(new_password)), "") << "the save question";
    run.type("Y");
}

// The end of a run after Y: a refused save's notice, taken away with a
// key; the cleared screen; status 1 and the terminal as it was found.
void finish_after_save(ProgramRun& run, ExpectedScreen& expected, bool saved)
{
    if (!saved) {
        EXPECT_TRUE(run.await_output(not_saved)) << "the notice that the change was not saved";
        run.type("\r");
    }
    end_run(run, {.screen = expected.cleared()});
}

// What a run takes for the stored password: the file's own ("old1"), the
// built-in default, or nothing, which accepts no entry at all.
enum class Stands { file, default_password, nothing };

// Log in against what stands: every other candidate is refused, then
// what stands is accepted and the run goes on to its end; when nothing
// stands, three refusals lock the run, which is then ended from outside.
void expect_standing(ProgramRun& run, Stands stands)
{
    ExpectedScreen expected;
    if (stands == Stands::nothing) {
        refuse_each(run, expected, {"old1\r", "MAV\r", "\r"});
        ASSERT_EQ(run.await_screen(expected.alert()), "") << "locked after the third refusal";
        end_run(run, {.signal = SIGTERM});
        return;
    }
    std::string accepted = stands == Stands::file ? "old1\r" : "MAV\r";
    refuse_each(run, expected, {stands == Stands::file ? "MAV\r" : "old1\r"});
    ASSERT_EQ(run.await_screen(expected.prompt(2)), "");
    run.type(accepted);
    ASSERT_EQ(run.await_screen(expected.stars(static_cast<int>(accepted.size())).choice()), "")
        << accepted << " accepted";
    end_run(run, {.keys = keys::enter, .screen = expected.cleared()});
}

// A failed stat or open of the file: only a file that isn't there or may
// not be read gives the default; an interrupted call is made again; any
// other error says nothing about the file, which then accepts no entry.
struct OpenErrorCase : NamedCase {
    std::string injection;  // strace -e inject= value
    Stands stands;
};

class OpenError : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(OpenError, OnlyAMissingOrUnreadableFileGivesTheDefault)
{
    const OpenErrorCase& c = GetParam();
    ScratchDir dir;
    dir.write_password_file(old_file);
    // The program's own name for the file, as strace runs in its directory
    // (strace says on the terminal where it leads; the program's first
    // screen covers that).
    ProgramRun run(dir, under_strace(dir, {"-P", "QOB.DAT", "-e", "inject=" + c.injection}));
    expect_standing(run, c.stands);
    EXPECT_NE(dir.read("strace.log").find("(INJECTED)"), std::string::npos)
        << "no fault was injected: " << dir.read("strace.log");
    EXPECT_EQ(dir.read("QOB.DAT"), old_file);
}

// The stat calls a C library may make for stat().
INSTANTIATE_TEST_SUITE_P(
    FileFaults, OpenError,
    ::testing::Values(OpenErrorCase{"OpenEIO", "openat:error=EIO", Stands::nothing},
                      OpenErrorCase{"OpenENOMEM", "openat:error=ENOMEM", Stands::nothing},
                      OpenErrorCase{"OpenEMFILE", "openat:error=EMFILE", Stands::nothing},
                      OpenErrorCase{"OpenENFILE", "openat:error=ENFILE", Stands::nothing},
                      OpenErrorCase{"OpenELOOP", "openat:error=ELOOP", Stands::nothing},
                      OpenErrorCase{"OpenENOENT", "openat:error=ENOENT", Stands::default_password},
                      OpenErrorCase{"OpenENOTDIR", "openat:error=ENOTDIR", Stands::default_password},
                      OpenErrorCase{"OpenEACCES", "openat:error=EACCES", Stands::default_password},
                      OpenErrorCase{"OpenEINTRThreeTimes", "openat:error=EINTR:when=1..3", Stands::file},
                      OpenErrorCase{"StatEIO", "stat,newfstatat,statx:error=EIO", Stands::nothing},
                      OpenErrorCase{"StatENOMEM", "stat,newfstatat,statx:error=ENOMEM", Stands::nothing},
                      OpenErrorCase{"StatENOENT", "stat,newfstatat,statx:error=ENOENT", Stands::default_password},
                      OpenErrorCase{"StatEACCES", "stat,newfstatat,statx:error=EACCES", Stands::default_password},
                      OpenErrorCase{"StatEINTR", "stat,newfstatat,statx:error=EINTR:when=1", Stands::file}),
    case_name);

#if !defined(__SANITIZE_ADDRESS__)
// The descriptor that the program's open of the file gets in a run as the
// tests start it (descriptors the test runner leaves open are inherited):
// the lowest it has free then; -1 when the log doesn't show it.
int descriptor_for_the_file(const ScratchDir& dir)
{
    {
        ProgramRun run(dir, under_strace(dir, {"-P", "QOB.DAT", "-e", "trace=openat"}));
        EXPECT_EQ(run.await_screen(ExpectedScreen().prompt(1)), "");
        end_run(run, {.signal = SIGTERM});
    }
    std::string log = dir.read("strace.log");
    const std::string call = "openat(AT_FDCWD, \"QOB.DAT\"";
    std::size_t at = log.find(call);
    std::size_t equals = at == std::string::npos ? at : log.find(") = ", at);
    return equals == std::string::npos ? -1 : std::atoi(log.c_str() + equals + 4);
}

// Short of file descriptors for real: with the limit at the descriptor the
// open of the file would get, that open fails with EMFILE, which must not
// give the default. Not in the sanitized suite: UndefinedBehaviorSanitizer
// checks a virtual call's object through a pipe, and with no descriptor
// left it reports every such call; there the injected EMFILE above stands
// in for this test.
TEST(FileFaults, NoFileDescriptorLeftAcceptsNoEntry)
{
    ScratchDir dir;
    dir.write_password_file(old_file);
    int descriptor = descriptor_for_the_file(dir);
    ASSERT_GT(descriptor, 2) << dir.read("strace.log");
    RunOptions options = under_strace(dir, {"-P", "QOB.DAT"});
    options.wrapper.insert(options.wrapper.end(), {"prlimit", "--nofile=" + std::to_string(descriptor), "--"});
    ProgramRun run(dir, options);
    expect_standing(run, Stands::nothing);
    std::string log = dir.read("strace.log");
    EXPECT_NE(log.find("EMFILE"), std::string::npos) << "the open did not run out of descriptors: " << log;
    EXPECT_EQ(dir.read("QOB.DAT"), old_file);
}
#endif

// A file that opens but fails at its first read is no missing file: it
// gives neither the default password, nor what it holds, nor the empty
// password; the attempts run out as for refusals.
struct ReadErrorCase : NamedCase {
    std::vector<std::string> args;
};

class ReadError : public ::testing::TestWithParam<ReadErrorCase> {};

TEST_P(ReadError, AcceptsNoEntry)
{
    const ReadErrorCase& c = GetParam();
    ScratchDir dir;
    dir.write_password_file(old_file);
    std::string file = fs::canonical(dir.path / "QOB.DAT").string();
    ProgramRun run(dir, under_strace(dir, {"-P", file, "-e", "trace=read", "-e", "inject=read:error=EIO"}, c.args));
    ExpectedScreen expected;
    refuse_each(run, expected, {"old1\r", "MAV\r", "\r"});
    if (c.args.empty()) {
        ASSERT_EQ(run.await_screen(expected.alert()), "") << "locked after the third refusal";
    } else {
        // Without the lock the alert flashes and the prompts go on, and still refuse.
        refuse_each(run, expected, {"old1\r", "MAV\r"}, 4);
        ASSERT_EQ(run.await_screen(expected.prompt(6)), "") << "the sixth prompt";
        EXPECT_EQ(run.count_in_output(" Access Denied! "), 1u);
    }
    EXPECT_NE(dir.read("strace.log").find("EIO (Input/output error) (INJECTED)"), std::string::npos)
        << "the read was failed: " << dir.read("strace.log");
    end_run(run, {.signal = SIGTERM});
    EXPECT_EQ(dir.read("QOB.DAT"), old_file);
}

INSTANTIATE_TEST_SUITE_P(FileFaults, ReadError,
                         ::testing::Values(ReadErrorCase{"Locks", {}}, ReadErrorCase{"WithAnArgumentAsksOn", {"x"}}),
                         case_name);

// A save whose system calls fail: before the rename the old file stays and
// the screen says so; once the rename has put the new file in place, the
// change is saved whatever fails after.
struct SaveFaultCase : NamedCase {
    std::vector<std::string> injections;  // strace -e inject= values
    bool saved;
};

class SaveFault : public ::testing::TestWithParam<SaveFaultCase> {};

TEST_P(SaveFault, TheScreenTellsWhatHappened)
{
    const SaveFaultCase& c = GetParam();
    ScratchDir dir;
    dir.write_password_file(old_file);
    std::vector<std::string> words;
    for (const std::string& injection : c.injections)
        words.insert(words.end(), {"-e", "inject=" + injection});
    ProgramRun run(dir, under_strace(dir, words));
    ExpectedScreen expected;
    save_new_password(run, expected, "newpw\r");
    ASSERT_NO_FATAL_FAILURE(finish_after_save(run, expected, c.saved));
    std::string log = dir.read("strace.log");
    EXPECT_NE(log.find("(INJECTED)"), std::string::npos) << "no fault was injected: " << log;
    if (c.saved) {
        EXPECT_EQ(run.output().find(not_saved), std::string::npos) << "\"Not saved\" after the rename: " << log;
        EXPECT_EQ(dir.read("QOB.DAT").rfind("$argon2id$", 0), 0u) << "the new password's hash";
    } else {
        EXPECT_EQ(dir.read("QOB.DAT"), old_file) << log;
    }
    EXPECT_EQ(temporary_files(dir), std::vector<std::string>{}) << log;
}

INSTANTIATE_TEST_SUITE_P(
    FileFaults, SaveFault,
    ::testing::Values(
        // The new file's fsync comes first, the directory's second.
        SaveFaultCase{"NewFileNotFlushed", {"fsync:error=EIO:when=1"}, false},
        SaveFaultCase{"RenameFails", {"rename,renameat,renameat2:error=EIO"}, false},
        // A file system that can't exchange two names: a plain rename.
        SaveFaultCase{"NoExchangeOnThisFileSystem", {"renameat2:error=EINVAL"}, true},
        SaveFaultCase{"RemovalFailsOnce", {"fsync:error=EIO:when=1", "unlink,unlinkat:error=EBUSY:when=1"}, false},
        SaveFaultCase{"DirectoryNotFlushedAfterTheRename", {"fsync:error=EIO:when=2"}, true}),
    case_name);

// A signal that ends the program while the new file is being flushed: the
// old file stays, and the temporary file goes with the program.
TEST(FileFaults, ASignalDuringASaveLeavesNoTemporaryFile)
{
    for (int signal_number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        ScratchDir dir;
        dir.write_password_file(old_file);
        ProgramRun run(dir, under_strace(dir, save_held_in_fsync));
        ExpectedScreen expected;
        save_new_password(run, expected, "newpw\r");
        ASSERT_TRUE(await_temporary_file(dir)) << "the save's temporary file";
        ASSERT_NO_FATAL_FAILURE(end_run(run, {.signal = signal_number}));
        EXPECT_EQ(dir.read("QOB.DAT"), old_file);
        EXPECT_EQ(temporary_files(dir), std::vector<std::string>{}) << dir.read("strace.log");
    }
}

// Another file put in place of the old one while a save is under way (as
// another program saving would): that file was never read here, so it is
// not replaced, and the change is not saved.
TEST(FileFaults, AFilePutInPlaceDuringASaveIsNotReplaced)
{
    ScratchDir dir;
    dir.write_password_file(old_file);
    ProgramRun run(dir, under_strace(dir, save_held_in_fsync));
    ExpectedScreen expected;
    save_new_password(run, expected, "newpw\r");
    ASSERT_TRUE(await_temporary_file(dir)) << "the save's temporary file";
    const std::string other = "other\r\n";
    {
        std::ofstream(dir.path / "other", std::ios::binary) << other;
    }
    fs::rename(dir.path / "other", dir.path / "QOB.DAT");
    ASSERT_NO_FATAL_FAILURE(finish_after_save(run, expected, false));
    EXPECT_EQ(dir.read("QOB.DAT"), other);
    EXPECT_EQ(temporary_files(dir), std::vector<std::string>{});
}

// The first call that can put the new file in place held up for 3 s:
// time enough for another file to be moved in after the save's last look
// at the name.
const std::vector<std::string> save_held_in_rename = {"-e",
                                                      "inject=rename,renameat,renameat2:delay_enter=3000000:when=1"};

// Whether, within 10 s, the save has written its temporary file whole and
// the program then stays stopped by strace for 0.2 s on end: held in the
// call that puts the file in place.
bool await_held_rename(ProgramRun& run, const ScratchDir& dir)
{
    for (int i = 0; i < 1000; ++i) {
        if (temporary_file_written(dir)) {
            int stopped = 0;
            while (stopped < 20 && run.program_state() == 't') {
                ++stopped;
                usleep(10000);
            }
            if (stopped == 20)
                return true;
        }
        usleep(10000);
    }
    return false;
}

// Another file moved in at the last moment, once the save has looked at
// the name for the last time and before the new file takes it: that file
// is not replaced, and the change is not saved; nor where there was no
// file before, on the first save.
struct MovedInCase : NamedCase {
    bool file_before;
};

class MovedIn : public ::testing::TestWithParam<MovedInCase> {};

TEST_P(MovedIn, AFileMovedInJustBeforeTheRenameIsNotReplaced)
{
    const MovedInCase& c = GetParam();
    ScratchDir dir;
    if (c.file_before)
        dir.write_password_file(old_file);
    ProgramRun run(dir, under_strace(dir, save_held_in_rename));
    ExpectedScreen expected;
    save_new_password(run, expected, "newpw\r", c.file_before ? "old1\r" : "MAV\r");
    ASSERT_TRUE(await_held_rename(run, dir)) << "the save held before its rename: " << dir.read("strace.log");
    const std::string other = "other\r\n";
    {
        std::ofstream(dir.path / "other.new", std::ios::binary) << other;
    }
    struct stat other_status {};
    ASSERT_EQ(stat((dir.path / "other.new").c_str(), &other_status), 0);
    fs::rename(dir.path / "other.new", dir.path / "QOB.DAT");
    ASSERT_NO_FATAL_FAILURE(finish_after_save(run, expected, false));
    EXPECT_EQ(dir.read("QOB.DAT"), other);
    struct stat after {};
    ASSERT_EQ(stat((dir.path / "QOB.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, other_status.st_ino) << "the very file moved in";
    EXPECT_EQ(temporary_files(dir), std::vector<std::string>{});
    EXPECT_NE(dir.read("strace.log").find("(DELAYED)"), std::string::npos) << dir.read("strace.log");
}

INSTANTIATE_TEST_SUITE_P(FileFaults, MovedIn,
                         ::testing::Values(MovedInCase{"OverTheOldFile", true}, MovedInCase{"OnTheFirstSave", false}),
                         case_name);

// A temporary file that a save left, holding the new password's hash:
// its removal refused after a failure, or the run killed halfway. The
// next save in that directory removes it.
struct LeftBehindCase : NamedCase {
    bool killed;  // else every removal refused
};

class LeftBehind : public ::testing::TestWithParam<LeftBehindCase> {};

TEST_P(LeftBehind, ATemporaryFileGoesAtTheNextSave)
{
    const LeftBehindCase& c = GetParam();
    ScratchDir dir;
    dir.write_password_file(old_file);
    {
        const std::vector<std::string> removal_refused = {"-e", "inject=fsync:error=EIO:when=1", "-e",
                                                          "inject=unlink,unlinkat:error=EPERM"};
        ProgramRun run(dir, under_strace(dir, c.killed ? save_held_in_fsync : removal_refused));
        ExpectedScreen expected;
        save_new_password(run, expected, "newpw\r");
        if (c.killed) {
            // Killed only once the hash is in the file, held in its fsync.
            ASSERT_TRUE(await_temporary_file_written(dir)) << "the save's temporary file";
            pid_t program = run.program_pid();
            ASSERT_GT(program, 0);
            kill(program, SIGKILL);
            ASSERT_TRUE(run.finish()) << "the program did not end";
            EXPECT_EQ(run.exit_status(), std::to_string(128 + SIGKILL));
        } else {
            ASSERT_NO_FATAL_FAILURE(finish_after_save(run, expected, false));
        }
    }
    std::vector<std::string> left = temporary_files(dir);
    ASSERT_EQ(left.size(), 1u) << "the file the save left: " << dir.read("strace.log");
    EXPECT_EQ(dir.read(left[0]).rfind("$argon2id$", 0), 0u) << "its hash";
    EXPECT_EQ(dir.read("QOB.DAT"), old_file);

    ProgramRun run(dir);
    ExpectedScreen expected;
    save_new_password(run, expected, "newer\r");
    ASSERT_NO_FATAL_FAILURE(finish_after_save(run, expected, true));
    EXPECT_EQ(temporary_files(dir), std::vector<std::string>{});
    EXPECT_EQ(dir.read("QOB.DAT").rfind("$argon2id$", 0), 0u) << "the new password's hash";
}

INSTANTIATE_TEST_SUITE_P(FileFaults, LeftBehind,
                         ::testing::Values(LeftBehindCase{"RemovalRefused", false},
                                           LeftBehindCase{"KilledHalfway", true}),
                         case_name);

// A shell command's standard output.
std::string command_output(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::size_t got = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, got);
        pclose(pipe);
    }
    return output;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// A directory for scratch directories whose file system takes POSIX ACLs:
// the one for temporary files, else /var/tmp; empty when neither does.
fs::path base_taking_acls()
{
    for (const fs::path& base : {fs::temp_directory_path(), fs::path("/var/tmp")}) {
        ScratchDir probe(ScratchDir::stay, base);
        std::ofstream(probe.path / "probe") << "";
        if (std::system(("setfacl -m u:65534:r " + quoted(probe.path / "probe") + " 2>/dev/null").c_str()) == 0)
            return base;
    }
    return {};
}

// A save keeps the file's access as it was: its ACL, entry for entry, and
// never one the directory's default ACL would give a new file.
struct AclCase : NamedCase {
    mode_t mode;
    std::string file_acl;       // setfacl -m on QOB.DAT; "" for none
    std::string directory_acl;  // setfacl -d -m on its directory; "" for none
};

class SavedAcl : public ::testing::TestWithParam<AclCase> {};

TEST_P(SavedAcl, TheFileKeepsItsAccess)
{
    const AclCase& c = GetParam();
    fs::path base = base_taking_acls();
    ASSERT_FALSE(base.empty()) << "neither " << fs::temp_directory_path() << " nor /var/tmp takes ACLs (setfacl)";
    ScratchDir dir(ScratchDir::stay, base);
    dir.write_password_file(old_file);
    fs::path file = dir.path / "QOB.DAT";
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    if (!c.file_acl.empty()) {
        ASSERT_EQ(std::system(("setfacl -m " + c.file_acl + " " + quoted(file)).c_str()), 0);
    }
    if (!c.directory_acl.empty()) {
        ASSERT_EQ(std::system(("setfacl -d -m " + c.directory_acl + " " + quoted(dir.path)).c_str()), 0);
    }
    const std::string getfacl = "getfacl --absolute-names --numeric " + quoted(file);
    std::string before = command_output(getfacl);
    ASSERT_NE(before, "");

    ProgramRun run(dir);
    ExpectedScreen expected;
    save_new_password(run, expected, "newpw\r");
    ASSERT_NO_FATAL_FAILURE(finish_after_save(run, expected, true));
    EXPECT_EQ(dir.read("QOB.DAT").rfind("$argon2id$", 0), 0u) << "the new password's hash";
    EXPECT_EQ(command_output(getfacl), before);
}

INSTANTIATE_TEST_SUITE_P(
    FileFaults, SavedAcl,
    ::testing::Values(AclCase{"ANamedUser", 0600, "u:65534:rw", ""},
                      AclCase{"ANamedGroupUnderANarrowerMask", 0640, "g:65534:rw,m::r", ""},
                      AclCase{"NoneFromTheDirectorysDefault", 0600, "", "u:65534:rwx"},
                      AclCase{"ItsOwnOverTheDirectorysDefault", 0600, "u:65534:r", "g:65534:rwx"}),
    case_name);

// The kernel's rule for links in a sticky directory that anyone may write
// (fs.protected_symlinks = 1): such a link is followed only by its owner or
// the directory's owner. Set for as long as this lives, then as it was.
class ProtectedSymlinks {
public:
    ProtectedSymlinks() : before_(value())
    {
        if (before_ != "1")
            set("1");
    }
    ~ProtectedSymlinks()
    {
        if (!before_.empty() && before_ != "1")
            set(before_);
    }
    ProtectedSymlinks(const ProtectedSymlinks&) = delete;
    ProtectedSymlinks& operator=(const ProtectedSymlinks&) = delete;

    static std::string value()
    {
        std::ifstream in(setting);
        std::string text;
        in >> text;
        return text;
    }

private:
    static constexpr const char* setting = "/proc/sys/fs/protected_symlinks";
    static void set(const std::string& text) { std::ofstream(setting) << text << "\n"; }
    std::string before_;
};

// "QOB.DAT" planted as a link to another file, in a sticky directory that
// anyone may write, run in as root. Where the kernel refuses to follow the
// link, the file it points to is neither read (the default stands) nor
// replaced (the change is not saved); where it follows it, the file it
// points to is read and replaced, and the link keeps pointing there.
struct PlantedLinkCase {
    const char* name;
    bool link_is_anothers;       // else root's own
    bool directory_is_anothers;  // else root's own
    bool followed;
};

void run_with_planted_link(const PlantedLinkCase& c)
{
    constexpr uid_t another = 65534;  // nobody
    ScratchDir dir;
    fs::path private_directory = dir.path / "private";
    fs::create_directory(private_directory);
    ASSERT_EQ(chmod(private_directory.c_str(), 0700), 0);
    fs::path victim = private_directory / "victim";
    {
        std::ofstream(victim, std::ios::binary) << old_file;
    }
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    struct stat victim_before {};
    ASSERT_EQ(stat(victim.c_str(), &victim_before), 0);
    fs::path link = dir.path / "QOB.DAT";
    fs::create_symlink(victim, link);
    uid_t link_owner = c.link_is_anothers ? another : 0;
    ASSERT_EQ(lchown(link.c_str(), link_owner, link_owner), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);
    uid_t directory_owner = c.directory_is_anothers ? another : 0;
    ASSERT_EQ(chown(dir.path.c_str(), directory_owner, directory_owner), 0);

    ProgramRun run(dir);
    ExpectedScreen expected;
    refuse_each(run, expected, {c.followed ? "MAV\r" : "old1\r"});
    ASSERT_NO_FATAL_FAILURE(save_new_password(run, expected, "newpw\r", c.followed ? "old1\r" : "MAV\r", 2));
    ASSERT_NO_FATAL_FAILURE(finish_after_save(run, expected, c.followed));
    EXPECT_EQ(run.output().find(not_saved) == std::string::npos, c.followed);

    struct stat link_after {};
    ASSERT_EQ(lstat(link.c_str(), &link_after), 0);
    EXPECT_TRUE(S_ISLNK(link_after.st_mode)) << "the link stays a link";
    EXPECT_EQ(link_after.st_uid, link_owner);
    EXPECT_EQ(fs::read_symlink(link), victim) << "the link keeps pointing where it did";
    struct stat victim_after {};
    ASSERT_EQ(stat(victim.c_str(), &victim_after), 0);
    std::string content = dir.read("private/victim");
    if (c.followed) {
        EXPECT_EQ(content.rfind("$argon2id$", 0), 0u) << "the file the link points to is replaced: " << content;
        EXPECT_EQ(victim_after.st_mode & 07777, 0600u);
    } else {
        EXPECT_EQ(content, old_file) << "the file behind a refused link is left alone";
        EXPECT_EQ(victim_after.st_ino, victim_before.st_ino) << "the very same file";
    }
    EXPECT_EQ(temporary_files(dir), std::vector<std::string>{});
    for (const fs::directory_entry& entry : fs::directory_iterator(private_directory))
        EXPECT_EQ(entry.path().filename(), "victim") << "nothing but the file behind the link";
}

// One test for all the cases, so that no two change the kernel's setting at once.
TEST(FileFaults, APlantedLinkIsFollowedOnlyWhereTheKernelFollowsIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: root running in a directory where another user planted a link";
    ProtectedSymlinks protected_symlinks;
    ASSERT_EQ(ProtectedSymlinks::value(), "1")
        << "needs fs.protected_symlinks = 1, which root could not set (sysctl -w fs.protected_symlinks=1)";
    const std::vector<PlantedLinkCase> cases = {
        {"another user's link is refused", true, false, false},
        {"root's own link is followed", false, false, true},
        {"the directory owner's link is followed", true, true, true},
    };
    for (const PlantedLinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        run_with_planted_link(c);
    }
}

} // namespace
