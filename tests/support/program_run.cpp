// Running the built program in a pseudo-terminal behind a shell that
// records the terminal's modes, and a scratch directory for each run.
#include "tests/support/program_run.h"

#include "tests/support/proc.h"

#include <cstdlib>
#include <sodium.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// The environment a run gets: the sanitizers' settings pass through, so
// that a sanitized program reports as the test suite asks; an interactive
// shell reads nothing of the user's and prompts plainly.
std::vector<std::string> run_environment(const ScratchDir& dir, const RunOptions& options)
{
    std::vector<std::string> env = options.env;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    if (options.shell == RunOptions::Shell::interactive)
        env.insert(env.begin(), {"PS1=$ ", "HISTFILE=/dev/null", "HOME=" + dir.path.string()});
    return env;
}

// The program's words: the wrapper's, its own path, its arguments.
std::vector<std::string> program_words(const RunOptions& options)
{
    std::vector<std::string> words = options.wrapper;
    words.push_back(PASSWRD1_BINARY);
    words.insert(words.end(), options.args.begin(), options.args.end());
    return words;
}

// The shell's line around the program, which is "$0" "$@".
std::string recording_line(const RunOptions& options)
{
    return std::string("stty -g > before; \"$0\" \"$@\"; echo $? > status; stty -g > after")
        + (options.keep_leftover ? "; stty -icanon min 0 time 3; cat > leftover" : "");
}

std::vector<std::string> run_argv(const RunOptions& options)
{
    switch (options.shell) {
    case RunOptions::Shell::interactive:
        return {"/bin/bash", "--norc", "--noprofile", "-i"};
    case RunOptions::Shell::none:
        return program_words(options);
    case RunOptions::Shell::recording:
        break;
    }
    std::vector<std::string> argv = {"/bin/sh", "-c", recording_line(options)};
    std::vector<std::string> words = program_words(options);
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

// The recording line as typed into the interactive shell: "$0" "$@" are
// the program's words, each quoted.
std::string typed_line(const RunOptions& options)
{
    std::string words;
    for (const std::string& word : program_words(options)) {
        std::string quoted = "'";
        for (char c : word)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        words += (words.empty() ? "" : " ") + quoted + "'";
    }
    std::string line = recording_line(options);
    line.replace(line.find("\"$0\" \"$@\""), 9, words);
    return line + "\r";
}

} // namespace

ProgramRun::ProgramRun(const ScratchDir& dir, const RunOptions& options)
    : dir_(dir), shell_(options.shell),
      process_(PtyProcess::Options{run_argv(options), options.columns, options.rows, run_environment(dir, options),
                                   dir.path.string()}),
      terminal_(options.columns, options.rows, options.latin1 ? TerminalText::latin1 : TerminalText::utf8)
{
    if (shell_ == RunOptions::Shell::interactive) {
        process_.read_until("$ ", 5000);
        process_.send(typed_line(options));
    }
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
        program_ = shell_ == RunOptions::Shell::none ? process_.pid() : find_program(process_.pid());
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
    bool ended = false;
    if (shell_ == RunOptions::Shell::interactive) {
        // The shell stays; its line ends with the modes after.
        for (long start = now_ms(); !(ended = !dir_.read("after").empty()) && now_ms() - start < max_ms;)
            process_.read_until_quiet(20, 50);
    } else {
        ended = process_.wait_exit(max_ms);
    }
    feed();
    return ended;
}

std::string ProgramRun::exit_status() const
{
    if (shell_ == RunOptions::Shell::none) {
        int status = process_.wait_status();
        return std::to_string(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
    }
    std::string status = dir_.read("status");
    if (!status.empty() && status.back() == '\n')
        status.pop_back();
    return status;
}

std::string ProgramRun::modes_check() const
{
    if (shell_ == RunOptions::Shell::none)
        return {};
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
