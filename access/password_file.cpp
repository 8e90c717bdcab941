// The password file "QOB.DAT": reading its first line at the start of a run,
// and replacing it, whole or not at all, when a change is saved.
#include "access/access.h"

#include "access/default_password.h"
#include "access/password_hash.h"
#include "console/console.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const password_file_name = "QOB.DAT";

constexpr char text_mode_end = 26;     // Ctrl+Z ends a text file
constexpr std::size_t plain_limit = 24;  // characters of a plain-text line that count
// Raw bytes read at most, so that no file costs more to read, and one more
// to see whether the line ends there; a first line that has not shown what
// it is by then matches no entry.
constexpr std::size_t read_budget = 1024;
constexpr int symlink_hops = 40;

static_assert(sizeof StoredPassword{}.text >= hash_capacity);
static_assert(sizeof default_password - 1 <= plain_limit);

// The first line as read in text mode, at most hash_capacity characters,
// and the raw bytes it was read through, to be wiped together.
struct FirstLine {
    char text[hash_capacity] = {};
    std::size_t length = 0;
    bool complete = false;  // ended by LF, Ctrl+Z or the end of the file
    char chunk[256] = {};
};

// How an attempt to open the password file for reading came out.
enum class Opening {
    opened,  // a regular file, open for reading
    absent,  // none there, one the user may not read, or not a regular file
    failed,  // any other error: it says nothing about the file
};

// Whether a failed stat or open means that there is no file to read: none
// there, or one the user may not read. Any other error (an I/O error, no
// memory or file descriptor left, a loop of links) is no such answer.
bool means_absent(int error)
{
    return error == ENOENT || error == ENOTDIR || error == EACCES;
}

// Open the password file for reading into fd. Only a regular file counts;
// the open never waits (a FIFO, a device). Links are followed by the
// kernel, under its rules for them.
Opening open_for_reading(int& fd)
{
    fd = -1;
    struct stat status;
    int result;
    do
        result = stat(password_file_name, &status);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return means_absent(errno) ? Opening::absent : Opening::failed;
    if (!S_ISREG(status.st_mode))
        return Opening::absent;
    do
        fd = open(password_file_name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return means_absent(errno) ? Opening::absent : Opening::failed;
    Opening opening = Opening::opened;
    if (fstat(fd, &status) != 0)
        opening = Opening::failed;
    else if (!S_ISREG(status.st_mode))
        opening = Opening::absent;
    if (opening != Opening::opened) {
        close(fd);
        fd = -1;
    }
    return opening;
}

// Read the first line in text mode: CRs dropped, LF or Ctrl+Z ends it.
// False on a read error.
bool read_first_line(int fd, FirstLine& line)
{
    char* chunk = line.chunk;
    std::size_t budget = read_budget;
    while (line.length < sizeof line.text) {
        // With the budget spent, one byte more tells whether the line ends
        // right there: at the end of the file, or with its LF or Ctrl+Z.
        std::size_t wanted = budget == 0 ? 1 : budget < sizeof line.chunk ? budget : sizeof line.chunk;
        ssize_t got = read(fd, chunk, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0 || (budget == 0 && (chunk[0] == '\n' || chunk[0] == text_mode_end))) {
            line.complete = true;
            return true;
        }
        if (budget == 0)
            return true;
        budget -= static_cast<std::size_t>(got);
        for (ssize_t i = 0; i < got; ++i) {
            char c = chunk[i];
            if (c == '\r')
                continue;
            if (c == '\n' || c == text_mode_end) {
                line.complete = true;
                return true;
            }
            if (line.length == sizeof line.text)
                return true;
            line.text[line.length++] = c;
        }
    }
    return true;
}

// The stored password the first line gives.
void take_first_line(const FirstLine& line, StoredPassword& password)
{
    // The read budget ran out inside the line: it may not be what it seems.
    bool cut_short = !line.complete && line.length < sizeof line.text;
    bool hashed = is_hashed_line(line.text, line.length);
    if (!hashed) {
        bool known = !cut_short || line.length >= plain_limit || std::memchr(line.text, '\0', line.length) != nullptr;
        if (known) {
            std::size_t length = line.length < plain_limit ? line.length : plain_limit;
            std::memcpy(password.text, line.text, length);  // a NUL in it ends it early
            return;
        }
    }
    // A hash cut short, too long or holding a NUL, or a line that could not
    // be read whole, is left empty in the hashed form: it matches no entry.
    password.hashed = true;
    bool whole = line.complete && line.length < hash_capacity && std::memchr(line.text, '\0', line.length) == nullptr;
    if (hashed && whole)
        std::memcpy(password.text, line.text, line.length);
}

// The setting that stands when the file can't be opened.
void use_default(StoredPassword& password)
{
    std::memcpy(password.text, default_password, sizeof default_password);
}

// Whether every byte was written.
bool write_all(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// The directory part of path: "." for a bare name.
std::string directory_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The file a save replaces: name itself, or the end of the chain of
// symbolic links it starts, which keep pointing where they did. exists
// tells whether that file is there, and status holds its details.
bool find_target(const std::string& name, std::string& target, bool& exists, struct stat& status)
{
    target = name;
    for (int hop = 0;; ++hop) {
        if (lstat(target.c_str(), &status) != 0) {
            exists = false;
            return errno == ENOENT;
        }
        if (!S_ISLNK(status.st_mode)) {
            exists = true;
            return true;
        }
        if (hop == symlink_hops)
            return false;
        char link[4096];
        ssize_t length = readlink(target.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof link)
            return false;
        std::string next(link, static_cast<std::size_t>(length));
        target = next[0] == '/' ? next : directory_of(target) + "/" + next;
    }
}

// Give the new file the old one's owner and mode, or 0600 when there was none.
bool copy_attributes(int fd, bool exists, const struct stat& old_status)
{
    if (!exists)
        return fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    struct stat new_status;
    if (fstat(fd, &new_status) != 0)
        return false;
    // An owner change may clear mode bits, so it comes before the mode.
    if ((new_status.st_uid != old_status.st_uid || new_status.st_gid != old_status.st_gid) &&
        fchown(fd, old_status.st_uid, old_status.st_gid) != 0)
        return false;
    // The permission bits only: a new file never takes on set-user-ID,
    // set-group-ID or sticky bits that the old one may have had.
    return fchmod(fd, old_status.st_mode & 0777) == 0;
}

// Flush a directory's entries, so that a rename in it survives a crash.
void sync_directory(const std::string& directory)
{
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// Every signal blocked while it lives: the temporary file's name and the
// mark that it exists change together, as the ending-signal handler sees them.
class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

// The temporary file of a save under way, for a signal that ends the
// program to remove: a fixed buffer, so that the handler needs no more
// than unlink.
char pending_temporary[PATH_MAX];
volatile sig_atomic_t temporary_pending = 0;

// Called by the ending-signal handlers; async-signal-safe.
void remove_pending_temporary()
{
    if (temporary_pending)
        unlink(pending_temporary);
}

// Make the temporary file from its template path (ending in XXXXXX) and
// mark it for removal should a signal end the program; -1 on failure.
int create_temporary(std::string& path)
{
    if (path.size() >= sizeof pending_temporary)
        return -1;
    console_on_fatal_exit(remove_pending_temporary);
    SignalsBlocked blocked;
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) {
        std::memcpy(pending_temporary, path.c_str(), path.size() + 1);
        temporary_pending = 1;
    }
    return fd;
}

// Remove the temporary file after a failure; a removal that fails is tried
// once more.
void remove_temporary(const std::string& path)
{
    SignalsBlocked blocked;
    for (int attempt = 0; attempt < 2; ++attempt)
        if (unlink(path.c_str()) == 0 || errno == ENOENT)
            break;
    temporary_pending = 0;
}

// Rename the temporary file over the target; it is then no longer ours to remove.
bool put_in_place(const std::string& temporary, const std::string& target)
{
    SignalsBlocked blocked;
    if (rename(temporary.c_str(), target.c_str()) != 0)
        return false;
    temporary_pending = 0;
    return true;
}

// Replace the file name with bytes through a new file in the same
// directory, so that the file is always either the old one or the new.
bool replace_file(const std::string& name, const std::string& bytes)
{
    std::string target;
    bool exists = false;
    struct stat old_status {};
    if (!find_target(name, target, exists, old_status))
        return false;
    if (exists && (!S_ISREG(old_status.st_mode) || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0))
        return false;
    std::string directory = directory_of(target);
    std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    if (base.empty())
        return false;
    std::string temporary = directory + "/." + base + ".XXXXXX";
    int fd = create_temporary(temporary);
    if (fd < 0)
        return false;
    bool written = copy_attributes(fd, exists, old_status) && write_all(fd, bytes) && fsync(fd) == 0;
    if (close(fd) != 0)
        written = false;
    if (!written || !put_in_place(temporary, target)) {
        remove_temporary(temporary);
        return false;
    }
    // The new file is in place and counts from the next run: a directory
    // that fails to flush leaves only the chance that a crash undoes the
    // rename, not an unsaved change.
    sync_directory(directory);
    return true;
}

// Text mode on writing: each LF becomes CR LF.
std::string to_text_mode(const std::string& text)
{
    std::string bytes;
    for (char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}

// SIGXFSZ ignored while it lives, so that a file-size limit fails a write
// instead of ending the program.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &saved_);
    }
    ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &saved_, nullptr); }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction saved_ {};
};

} // namespace

void read_it(StoredPassword& password)
{
    password = StoredPassword{};
    int fd = -1;
    switch (open_for_reading(fd)) {
    case Opening::absent:
        use_default(password);
        return;
    case Opening::failed:
        password.hashed = true;  // a file that can't be opened may be any file: it accepts nothing
        return;
    case Opening::opened:
        break;
    }
    FirstLine line;
    bool read_ok = read_first_line(fd, line);
    close(fd);
    if (read_ok)
        take_first_line(line, password);
    else
        password.hashed = true;  // a file that can't be read through accepts nothing
    sodium_memzero(&line, sizeof line);
}

int save_it(const char* new_password)
{
    std::size_t length = entry_length(new_password);
    std::string line;
    if (length > 0) {
        line = hash_characters(new_password, length);
        if (line.empty())
            return 0;
    }
    line += '\n';
    FileSizeSignalIgnored file_size_signal_ignored;
    return replace_file(password_file_name, to_text_mode(line)) ? 1 : 0;
}
