// Fuzzes the password file's reader and the check: any bytes as "QOB.DAT",
// hash-looking first lines included, then entries checked against what
// was read.
//
// Input: a byte n, then n % 17 bytes of an entry (as the entry field
// leaves it: at most sixteen codes, NUL after), then the file's content.
//
// Checks: the first line (up to LF, end of file or Ctrl+Z, CRs dropped)
// is taken as hashed exactly when it begins with "$argon2id$"; a plain line
// reads as its first 24 characters, ended early by a NUL, and accepts
// exactly the entries that begin with it; a hashed line accepts an entry
// only when libsodium itself verifies it at a cost this fuzzer can afford,
// so a malformed or truncated hash, or one asking for costs beyond bounds,
// accepts nothing. Time and memory are bounded by the fuzzer's limits.
#include "access/access.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <string>
#include <unistd.h>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The program reads "QOB.DAT" in the current directory: each input gets a
// directory of its own for that, and the fuzzer's own directory is back
// before the fuzzer writes anything.
struct ScratchDirectory {
    int home = -1;
    char path[32] = "/tmp/passwrd1-fuzz-XXXXXX";
    ScratchDirectory()
    {
        home = open(".", O_RDONLY | O_DIRECTORY);
        check(home >= 0 && mkdtemp(path) != nullptr && sodium_init() >= 0);
    }
    void enter() const { check(chdir(path) == 0); }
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

std::string first_line(const std::uint8_t* data, std::size_t size)
{
    std::string line;
    for (std::size_t i = 0; i < size && data[i] != '\n' && data[i] != 26; ++i)
        if (data[i] != '\r')
            line += static_cast<char>(data[i]);
    return line;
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

bool sodium_verifies(const std::string& line, const char* entry)
{
    std::size_t length = std::strcspn(entry, "\r");
    return crypto_pwhash_str_verify(line.c_str(), entry, length) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ScratchDirectory scratch;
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

    StoredPassword password;
    read_it(password);
    check(std::memchr(password.text, 0, sizeof password.text) != nullptr);

    std::string line = first_line(file, file_size);
    bool hashed = line.rfind("$argon2id$", 0) == 0;
    check(password.hashed == hashed);

    if (!hashed) {
        std::string text = line.substr(0, std::min<std::size_t>(line.find('\0'), 24));
        check(text == password.text);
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
        return 0;
    }

    // The hashed form: libsodium's own verdict, where it can be afforded,
    // is the only way in.
    std::string stored = line.substr(0, line.find('\0'));
    bool checkable = affordable(stored);
    bool whole = stored.size() == line.size() && stored.size() < sizeof password.text;
    for (const char* candidate : {static_cast<const char*>(entry), "hunter2\r"}) {
        int accepted = validate_password(password, candidate);
        if (accepted == 1)
            check(checkable && sodium_verifies(stored, candidate));
        else if (checkable && whole)
            check(!sodium_verifies(stored, candidate));
    }
    return 0;
}
