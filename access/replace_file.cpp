// Replacing a file whole or not at all: the new bytes go to a new file in
// the same directory, which then takes the old one's name, so that the
// name always gives either the old file or the new.
#include "access/replace_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int symlink_hops = 40;

// Whether a failed stat or open means that there is no file to read: none
// there, or one the user may not read. Any other error (an I/O error, no
// memory or file descriptor left, a loop of links) is no such answer.
bool means_absent(int error)
{
    return error == ENOENT || error == ENOTDIR || error == EACCES;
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

// A file descriptor, closed when it goes.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int opened) : fd(opened) {}
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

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

// The last part of path, after its last slash.
std::string base_of(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The end of the chain of symbolic links that name starts, read link by
// link; only a name that is no link ends it.
bool follow_links(const std::string& name, std::string& path)
{
    path = name;
    for (int hop = 0; hop <= symlink_hops; ++hop) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0)
            return false;
        if (!S_ISLNK(status.st_mode))
            return true;
        char link[4096];
        ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof link)
            return false;
        std::string next(link, static_cast<std::size_t>(length));
        path = next[0] == '/' ? next : directory_of(path) + "/" + next;
    }
    return false;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file a save replaces, and where its name is: a directory and the
// name in it. An existing file stays open while the save goes on, so that
// it can't be freed and its identity taken by another.
struct SaveTarget {
    Descriptor directory;  // O_PATH
    std::string name;
    Descriptor file;       // the file opened for reading, or -1 for a new one
    struct stat status {};
};

// Whether target.name in target.directory is still the file the save began
// with, or still nothing for a new one.
bool target_unchanged(const SaveTarget& target)
{
    struct stat status;
    if (fstatat(target.directory.fd, target.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT && target.file.fd < 0;
    return target.file.fd >= 0 && same_file(status, target.status);
}

// Find the file a save of name replaces. The kernel opens it for reading,
// following the links with its own rules for them (a link another user
// planted in a sticky directory is refused), and only a file it opens is
// replaced, in the directory where it is. A name with nothing at all
// behind it makes a new file there; a link to a file not there, or
// anything that can't be opened, is left alone.
bool find_target(const std::string& name, SaveTarget& target)
{
    switch (open_for_reading(name.c_str(), target.file.fd)) {
    case Opening::failed:
        return false;
    case Opening::absent: {
        struct stat status;
        if (lstat(name.c_str(), &status) == 0 || errno != ENOENT)
            return false;
        target.directory.fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        target.name = name;
        return target.directory.fd >= 0;
    }
    case Opening::opened:
        break;
    }
    // The kernel gives no name for the file it opened: the links are read
    // one by one to the name it has, and that name must hold the very file
    // the kernel opened.
    std::string path;
    if (fstat(target.file.fd, &target.status) != 0 || !follow_links(name, path))
        return false;
    target.directory.fd = open(directory_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    target.name = base_of(path);
    return target.directory.fd >= 0 && target_unchanged(target) &&
           faccessat(target.directory.fd, target.name.c_str(), W_OK, AT_EACCESS) == 0;
}

// The extended attribute that holds a file's POSIX access ACL (acl(5)),
// copied as the kernel gives it.
const char* const access_acl = "system.posix_acl_access";

// Give the new file the old one's access ACL, or none when it had none: not
// even the one a default ACL of the directory gave it.
bool copy_access_acl(int fd, int old_fd)
{
    std::vector<char> acl;
    for (;;) {
        ssize_t size = fgetxattr(old_fd, access_acl, nullptr, 0);
        if (size < 0 && (errno == ENODATA || errno == EOPNOTSUPP))
            return fremovexattr(fd, access_acl) == 0 || errno == ENODATA || errno == EOPNOTSUPP;
        if (size < 0)
            return false;
        acl.resize(static_cast<std::size_t>(size));
        ssize_t got = fgetxattr(old_fd, access_acl, acl.data(), acl.size());
        if (got >= 0) {
            acl.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE)  // else it grew meanwhile
            return false;
    }
    return fsetxattr(fd, access_acl, acl.data(), acl.size(), 0) == 0;
}

// Give the new file the old one's owner, ACL and mode, or 0600 when there
// was none.
bool copy_attributes(int fd, int old_fd, const struct stat& old_status)
{
    if (old_fd < 0)
        return fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    struct stat new_status;
    if (fstat(fd, &new_status) != 0)
        return false;
    // An owner change may clear mode bits, so it comes before the mode.
    if ((new_status.st_uid != old_status.st_uid || new_status.st_gid != old_status.st_gid) &&
        fchown(fd, old_status.st_uid, old_status.st_gid) != 0)
        return false;
    // The permission bits only: a new file never takes on set-user-ID,
    // set-group-ID or sticky bits that the old one may have had. With an
    // ACL, the group's bits are its mask, as the ACL just set has them.
    return copy_access_acl(fd, old_fd) && fchmod(fd, old_status.st_mode & 0777) == 0;
}

// Flush a directory's entries, so that a rename in it survives a crash.
void sync_directory(int directory)
{
    Descriptor entries(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (entries.fd >= 0)
        fsync(entries.fd);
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
// program to remove: its directory and a fixed buffer for its name, so
// that the handler needs no more than unlinkat.
int pending_directory = -1;
char pending_temporary[NAME_MAX + 1];
volatile sig_atomic_t temporary_pending = 0;

// A temporary file's name: ".", the name of the file it replaces, ".",
// then random_letters of these.
const char temporary_letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t random_letters = 6;

std::string temporary_start(const std::string& target_name)
{
    return "." + target_name + ".";
}

bool is_temporary_name(const char* name, const std::string& target_name)
{
    std::string start = temporary_start(target_name);
    return std::strlen(name) == start.size() + random_letters && std::strncmp(name, start.c_str(), start.size()) == 0 &&
           std::strspn(name + start.size(), temporary_letters) == random_letters;
}

bool still_named(int directory, const char* name, int fd)
{
    struct stat named, opened;
    return fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &opened) == 0 &&
           same_file(named, opened);
}

// Remove the temporary files that earlier saves of target_name left in
// directory, when their removal failed: regular files of this user with
// such a name, that no save under way holds locked.
void sweep_temporaries(int directory, const std::string& target_name)
{
    int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* entries = fdopendir(listing);
    if (entries == nullptr) {
        close(listing);
        return;
    }
    while (const dirent* entry = readdir(entries)) {
        if (!is_temporary_name(entry->d_name, target_name))
            continue;
        // Looked at before it is opened: the open must not reach a device or FIFO.
        struct stat status;
        if (fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != geteuid())
            continue;
        Descriptor file(openat(directory, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened;
        if (file.fd < 0 || fstat(file.fd, &opened) != 0 || !same_file(opened, status) ||
            flock(file.fd, LOCK_EX | LOCK_NB) != 0)
            continue;
        if (still_named(directory, entry->d_name, file.fd))
            unlinkat(directory, entry->d_name, 0);
    }
    closedir(entries);
}

// Make the temporary file in directory, named after the file it replaces
// with a random ending, locked against other runs' sweeps while it lives,
// and mark it for removal should a signal end the program; -1 on failure.
// Named here rather than by mkostemp, which takes a path: the file must be
// made in the directory already opened, with no new lookup of the path
// that leads to it.
int create_temporary(int directory, const std::string& target_name, std::string& name)
{
    if (sodium_init() < 0)
        return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporary_start(target_name);
        for (std::size_t i = 0; i < random_letters; ++i)
            name += temporary_letters[randombytes_uniform(sizeof temporary_letters - 1)];
        if (name.size() >= sizeof pending_temporary)
            return -1;
        SignalsBlocked blocked;
        int fd = openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        // Another run's sweep that took the lock first removes the file, or
        // has: another name then. Where the file system has no locks, no
        // sweep removes a file either.
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            close(fd);
            continue;
        }
        if (fd >= 0 && !still_named(directory, name.c_str(), fd)) {
            int error = errno;
            close(fd);
            if (error == ENOENT)
                continue;
            return -1;
        }
        if (fd >= 0) {
            pending_directory = directory;
            std::memcpy(pending_temporary, name.c_str(), name.size() + 1);
            temporary_pending = 1;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Remove the temporary file after a failure; a removal that fails is tried
// once more.
void remove_temporary(int directory, const std::string& name)
{
    SignalsBlocked blocked;
    for (int attempt = 0; attempt < 2; ++attempt)
        if (unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT)
            break;
    temporary_pending = 0;
}

// Whether renameat2 failed for want of the flag asked: a file system or
// kernel that can't exchange two names, or keep one that is taken.
bool rename_flag_unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Put the temporary file in place of the target; it is then no longer
// ours to remove. The two are exchanged, so that what leaves the name can
// be checked to be the file opened, and a file that took the name
// meanwhile gets it back; a new file takes only a name still free. Where
// the file system can do neither, a plain rename follows a last look at
// the name.
bool put_in_place(const std::string& temporary, const SaveTarget& target)
{
    SignalsBlocked blocked;
    int directory = target.directory.fd;
    const char* name = target.name.c_str();
    bool exists = target.file.fd >= 0;
    if (renameat2(directory, temporary.c_str(), directory, name, exists ? RENAME_EXCHANGE : RENAME_NOREPLACE) != 0) {
        if (!rename_flag_unsupported(errno) || !target_unchanged(target) ||
            renameat(directory, temporary.c_str(), directory, name) != 0)
            return false;
        temporary_pending = 0;
        return true;
    }
    temporary_pending = 0;
    if (!exists)
        return true;
    struct stat status;
    if (fstatat(directory, temporary.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && same_file(status, target.status)) {
        // A removal that fails leaves the old file for the next save's sweep.
        unlinkat(directory, temporary.c_str(), 0);
        return true;
    }
    if (renameat2(directory, temporary.c_str(), directory, name, RENAME_EXCHANGE) != 0)
        return true;  // the new file holds the name, and nothing can give it back
    temporary_pending = 1;
    return false;
}

} // namespace

Opening open_for_reading(const char* name, int& fd)
{
    fd = -1;
    struct stat status;
    int result;
    do
        result = stat(name, &status);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return means_absent(errno) ? Opening::absent : Opening::failed;
    if (!S_ISREG(status.st_mode))
        return Opening::absent;
    do
        fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

bool replace_file(const std::string& name, const std::string& bytes)
{
    SaveTarget target;
    if (!find_target(name, target))
        return false;
    sweep_temporaries(target.directory.fd, target.name);
    std::string temporary;
    int fd = create_temporary(target.directory.fd, target.name, temporary);
    if (fd < 0)
        return false;
    // Its lock, held until the file is in place or removed.
    Descriptor locked(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    bool written = locked.fd >= 0 && copy_attributes(fd, target.file.fd, target.status) && write_all(fd, bytes) &&
                   fsync(fd) == 0;
    if (close(fd) != 0)
        written = false;
    // The name may have been given to another file meanwhile: that one,
    // never opened here, is not replaced.
    if (!written || !target_unchanged(target) || !put_in_place(temporary, target)) {
        remove_temporary(target.directory.fd, temporary);
        return false;
    }
    // The new file is in place and counts from the next run: a directory
    // that fails to flush leaves only the chance that a crash undoes the
    // rename, not an unsaved change.
    sync_directory(target.directory.fd);
    return true;
}

void remove_pending_replacement()
{
    if (temporary_pending)
        unlinkat(pending_directory, pending_temporary, 0);
}
