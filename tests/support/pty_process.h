// A program run in a pseudo-terminal of its own, for tests that need a real
// terminal: keys sent as a terminal sends them, output read back.
#pragma once

#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

class PtyProcess {
public:
    struct Options {
        std::vector<std::string> argv;
        int columns = 80;
        int rows = 25;
        std::vector<std::string> env;  // NAME=value, added to a minimal environment
        std::string cwd;               // empty: the current directory
    };

    explicit PtyProcess(const Options& options);
    ~PtyProcess();  // kills the process if it still runs
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Send bytes as typed.
    void send(const std::string& bytes);
    // Read what the program writes until it has been quiet for quiet_ms, or
    // max_ms passed, or the terminal closed. Appends to the whole output.
    std::string read_until_quiet(int quiet_ms = 150, int max_ms = 5000);
    // Read until the output so far contains needle (or max_ms passed).
    bool read_until(const std::string& needle, int max_ms = 5000);
    // Everything read so far.
    const std::string& output() const { return output_; }
    // Change the terminal's size; the program gets SIGWINCH.
    void resize(int columns, int rows);
    // Close our side of the terminal: the program sees a hangup.
    void hang_up();
    // Wait for the program to end; false when it is still running after
    // timeout_ms. The raw wait status is stored. Meanwhile the terminal is
    // read, so the program never blocks writing, unless keep_reading is
    // false (a terminal that has stopped reading).
    bool wait_exit(int timeout_ms, bool keep_reading = true);
    int wait_status() const { return status_; }
    bool running();
    // CPU seconds (user + system) the running process has used so far.
    double cpu_seconds() const;
    // The terminal's modes as the program's side has them now.
    termios modes() const;

private:
    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = -1;
    bool reaped_ = false;
    std::string output_;
};
