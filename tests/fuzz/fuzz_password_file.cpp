// Fuzzes the password file: its reader and the check against any bytes as
// "QOB.DAT", hash-looking first lines included, and a save of a new
// password over it, read back as the next run reads it.
//
// Input: a byte n, then n % 17 bytes of an entry (as the entry field
// leaves it: at most sixteen codes, NUL after), then the file's content.
// One input in 65,536 also saves the entry as the new password over that
// file: those whose bytes hash (FNV-1a) to a value whose top sixteen bits
// are 0, which any mutation changes at random. A save and its checks cost
// up to three Argon2id runs at the shipped cost, a quarter of a second, as
// long as some six hundred inputs that only read. The seeds named save_*
// are such inputs (a line that reading never looks at makes them so).
//
// Checks on reading: the reader looks at 1,024 raw bytes and one more. The
// first line (up to LF, Ctrl+Z or the end of the file, CRs dropped) is
// whole when it ends within them; it is taken as hashed exactly when it
// begins with "$argon2id$". A plain line reads as its first 24 characters,
// ended early by a NUL, and accepts exactly the entries that begin with
// it; a line that is not whole and shows neither 24 characters nor a NUL
// accepts nothing. A hashed line is kept when it is whole, shorter than
// 128 characters and holds no NUL, else it accepts nothing; it accepts an
// entry only when libsodium itself verifies it at a cost this fuzzer can
// afford, so a malformed or truncated hash, or one asking for costs beyond
// bounds, accepts nothing.
//
// Checks on saving: the file is then one line and its CR LF: the hash, at
// the shipped cost, of the entry's characters up to its first code 0 or
// CR, or an empty line when there are none. Read back, it accepts the
// entry as typed and refuses those characters with one more, or with the
// last one changed when there is no room (the empty line accepts every
// entry). Time and memory are bounded by the fuzzer's
// limits.
#include "access/access.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/scratch_dir.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <string>
#include <unistd.h>

namespace {

// The program reads "QOB.DAT" in the current directory: each input is
// written in a scratch directory, current while the input runs, and the
// fuzzer's own directory is back before the fuzzer writes anything.
struct InputDirectory {
    ScratchDir scratch;
    int home = open(".", O_RDONLY | O_DIRECTORY);
    InputDirectory() { check(home >= 0 && sodium_init() >= 0); }
    void enter() const { check(chdir(scratch.path.c_str()) == 0); }
    void leave() const { check(fchdir(home) == 0); }
};

void write_file(const std::uint8_t* data, std::size_t size)
{
    int fd = open("QOB.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    check(fd >= 0);
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        check(n > 0);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    close(fd);
}

std::string read_file()
{
    int fd = open("QOB.DAT", O_RDONLY);
    check(fd >= 0);
    std::string bytes;
    char chunk[512];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, static_cast<std::size_t>(n));
    check(n == 0);
    close(fd);
    return bytes;
}

// What a run must take from the file: a plain-text or hashed password, or
// nothing (the hashed form, empty), which accepts no entry.
struct Reading {
    bool hashed = false;
    std::string text;
};

Reading expected_reading(const std::uint8_t* data, std::size_t size)
{
    const std::size_t budget = 1024, capacity = 128, plain_limit = 24;
    std::string line;  // its characters, at most capacity
    bool whole = false;
    for (std::size_t i = 0; line.size() < capacity; ++i) {
        if (i == size || data[i] == '\n' || data[i] == 26) {
            whole = i <= budget;  // the end may be the byte after the budget
            break;
        }
        if (i == budget)
            break;
        if (data[i] != '\r')
            line += static_cast<char>(data[i]);
    }
    bool long_line = line.size() == capacity;
    std::size_t nul = line.find('\0');
    Reading reading;
    if (line.rfind("$argon2id$", 0) != 0) {
        if (whole || line.size() >= plain_limit || nul != std::string::npos) {
            reading.text = line.substr(0, std::min(nul, plain_limit));
            return reading;
        }
        reading.hashed = true;
        return reading;
    }
    reading.hashed = true;
    if (whole && !long_line && nul == std::string::npos)
        reading.text = line;
    return reading;
}

// A decimal field of at most ten digits.
bool read_decimal(const std::string& text, std::size_t& at, unsigned long& value)
{
    std::size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 10)
        value = value * 10 + static_cast<unsigned long>(text[at++] - '0');
    return at > start && (at == text.size() || text[at] < '0' || text[at] > '9');
}

// Whether the line asks for costs low enough that libsodium may check it
// here: at most 64 MiB and four passes, one lane.
bool affordable(const std::string& line)
{
    const std::string head = "$argon2id$v=19$m=";
    if (line.compare(0, head.size(), head) != 0)
        return false;
    std::size_t at = head.size();
    unsigned long memory, passes, lanes;
    if (!read_decimal(line, at, memory) || line.compare(at, 3, ",t=") != 0)
        return false;
    at += 3;
    if (!read_decimal(line, at, passes) || line.compare(at, 3, ",p=") != 0)
        return false;
    at += 3;
    if (!read_decimal(line, at, lanes) || at >= line.size() || line[at] != '$')
        return false;
    return memory <= 65536 && passes <= 4 && lanes == 1;
}

// The characters of an entry that are hashed: up to its first code 0 or CR.
std::string hashed_characters(const char* entry)
{
    return std::string(entry, std::strcspn(entry, "\r"));
}

bool sodium_verifies(const std::string& line, const char* entry)
{
    std::string characters = hashed_characters(entry);
    return crypto_pwhash_str_verify(line.c_str(), characters.data(), characters.size()) == 0;
}

// Read the file and check what the run takes from it and what that accepts.
void check_reading(const std::uint8_t* file, std::size_t file_size, const char* entry)
{
    StoredPassword password;
    read_it(password);
    check(std::memchr(password.text, 0, sizeof password.text) != nullptr);
    Reading expected = expected_reading(file, file_size);
    check(password.hashed == expected.hashed && password.text == expected.text);
    const std::string& text = expected.text;

    if (!expected.hashed) {
        auto accepts = [&text](const char* e) { return std::strncmp(e, text.c_str(), text.size()) == 0; };
        check(validate_password(password, entry) == (accepts(entry) ? 1 : 0));
        if (text.size() <= 15) {
            std::string typed = text + "\r";
            check(validate_password(password, typed.c_str()) == 1);
        }
        if (!text.empty()) {
            std::string short_one = text.substr(0, text.size() - 1) + "\r";
            check(validate_password(password, short_one.c_str()) == (accepts(short_one.c_str()) ? 1 : 0));
        }
        return;
    }

    // The hashed form: libsodium's own verdict, where it can be afforded,
    // is the only way in.
    bool checkable = affordable(text);
    for (const char* candidate : {entry, "hunter2\r"}) {
        int accepted = validate_password(password, candidate);
        if (accepted == 1)
            check(checkable && sodium_verifies(text, candidate));
        else if (checkable)
            check(!sodium_verifies(text, candidate));
    }
}

// Save the entry as the new password, then check the file's bytes and what
// the next run takes from it.
void check_saving(const char* entry)
{
    check(save_it(entry) == 1);
    std::string bytes = read_file();
    check(bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0);
    std::string line = bytes.substr(0, bytes.size() - 2);
    check(line.find_first_of(std::string("\r\n\x1a\0", 4)) == std::string::npos);
    std::string characters = hashed_characters(entry);
    if (characters.empty())
        check(line.empty());
    else
        check(line.rfind("$argon2id$v=19$m=65536,t=2,p=1$", 0) == 0);

    StoredPassword password;
    read_it(password);
    check(password.hashed == !characters.empty() && password.text == line);
    check(validate_password(password, entry) == 1);
    // One character more, or the last one changed when there is no room.
    std::string other = characters.size() < 16 ? characters + "x"
                                               : characters.substr(0, 15) + static_cast<char>(characters[15] ^ 1);
    check(validate_password(password, other.c_str()) == (characters.empty() ? 1 : 0));
}

// Whether the input also saves.
bool saves(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash >> 16 == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const InputDirectory scratch;
    if (size == 0)
        return 0;
    scratch.enter();
    struct Leave {
        ~Leave() { scratch.leave(); }
    } leave_when_done;
    std::size_t entry_size = std::min<std::size_t>(data[0] % 17, size - 1);
    char entry[18] = {};
    std::memcpy(entry, data + 1, entry_size);
    const std::uint8_t* file = data + 1 + entry_size;
    std::size_t file_size = size - 1 - entry_size;
    write_file(file, file_size);

    check_reading(file, file_size, entry);
    if (saves(data, size))
        check_saving(entry);
    return 0;
}
