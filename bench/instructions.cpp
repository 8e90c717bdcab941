// Instructions from exec to the end of the first frame's write, and for each
// masked key after it, counted by callgrind: unlike times, the same for the
// same binary, terminal and keys, whatever else the machine is doing.
//   bench_instructions [PROGRAM [KEYS]]
// The program runs with an argument (no lock) in an empty directory, in an
// 80x25 pseudo-terminal, TERM=xterm-256color, C.UTF-8. callgrind dumps its
// counts after every write: the first dump is the start, each later one a key.
#include "tests/support/pty_process.h"
#include "tests/support/scratch_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The instructions a callgrind dump counts ("summary:" or "totals:").
long long dump_total(const std::string& path)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
            return std::atoll(line.c_str() + line.find(':') + 1);
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    // Absolute: the program runs in a directory of its own.
    std::string program = std::filesystem::absolute(argc > 1 ? argv[1] : BENCH_PASSWRD1).string();
    int keys = argc > 2 ? std::atoi(argv[2]) : 12;
    ScratchDir dir;
    std::string out = dir.file("callgrind.out");
    PtyProcess::Options options;
    options.argv = {"/usr/bin/valgrind", "--tool=callgrind", "--dump-after=write", "--log-file=" + dir.file("valgrind.log"),
                    "--callgrind-out-file=" + out, program, "x"};
    options.env = {"TERM=xterm-256color", "LANG=C.UTF-8"};
    options.cwd = dir.path.string();
    {
        PtyProcess run(options);
        // Under valgrind the start takes seconds; each key a fraction of one.
        run.read_until_quiet(2000, 60000);
        for (int i = 0; i < keys; ++i) {
            run.send("a");
            run.read_until_quiet(500, 10000);
        }
    }
    std::vector<long long> dumps;
    for (int n = 1;; ++n) {
        long long total = dump_total(out + "." + std::to_string(n));
        if (total < 0)
            break;
        dumps.push_back(total);
    }
    if (dumps.size() < static_cast<std::size_t>(keys) + 1) {
        std::fprintf(stderr, "%s: %zu dumps for %d keys (is valgrind installed?)\n", argv[0], dumps.size(), keys);
        return 1;
    }
    // The first key also builds the key decoder's table; the rest are alike.
    std::vector<long long> later(dumps.begin() + 2, dumps.begin() + 1 + keys);
    std::sort(later.begin(), later.end());
    std::printf("instructions to the first frame: %lld\n", dumps[0]);
    std::printf("instructions for the first key: %lld\n", dumps[1]);
    std::printf("instructions per key after it (median of %zu): %lld\n", later.size(),
                later.empty() ? 0 : later[later.size() / 2]);
    return 0;
}
