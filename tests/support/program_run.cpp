// Running the built program in a pseudo-terminal behind a shell that
// records the terminal's modes, and a scratch directory for each run.
#include "tests/support/program_run.h"

#include "tests/support/proc.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sodium.h>
#include <sstream>
#include <stdexcept>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The environment a run gets: the sanitizers' settings pass through, so
// that a sanitized program reports as the test suite asks.
std::vector<std::string> run_environment(const RunOptions& options)
{
    std::vector<std::string> env = options.env;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    return env;
}

std::vector<std::string> wrapped_argv(const RunOptions& options)
{
    std::vector<std::string> argv = {
        "/bin/sh", "-c",
        std::string("stty -g > before; \"$0\" \"$@\"; echo $? > status; stty -g > after")
            + (options.keep_leftover ? "; stty -icanon min 0 time 3; cat > leftover" : "")};
    argv.insert(argv.end(), options.wrapper.begin(), options.wrapper.end());
    argv.push_back(PASSWRD1_BINARY);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    return argv;
}

} // namespace

ProgramRun::ProgramRun(const ScratchDir& dir, const RunOptions& options)
    : dir_(dir),
      process_(PtyProcess::Options{wrapped_argv(options), options.columns, options.rows, run_environment(options),
                                   dir.path.string()}),
      terminal_(options.columns, options.rows, options.latin1 ? TerminalText::latin1 : TerminalText::utf8)
{
}

void ProgramRun::feed()
{
    const std::string& all = process_.output();
    if (fed_ < all.size()) {
        terminal_.push(all.substr(fed_));
        fed_ = all.size();
    }
}

std::string ProgramRun::await_screen(const Screen& model, const ShowRules& rules, int max_ms)
{
    long start = now_ms();
    for (;;) {
        feed();
        std::string difference = compare_screen(model, terminal_, rules);
        if (difference.empty())
            return difference;
        if (now_ms() - start >= max_ms)
            return difference;
        std::size_t before = process_.output().size();
        process_.read_until_quiet(20, 100);
        if (process_.output().size() == before && !process_.running()) {
            feed();
            return compare_screen(model, terminal_, rules) + " (and the shell has ended)";
        }
    }
}

bool ProgramRun::await_output(const std::string& needle, std::size_t from, int max_ms)
{
    long start = now_ms();
    while (output().find(needle, from) == std::string::npos) {
        if (now_ms() - start >= max_ms)
            return false;
        process_.read_until_quiet(20, 100);
    }
    feed();
    return true;
}

void ProgramRun::settle(int quiet_ms, int max_ms)
{
    process_.read_until_quiet(quiet_ms, max_ms);
    feed();
}

void ProgramRun::read_for(int ms)
{
    process_.read_until_quiet(ms + 1, ms);
    feed();
}

std::size_t ProgramRun::count_in_output(const std::string& needle, std::size_t from) const
{
    std::size_t count = 0;
    for (std::size_t at = output().find(needle, from); at != std::string::npos; at = output().find(needle, at + needle.size()))
        ++count;
    return count;
}

void ProgramRun::resize(int columns, int rows)
{
    // What was written for the old size lands on the old size.
    settle(100, 2000);
    terminal_.resize(columns, rows);
    process_.resize(columns, rows);
}

pid_t ProgramRun::program_pid()
{
    if (program_ <= 0)
        program_ = find_program(process_.pid());
    return program_;
}

char ProgramRun::program_state()
{
    pid_t pid = program_pid();
    if (pid <= 0)
        return '?';
    return process_state(pid);
}

double ProgramRun::program_cpu_seconds()
{
    pid_t pid = program_pid();
    std::vector<std::string> fields = pid > 0 ? stat_fields(pid) : std::vector<std::string>{};
    if (fields.size() < 13)
        return -1;
    // utime and stime are fields 14 and 15.
    long ticks = std::stol(fields[11]) + std::stol(fields[12]);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool ProgramRun::finish(int max_ms)
{
    bool ended = process_.wait_exit(max_ms);
    feed();
    return ended;
}

std::string ProgramRun::exit_status() const
{
    std::string status = dir_.read("status");
    if (!status.empty() && status.back() == '\n')
        status.pop_back();
    return status;
}

std::string ProgramRun::modes_check() const
{
    std::string before = dir_.read("before"), after = dir_.read("after");
    if (before.empty())
        return "the modes before the run were not recorded";
    if (after.empty())
        return "the modes after the run were not recorded";
    if (before != after)
        return "modes before: " + before + "modes after: " + after;
    return {};
}

std::string hashed_line(const std::string& password, HashCost cost)
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium failed to start");
    char hash[crypto_pwhash_STRBYTES];
    bool least = cost == HashCost::least;
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          least ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          least ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("crypto_pwhash_str failed");
    return hash;
}
