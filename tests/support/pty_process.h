// A program run in a pseudo-terminal of its own, for tests that need a real
// terminal: keys sent as a terminal sends them, output read back.
#pragma once

#include <chrono>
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
        // The terminal only named to the program, as an argument in place
        // of every "{tty}" in argv: its standard input and output are pipes
        // (tell, hear), its errors go nowhere.
        bool terminal_by_name = false;
        // The file to run when argv[0] is not its path (a login shell is
        // given "-name"); empty: argv[0].
        std::string program = "";
    };

    explicit PtyProcess(const Options& options);
    ~PtyProcess();  // kills the process if it still runs
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Send bytes as typed, waiting while the terminal's input is full.
    void send(const std::string& bytes);
    // Send as many of bytes as the terminal's input takes now, without
    // waiting: for a test whose program may stop reading.
    std::size_t send_some(const std::string& bytes);
    // With the terminal by name: write to the program's standard input, and
    // read what its standard output holds after up to max_ms.
    void tell(const std::string& text);
    std::string hear(int max_ms = 1000);
    // Wait until the program has written to the terminal what is not read
    // yet; false when nothing came in max_ms.
    bool wait_readable(int max_ms);
    // When the process was started, and when the last bytes read from the
    // terminal arrived.
    std::chrono::steady_clock::time_point started() const { return started_; }
    std::chrono::steady_clock::time_point last_output() const { return last_output_; }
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
    int slave_ = -1, to_program_ = -1, from_program_ = -1;  // with the terminal by name
    int status_ = -1;
    std::chrono::steady_clock::time_point started_, last_output_;
    bool reaped_ = false;
    std::string output_;
};
