// The built program run in a pseudo-terminal the way a user meets it: a
// shell records the terminal's modes before and after it and its exit
// status, and everything the program writes is fed to an emulated terminal
// whose cells the tests read.
#pragma once

#include "tests/support/pty_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/vterm_screen.h"

#include <filesystem>
#include <string>
#include <vector>

// Keys as an xterm sends them.
namespace keys {
inline const std::string enter = "\r";
inline const std::string backspace = "\x7f";
inline const std::string escape = "\x1b";
inline const std::string f1 = "\x1bOP";
} // namespace keys

struct RunOptions {
    std::vector<std::string> args;  // after the program's name
    int columns = 80, rows = 25;
    std::vector<std::string> env;   // NAME=value, beside TERM=xterm-256color
    // A command the program runs under (strace, setpriv ...), its words
    // before the program's name; empty for none.
    std::vector<std::string> wrapper = {};
    // Whatever input the run left unread, the shell reads afterwards into
    // the file "leftover".
    bool keep_leftover = false;
    // The terminal reads ISO 8859-1, as in a Latin-1 locale.
    bool latin1 = false;
    // What the program runs under: sh -c recording the modes and status
    // around it; the same line typed into an interactive bash, whose job
    // it is (the shell takes the terminal back when it stops, and stays);
    // or nothing, the program the leader of a process group no shell
    // watches, as after exec from a login shell.
    enum class Shell { recording, interactive, none };
    Shell shell = Shell::recording;
};

class ProgramRun {
public:
    // Starts the program with dir as its current directory.
    explicit ProgramRun(const ScratchDir& dir, const RunOptions& options = {});

    void type(const std::string& bytes) { process_.send(bytes); }

    // Read output until the terminal shows model by rules, or max_ms
    // passed: "" when it does, else how the last screen differed.
    std::string await_screen(const Screen& model, const ShowRules& rules = {}, int max_ms = 15000);
    // Read output until it holds needle after the first from bytes, or
    // max_ms passed; false then.
    bool await_output(const std::string& needle, std::size_t from = 0, int max_ms = 15000);
    // Read output until the program has written nothing for quiet_ms.
    void settle(int quiet_ms = 300, int max_ms = 5000);
    // Read output for ms milliseconds, however much arrives.
    void read_for(int ms);

    EmulatedTerminal& terminal() { return terminal_; }
    // The pseudo-terminal's process itself (the shell, or the program
    // without one), for what must bypass the emulator: sends that must not
    // wait, output left unread, the terminal's modes now.
    PtyProcess& process() { return process_; }
    // Everything the program wrote so far.
    const std::string& output() const { return process_.output(); }
    std::size_t count_in_output(const std::string& needle, std::size_t from = 0) const;

    // The terminal changes size: the program is told, and so is the emulator.
    void resize(int columns, int rows);
    // The program itself, not the shell or wrapper around it; -1 when it is
    // not found.
    pid_t program_pid();
    // The program's scheduler state letter from /proc (R, S, T ...).
    char program_state();
    double program_cpu_seconds();

    // Wait for the shell to finish its line (without one, the program to
    // end); false when it is still running.
    bool finish(int max_ms = 15000);
    // The program's exit status as a shell gives it ("1", "143" ...).
    std::string exit_status() const;
    // "" when the terminal's modes after the run are those before it (and
    // without a shell, which records them).
    std::string modes_check() const;

private:
    void feed();

    const ScratchDir& dir_;
    RunOptions::Shell shell_;
    PtyProcess process_;
    EmulatedTerminal terminal_;
    std::size_t fed_ = 0;
    pid_t program_ = -1;
};

// The one-line hashed form of password (Argon2id): at the cost the program
// writes it, or at the least cost libsodium allows, for runs that check
// many entries.
enum class HashCost { shipped, least };
std::string hashed_line(const std::string& password, HashCost cost = HashCost::shipped);
