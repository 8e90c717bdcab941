// The password file "QOB.DAT": reading its first line at the start of a run,
// and writing a new one, in text mode, when a change is saved.
#include "access/access.h"

#include "access/default_password.h"
#include "access/password_hash.h"
#include "access/replace_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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
    switch (open_for_reading(password_file_name, fd)) {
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

void abandon_save()
{
    remove_pending_replacement();
}
