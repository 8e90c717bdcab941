// Standard output's descriptor pointed at a memory file for a while; the
// FILE that is stdout stays as it is, flushed at each change.
#include "tests/support/stdout_bells.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string file_bytes(int fd)
{
    std::fflush(stdout);
    struct stat status{};
    std::string bytes;
    if (fstat(fd, &status) != 0)
        return bytes;
    bytes.resize(static_cast<std::size_t>(status.st_size));
    ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

} // namespace

StdoutBells::StdoutBells()
{
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    capture_ = memfd_create("stdout-bells", MFD_CLOEXEC);
    if (saved_ >= 0 && capture_ >= 0)
        dup2(capture_, STDOUT_FILENO);
}

StdoutBells::~StdoutBells()
{
    std::string bytes = file_bytes(capture_);
    if (saved_ >= 0) {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    if (capture_ >= 0)
        close(capture_);
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\a'), bytes.end());
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
}

unsigned StdoutBells::count() const
{
    std::string bytes = file_bytes(capture_);
    return static_cast<unsigned>(std::count(bytes.begin(), bytes.end(), '\a'));
}
