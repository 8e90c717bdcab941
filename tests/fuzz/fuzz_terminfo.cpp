// Fuzzes the program's own evaluation of capability parameters against
// terminfo's tiparm.
//
// Input: nine parameters, each one byte (taken as a signed value, so that
// both small numbers and negative ones come up), then the capability string.
//
// Checks: wherever the program evaluates a string itself, it gives the very
// bytes terminfo would; where it leaves one to terminfo, it leaves its output
// as it was. Strings asking for padding, or giving it, are left out: tputs
// may wait for it, and both ways hand their result to tputs alike.
#include "console/terminfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // terminfo keeps what it learnt of every string it has expanded with the
    // terminal loaded: a fresh load now and then lets that go again, or a
    // long run would grow by megabytes a second.
    static int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    static unsigned runs = 0;
    if (runs++ % 4096 == 0 && !terminfo_load("xterm", null_fd))
        std::abort();
    if (size < 9)
        return 0;
    int params[9];
    for (int i = 0; i < 9; ++i)
        params[i] = static_cast<std::int8_t>(data[i]) * (i % 3 == 0 ? 1 : 3);
    std::string cap(reinterpret_cast<const char*>(data + 9), size - 9);
    cap = cap.substr(0, cap.find('\0'));
    if (cap.empty() || cap.find("$<") != std::string::npos)
        return 0;
    std::string ours = "before";
    if (!evaluate_parameters(cap, params, ours)) {
        if (ours != "before")
            std::abort();
        return 0;
    }
    // Padding that the parameters spelled out is sent alike either way.
    if (ours.find("$<") != std::string::npos)
        return 0;
    std::string theirs = expand_capability_by_terminfo(cap, params[0], params[1], params[2], params[3], params[4],
                                                       params[5], params[6], params[7], params[8]);
    if (ours != "before" + theirs)
        std::abort();
    return 0;
}
