// passwrd1 side by side with dialog's password box and a floor program, in
// the same 80x25 pseudo-terminal: bytes, times, CPU, wake-ups and memory,
// in interleaved rounds whose order is shuffled each round. Prints a table
// and writes it as markdown.
#include "bench/title_frame.h"
#include "access/access.h"
#include "console/glyphs.h"
#include "console/headless.h"
#include "screens/screens.h"

#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// ---- statistics ----

struct Spread {
    double median = 0, min = 0, max = 0;
    size_t count = 0;
};

Spread spread(std::vector<double> values)
{
    Spread s;
    s.count = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

std::string fixed(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string show(const Spread& s, int digits)
{
    if (s.count == 0)
        return "n/a";
    return fixed(s.median, digits) + " [" + fixed(s.min, digits) + ", " + fixed(s.max, digits) + "]";
}

// ---- the screen model and its cheapest drawing ----

// The ANSI colour number of a PC colour: the PC order is blue, green, red.
int ansi_colour(int pc)
{
    return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8);
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_blank(const Cell& cell)
{
    return cp437_glyph(cell.code).unicode == U' ';
}

// CUP (ECMA-48 8.3.21) in its shortest form: defaults of 1 left out.
std::string cursor_position(int column, int row)
{
    if (column == 1)
        return row == 1 ? "\x1b[H" : "\x1b[" + std::to_string(row) + "H";
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// A frame that draws the screen on a terminal of unknown content, as
// cheaply as the benchmark knows how: the ground cleared in the commonest
// blank background (ED 2 with background colour erase, as xterm-256color
// has bce), then every other cell in row-major order, its glyph in UTF-8;
// an SGR (ECMA-48 8.3.117) for just the parts of the attribute that change
// (blanks need only their background); across a run of cleared cells the
// cheapest of CUP, CUF or writing the blanks; and the cursor put in place at
// the end. Blanks count as equal when their backgrounds are, as they look.
std::string cheapest_frame(const Screen& screen)
{
    std::string best;
    for (int ground = 0; ground < 8; ++ground) {
        std::string out = "\x1b[0;4" + std::to_string(ansi_colour(ground)) + "m\x1b[2J";
        int fg = -1, bg = ground;
        bool blink = false;
        int at_column = -1, at_row = -1;  // where the next glyph lands; -1 unknown
        bool wrap_pending = false;
        for (int row = 1; row <= screen_rows; ++row) {
            for (int column = 1; column <= screen_columns; ++column) {
                const Cell& cell = screen.at(column, row);
                bool blank = is_blank(cell);
                int cell_bg = attr_background(cell.attr);
                if (blank && cell_bg == ground)
                    continue;
                if (at_column != column || at_row != row) {
                    std::string move = cursor_position(column, row);
                    if (at_row == row && at_column < column && !wrap_pending) {
                        int gap = column - at_column;
                        std::string forward = gap == 1 ? "\x1b[C" : "\x1b[" + std::to_string(gap) + "C";
                        if (forward.size() < move.size())
                            move = forward;
                        if (bg == ground && static_cast<size_t>(gap) <= move.size())
                            move = std::string(static_cast<size_t>(gap), ' ');
                    } else if (at_row == row && at_column < column && bg == ground
                               && static_cast<size_t>(column - at_column) <= move.size()) {
                        move = std::string(static_cast<size_t>(column - at_column), ' ');
                    }
                    out += move;
                }
                std::vector<std::string> parameters;
                if (!blank && attr_foreground(cell.attr) != fg) {
                    int a = ansi_colour(attr_foreground(cell.attr));
                    parameters.push_back(std::to_string(a < 8 ? 30 + a : 90 + a - 8));
                    fg = attr_foreground(cell.attr);
                }
                if (cell_bg != bg) {
                    parameters.push_back(std::to_string(40 + ansi_colour(cell_bg)));
                    bg = cell_bg;
                }
                if (!blank && attr_blink(cell.attr) != blink) {
                    blink = attr_blink(cell.attr);
                    parameters.push_back(blink ? "5" : "25");
                }
                if (!parameters.empty()) {
                    out += "\x1b[";
                    for (size_t i = 0; i < parameters.size(); ++i)
                        out += (i ? ";" : "") + parameters[i];
                    out += "m";
                }
                append_utf8(out, cp437_glyph(cell.code).unicode);
                wrap_pending = column == screen_columns;
                at_column = wrap_pending ? 1 : column + 1;
                at_row = wrap_pending ? row + 1 : row;
            }
        }
        if (at_column != screen.column || at_row != screen.row || wrap_pending)
            out += cursor_position(screen.column, screen.row);
        if (best.empty() || out.size() < best.size())
            best = out;
    }
    return best;
}

// ---- what a terminal shows after some bytes ----

// The palette index of a colour libvterm reports, with the terminal's
// defaults taken as light gray on black.
int vterm_index(VTermState* state, VTermColor colour, bool foreground)
{
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) && foreground)
        return 7;
    if (VTERM_COLOR_IS_DEFAULT_BG(&colour) && !foreground)
        return 0;
    if (VTERM_COLOR_IS_INDEXED(&colour))
        return colour.indexed.idx;
    for (int i = 0; i < 16; ++i) {
        VTermColor p;
        vterm_state_get_palette_color(state, i, &p);
        if (p.rgb.red == colour.rgb.red && p.rgb.green == colour.rgb.green && p.rgb.blue == colour.rgb.blue)
            return i;
    }
    return -1;
}

// Empty when bytes make a fresh 80x25 terminal show the screen (glyphs,
// colours, blink, cursor), else the first difference.
std::string check_drawing(const std::string& bytes, const Screen& screen)
{
    VTerm* vt = vterm_new(screen_rows, screen_columns);
    vterm_set_utf8(vt, 1);
    VTermScreen* vs = vterm_obtain_screen(vt);
    VTermState* state = vterm_obtain_state(vt);
    vterm_screen_reset(vs, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
    std::string difference;
    for (int row = 1; row <= screen_rows && difference.empty(); ++row) {
        for (int column = 1; column <= screen_columns && difference.empty(); ++column) {
            const Cell& want = screen.at(column, row);
            VTermScreenCell got;
            vterm_screen_get_cell(vs, VTermPos{row - 1, column - 1}, &got);
            char32_t glyph = got.chars[0] ? got.chars[0] : U' ';
            int bg = vterm_index(state, got.bg, false);
            int fg = vterm_index(state, got.fg, true);
            if (got.attrs.bold && fg >= 0 && fg < 8)
                fg += 8;
            bool blank = is_blank(want);
            std::string where = "column " + std::to_string(column) + ", row " + std::to_string(row);
            if (glyph != cp437_glyph(want.code).unicode)
                difference = where + ": glyph U+" + std::to_string(glyph) + " for U+" + std::to_string(cp437_glyph(want.code).unicode);
            else if (bg != ansi_colour(attr_background(want.attr)))
                difference = where + ": background " + std::to_string(bg) + " for " + std::to_string(ansi_colour(attr_background(want.attr)));
            else if (!blank && fg != ansi_colour(attr_foreground(want.attr)))
                difference = where + ": foreground " + std::to_string(fg) + " for " + std::to_string(ansi_colour(attr_foreground(want.attr)));
            else if (!blank && (got.attrs.blink != 0) != attr_blink(want.attr))
                difference = where + ": blink";
        }
    }
    if (difference.empty()) {
        VTermPos cursor;
        vterm_state_get_cursorpos(state, &cursor);
        if (cursor.row != screen.row - 1 || cursor.col != screen.column - 1)
            difference = "cursor at column " + std::to_string(cursor.col + 1) + ", row " + std::to_string(cursor.row + 1);
    }
    vterm_free(vt);
    return difference;
}

// ---- programs in a pseudo-terminal ----

struct Run {
    pid_t pid = -1;
    int master = -1;
    bool closed = false;
    int status = 0;
    Clock::time_point start;
    std::string output;
    Clock::time_point last_byte;

    Run() = default;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() { stop(); }

    // Kill the program if it still runs and reap it.
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            pid = -1;
        }
        if (master >= 0)
            close(master);
        master = -1;
    }
};

std::string temp_root;

// Start argv in a fresh 80x25 pseudo-terminal with no shell in between.
void spawn(Run& run, const std::vector<std::string>& argv, const std::string& cwd)
{
    winsize size{};
    size.ws_col = screen_columns;
    size.ws_row = screen_rows;
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8",
                                    "LC_ALL=C.UTF-8", "HOME=" + cwd};
    std::vector<char*> envp, args;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = argv;
    for (auto& w : words)
        args.push_back(w.data());
    args.push_back(nullptr);
    run.start = Clock::now();
    run.pid = forkpty(&run.master, nullptr, nullptr, &size);
    if (run.pid < 0) {
        std::perror("forkpty");
        std::exit(1);
    }
    if (run.pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    fcntl(run.master, F_SETFL, fcntl(run.master, F_GETFL) | O_NONBLOCK);
}

// Read what the program writes until quiet_ms pass without a byte (the
// silence counted from the first byte when wait_first is set), or max_ms
// pass, or the terminal closes. Returns the bytes read.
std::string read_until_quiet(Run& run, int quiet_ms, int max_ms, bool wait_first = false)
{
    std::string got;
    Clock::time_point begin = Clock::now();
    Clock::time_point last = begin;
    while (!run.closed) {
        Clock::time_point now = Clock::now();
        double since_last = ms_between(last, now);
        double since_begin = ms_between(begin, now);
        bool waiting_first = wait_first && got.empty();
        if ((!waiting_first && since_last >= quiet_ms) || since_begin >= max_ms)
            break;
        double wait = waiting_first ? max_ms - since_begin : std::min(quiet_ms - since_last, max_ms - since_begin);
        pollfd in{run.master, POLLIN, 0};
        if (poll(&in, 1, std::max(1, static_cast<int>(wait + 0.999))) <= 0)
            continue;
        char buffer[65536];
        ssize_t n = read(run.master, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
            last = Clock::now();
            run.last_byte = last;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            run.closed = true;
        }
    }
    run.output += got;
    return got;
}

void send(Run& run, const std::string& bytes)
{
    if (write(run.master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::fprintf(stderr, "short write to the terminal\n");
}

// Send one key; returns milliseconds until the first byte of the answer
// (negative when none came in max_ms or the terminal closed), and leaves the answer in answer.
double key_latency(Run& run, const std::string& key, std::string& answer, int quiet_ms = 30, int max_ms = 1000)
{
    Clock::time_point sent = Clock::now();
    send(run, key);
    pollfd in{run.master, POLLIN, 0};
    int n = poll(&in, 1, max_ms);
    Clock::time_point first = Clock::now();
    if (n <= 0) {
        answer.clear();
        return -1;
    }
    answer = read_until_quiet(run, quiet_ms, max_ms);
    return answer.empty() ? -1 : ms_between(sent, first);
}

// Wait for the program to end on its own, reading its output.
bool wait_exit(Run& run, int max_ms)
{
    Clock::time_point begin = Clock::now();
    while (ms_between(begin, Clock::now()) < max_ms) {
        int status;
        if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
            read_until_quiet(run, 20, 200);
            run.status = status;
            run.pid = -1;
            return true;
        }
        read_until_quiet(run, 10, 10);
    }
    return false;
}

// ---- what the kernel knows of a process ----

struct ThreadStat {
    int tid = 0;
    std::string name;
    double cpu_ms = 0;    // time on a CPU
    long switches = 0;    // voluntary + involuntary context switches: wake-ups
};

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long status_field(const std::string& status, const std::string& name)
{
    size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos)
        return -1;
    return std::strtol(status.c_str() + at + name.size() + 2, nullptr, 10);
}

std::vector<ThreadStat> thread_stats(pid_t pid)
{
    std::vector<ThreadStat> threads;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return threads;
    while (dirent* entry = readdir(d)) {
        if (entry->d_name[0] == '.')
            continue;
        ThreadStat t;
        t.tid = std::atoi(entry->d_name);
        std::string base = dir + "/" + entry->d_name;
        t.name = read_text(base + "/comm");
        if (!t.name.empty() && t.name.back() == '\n')
            t.name.pop_back();
        t.cpu_ms = std::strtod(read_text(base + "/schedstat").c_str(), nullptr) / 1e6;
        std::string status = "\n" + read_text(base + "/status");
        t.switches = status_field(status, "voluntary_ctxt_switches") + status_field(status, "nonvoluntary_ctxt_switches");
        threads.push_back(t);
    }
    closedir(d);
    std::sort(threads.begin(), threads.end(), [](const ThreadStat& a, const ThreadStat& b) { return a.tid < b.tid; });
    return threads;
}

// CPU milliseconds and wake-ups of the threads that pass keep, between two
// snapshots (a thread born in between counts from zero).
std::pair<double, long> usage_between(const std::vector<ThreadStat>& before, const std::vector<ThreadStat>& after,
                                      const std::function<bool(const ThreadStat&)>& keep)
{
    double cpu = 0;
    long switches = 0;
    for (const ThreadStat& t : after) {
        if (!keep(t))
            continue;
        ThreadStat zero;
        const ThreadStat* from = &zero;
        for (const ThreadStat& b : before)
            if (b.tid == t.tid)
                from = &b;
        cpu += t.cpu_ms - from->cpu_ms;
        switches += t.switches - from->switches;
    }
    return {cpu, switches};
}

long peak_memory_kb(pid_t pid)
{
    return status_field("\n" + read_text("/proc/" + std::to_string(pid) + "/status"), "VmHWM");
}

// ---- the peers ----

struct Peer {
    std::string name;
    std::vector<std::string> argv;
    std::string cwd;
};

std::string find_on_path(const std::string& name)
{
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

std::string make_dir(const std::string& name)
{
    std::string path = temp_root + "/" + name;
    mkdir(path.c_str(), 0700);
    return path;
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// ---- the table ----

struct Row {
    std::string figure, passwrd1, peer, result, goal, met;
};

std::string verdict(bool ok)
{
    return ok ? "met" : "MISSED";
}

} // namespace

int main(int argc, char** argv)
{
    std::string results_path;
    std::string passwrd1_path = BENCH_PASSWRD1;
    int rounds = 11;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--results" && i + 1 < argc)
            results_path = argv[++i];
        else if (a == "--passwrd1" && i + 1 < argc)
            passwrd1_path = argv[++i];
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--results FILE.md] [--rounds N] [--passwrd1 PROGRAM]\n", argv[0]);
            return 2;
        }
    }
    passwrd1_path = std::filesystem::absolute(passwrd1_path).string();  // each program runs in a directory of its own
    std::signal(SIGPIPE, SIG_IGN);
    char temp_template[] = "/tmp/passwrd1-bench-XXXXXX";
    if (!mkdtemp(temp_template)) {
        std::perror("mkdtemp");
        return 1;
    }
    temp_root = temp_template;

    std::string dialog = find_on_path("dialog");
    if (dialog.empty()) {
        std::fprintf(stderr, "dialog is not installed (tools/deps bench installs it)\n");
        return 1;
    }

    const Screen screen = title_frame();
    const std::string cheapest = cheapest_frame(screen);
    std::string cheapest_check = check_drawing(cheapest, screen);
    if (!cheapest_check.empty())
        std::fprintf(stderr, "warning: the cheapest frame does not draw the screen: %s\n", cheapest_check.c_str());

    Peer passwrd1{"passwrd1", {passwrd1_path}, make_dir("passwrd1")};
    Peer passwrd1_file{"passwrd1 (plain-text QOB.DAT)", {passwrd1_path}, make_dir("passwrd1-file")};
    write_file(passwrd1_file.cwd + "/QOB.DAT", "MAV\n");
    Peer dialog_peer{"dialog", {dialog, "--insecure", "--passwordbox", "Enter PassWord", "8", "40"}, make_dir("dialog")};
    Peer limit{"limit", {BENCH_LIMIT, cheapest}, make_dir("limit")};
    Peer ncurses{"ncurses", {BENCH_NCURSES_SCREEN}, make_dir("ncurses")};

    std::mt19937 shuffle_random(std::random_device{}());
    const int keys_per_run = 14;

    // Start, first frame and keys: interleaved, shuffled rounds.
    std::map<std::string, std::vector<double>> start_ms, key_ms, key_bytes, first_key_bytes, frame_bytes;
    std::vector<double> ratio_dialog, ratio_limit, latency_difference;
    std::string passwrd1_frame;
    std::fprintf(stderr, "start-up and keys: %d rounds\n", rounds);
    for (int round = 0; round < rounds; ++round) {
        std::vector<const Peer*> order = {&passwrd1, &dialog_peer, &limit};
        std::shuffle(order.begin(), order.end(), shuffle_random);
        std::map<std::string, double> round_start, round_latency;
        for (const Peer* peer : order) {
            Run run;
            spawn(run, peer->argv, peer->cwd);
            std::string frame = read_until_quiet(run, 250, 5000, true);
            if (frame.empty()) {
                std::fprintf(stderr, "%s drew nothing: is %s there?\n", peer->name.c_str(), peer->argv[0].c_str());
                return 1;
            }
            double start = ms_between(run.start, run.last_byte);
            round_start[peer->name] = start;
            start_ms[peer->name].push_back(start);
            frame_bytes[peer->name].push_back(static_cast<double>(frame.size()));
            if (peer == &passwrd1 && round == 0)
                passwrd1_frame = frame;
            std::vector<double> latencies;
            for (int k = 0; k < keys_per_run; ++k) {
                std::string answer;
                double latency = key_latency(run, std::string(1, static_cast<char>('a' + k)), answer);
                if (k == 0) {
                    first_key_bytes[peer->name].push_back(static_cast<double>(answer.size()));
                    continue;
                }
                key_bytes[peer->name].push_back(static_cast<double>(answer.size()));
                if (latency >= 0) {
                    latencies.push_back(latency);
                    key_ms[peer->name].push_back(latency);
                }
            }
            if (!latencies.empty())
                round_latency[peer->name] = spread(latencies).median;
        }
        ratio_dialog.push_back(round_start["passwrd1"] / round_start["dialog"]);
        ratio_limit.push_back(round_start["passwrd1"] / round_start["limit"]);
        if (round_latency.count("passwrd1") && round_latency.count("limit"))
            latency_difference.push_back(round_latency["passwrd1"] - round_latency["limit"]);
        std::fprintf(stderr, "  round %d: passwrd1 %.2f ms, dialog %.2f ms, limit %.2f ms\n", round + 1,
                     round_start["passwrd1"], round_start["dialog"], round_start["limit"]);
    }

    // What ncurses sends for the same screen.
    double ncurses_bytes = 0;
    std::string ncurses_check;
    {
        Run run;
        spawn(run, ncurses.argv, ncurses.cwd);
        std::string frame = read_until_quiet(run, 250, 5000, true);
        ncurses_bytes = static_cast<double>(frame.size());
        ncurses_check = check_drawing(frame, screen);
    }
    std::string passwrd1_check = check_drawing(passwrd1_frame, screen);

    // Waiting for a key: CPU and wake-ups over 2 s, and peak memory.
    std::fprintf(stderr, "waiting for a key: 3 rounds of 2 s\n");
    std::map<std::string, std::vector<double>> idle_cpu, idle_wakeups, peak_kb;
    for (int round = 0; round < 3; ++round) {
        std::vector<const Peer*> order = {&passwrd1_file, &dialog_peer, &limit};
        std::shuffle(order.begin(), order.end(), shuffle_random);
        for (const Peer* peer : order) {
            Run run;
            spawn(run, peer->argv, peer->cwd);
            read_until_quiet(run, 250, 5000, true);
            std::vector<ThreadStat> before = thread_stats(run.pid);
            std::string during = read_until_quiet(run, 2000, 2000);
            std::vector<ThreadStat> after = thread_stats(run.pid);
            auto [cpu, wakeups] = usage_between(before, after, [](const ThreadStat&) { return true; });
            idle_cpu[peer->name].push_back(cpu);
            idle_wakeups[peer->name].push_back(static_cast<double>(wakeups));
            peak_kb[peer->name].push_back(static_cast<double>(peak_memory_kb(run.pid)));
            if (!during.empty())
                std::fprintf(stderr, "  %s wrote %zu bytes while waiting\n", peer->name.c_str(), during.size());
        }
    }

    // Locked: three wrong passwords, no argument, 10 s with the tone.
    std::fprintf(stderr, "locked: 10 s\n");
    double lock_cpu_percent = -1, lock_bytes_per_s = 0;
    long lock_other_wakeups = -1, lock_tone_wakeups = -1;
    int lock_threads = 0;
    std::string lock_thread_names;
    bool lock_reached = false;
    {
        Run run;
        spawn(run, passwrd1.argv, passwrd1.cwd);
        read_until_quiet(run, 250, 5000, true);
        for (int attempt = 0; attempt < 3; ++attempt) {
            send(run, "x\r");
            read_until_quiet(run, 250, 3000, true);
        }
        lock_reached = run.output.find("Access Denied!") != std::string::npos && !run.closed;
        std::vector<ThreadStat> before = thread_stats(run.pid);
        Clock::time_point begin = Clock::now();
        std::string during = read_until_quiet(run, 10000, 10000);
        double elapsed = ms_between(begin, Clock::now());
        std::vector<ThreadStat> after = thread_stats(run.pid);
        lock_bytes_per_s = static_cast<double>(during.size()) * 1000.0 / elapsed;
        pid_t main_tid = run.pid;
        auto [cpu, all_wakeups] = usage_between(before, after, [](const ThreadStat&) { return true; });
        auto main_usage = usage_between(before, after, [&](const ThreadStat& t) { return t.tid == main_tid; });
        lock_cpu_percent = cpu / elapsed * 100.0;
        lock_other_wakeups = main_usage.second;
        lock_tone_wakeups = all_wakeups - main_usage.second;
        lock_threads = static_cast<int>(after.size());
        for (const ThreadStat& t : after)
            lock_thread_names += (lock_thread_names.empty() ? "" : ", ") + t.name + (t.tid == main_tid ? " (main)" : "");
    }

    // From Enter on the last screen to the end of the run.
    std::fprintf(stderr, "Enter to exit: 3 rounds\n");
    std::map<std::string, std::vector<double>> exit_bytes;
    for (int round = 0; round < 3; ++round) {
        std::vector<const Peer*> order = {&passwrd1, &dialog_peer};
        std::shuffle(order.begin(), order.end(), shuffle_random);
        for (const Peer* peer : order) {
            Run run;
            spawn(run, peer->argv, peer->cwd);
            read_until_quiet(run, 250, 5000, true);
            if (peer == &passwrd1) {
                send(run, "MAV\r");  // the shipped default password: the choice row follows
                read_until_quiet(run, 250, 3000, true);
            } else {
                send(run, "MAV");
                read_until_quiet(run, 100, 3000, true);
            }
            size_t mark = run.output.size();
            send(run, "\r");
            if (!wait_exit(run, 3000))
                std::fprintf(stderr, "  %s did not end after Enter\n", peer->name.c_str());
            exit_bytes[peer->name].push_back(static_cast<double>(run.output.size() - mark));
        }
    }

    // One password check at the shipped cost: a hash written by save_it,
    // read back by read_it, checked by validate_password.
    std::fprintf(stderr, "password check: 10 times\n");
    std::vector<double> check_ms;
    std::string check_params = "no hash written";
    long memory_kib = -1, passes = -1, lanes = -1;
    {
        std::string dir = make_dir("check");
        std::string previous(4096, '\0');
        if (!getcwd(previous.data(), previous.size()))
            previous = "/";
        previous.resize(std::strlen(previous.c_str()));
        if (chdir(dir.c_str()) == 0) {
            save_it("Secret1\r");
            StoredPassword stored;
            read_it(stored);
            if (stored.hashed) {
                std::string text = stored.text;
                size_t at = text.find("m=");
                if (at != std::string::npos)
                    std::sscanf(text.c_str() + at, "m=%ld,t=%ld,p=%ld", &memory_kib, &passes, &lanes);
                check_params = text.substr(0, text.find('$', text.find("m=")));
                for (int i = 0; i < 10; ++i) {
                    Clock::time_point begin = Clock::now();
                    int accepted = validate_password(stored, "Secret1\r");
                    check_ms.push_back(ms_between(begin, Clock::now()));
                    if (!accepted)
                        std::fprintf(stderr, "  the check refused the password just saved\n");
                }
            }
            if (chdir(previous.c_str()) != 0)
                std::perror("chdir");
        }
    }

    // ---- the table ----
    auto median_of = [&](std::map<std::string, std::vector<double>>& m, const std::string& name) { return spread(m[name]).median; };
    std::vector<Row> rows;
    double p_frame = median_of(frame_bytes, "passwrd1");
    double frame_ratio = p_frame / static_cast<double>(cheapest.size());
    rows.push_back({"bytes to the first complete frame", fixed(p_frame, 0) + (passwrd1_check.empty() ? "" : " (draws a different screen: " + passwrd1_check + ")"),
                    "cheapest " + std::to_string(cheapest.size()) + "; ncurses " + fixed(ncurses_bytes, 0) +
                        (ncurses_check.empty() ? "" : " (" + ncurses_check + ")") + "; dialog " + fixed(median_of(frame_bytes, "dialog"), 0),
                    fixed(frame_ratio, 2) + "x cheapest; " + fixed(p_frame / ncurses_bytes, 2) + "x ncurses",
                    "<= 1.10x cheapest, <= ncurses", verdict(passwrd1_check.empty() && frame_ratio <= 1.10 && p_frame <= ncurses_bytes)});
    Spread p_keys = spread(key_bytes["passwrd1"]);
    rows.push_back({"bytes per masked key after the first", show(p_keys, 0) + " (first key " + fixed(median_of(first_key_bytes, "passwrd1"), 0) + ")",
                    "dialog " + show(spread(key_bytes["dialog"]), 0) + "; limit " + show(spread(key_bytes["limit"]), 0), "", "1",
                    verdict(p_keys.count > 0 && p_keys.max == 1 && p_keys.min == 1)});
    Spread rd = spread(ratio_dialog), rl = spread(ratio_limit);
    rows.push_back({"start to first frame, ratio to dialog", show(spread(start_ms["passwrd1"]), 2) + " ms",
                    "dialog " + show(spread(start_ms["dialog"]), 2) + " ms", show(rd, 2), "<= 0.6", verdict(rd.median <= 0.6)});
    rows.push_back({"start to first frame, ratio to limit", show(spread(start_ms["passwrd1"]), 2) + " ms",
                    "limit " + show(spread(start_ms["limit"]), 2) + " ms", show(rl, 2), "<= 1.3", verdict(rl.median <= 1.3)});
    Spread ld = spread(latency_difference);
    rows.push_back({"key to star, median", show(spread(key_ms["passwrd1"]), 3) + " ms",
                    "limit " + show(spread(key_ms["limit"]), 3) + " ms; dialog " + show(spread(key_ms["dialog"]), 3) + " ms",
                    "difference " + show(ld, 3) + " ms", "<= limit + 0.05 ms", verdict(key_ms["passwrd1"].size() > 0 && ld.median <= 0.05)});
    double ic = median_of(idle_cpu, "passwrd1 (plain-text QOB.DAT)"), iw = median_of(idle_wakeups, "passwrd1 (plain-text QOB.DAT)");
    rows.push_back({"waiting for a key, 2 s: CPU ms, wake-ups", fixed(ic, 3) + " ms, " + fixed(iw, 0),
                    "dialog " + fixed(median_of(idle_cpu, "dialog"), 3) + " ms, " + fixed(median_of(idle_wakeups, "dialog"), 0) +
                        "; limit " + fixed(median_of(idle_cpu, "limit"), 3) + " ms, " + fixed(median_of(idle_wakeups, "limit"), 0),
                    "", "0 and 0", verdict(ic == 0 && iw == 0)});
    rows.push_back({"locked, 10 s, tone included: CPU, wake-ups", lock_reached ? fixed(lock_cpu_percent, 3) + "% of a core; main thread " + std::to_string(lock_other_wakeups) +
                                                                            " wake-ups, other threads " + std::to_string(lock_tone_wakeups) : "lock not reached",
                    std::to_string(lock_threads) + " threads: " + lock_thread_names + "; " + fixed(lock_bytes_per_s, 1) + " bytes/s to the terminal",
                    "", "< 1%; none but the tone's", verdict(lock_reached && lock_cpu_percent < 1.0 && lock_other_wakeups == 0)});
    double pm = median_of(peak_kb, "passwrd1 (plain-text QOB.DAT)"), dm = median_of(peak_kb, "dialog");
    rows.push_back({"peak memory (VmHWM) before the first check", fixed(pm, 0) + " KiB", "dialog " + fixed(dm, 0) + " KiB; limit " + fixed(median_of(peak_kb, "limit"), 0) + " KiB",
                    fixed(pm / dm, 2) + "x dialog", "<= dialog", verdict(pm <= dm)});
    Spread cs = spread(check_ms);
    rows.push_back({"one password check, median of 10", cs.count ? show(cs, 1) + " ms" : "n/a", check_params + "; OWASP minimum: argon2id m=19456 (19 MiB), t=2, p=1", "",
                    "< 100 ms at >= 64 MiB, t >= 2", verdict(cs.count > 0 && cs.median < 100 && memory_kib >= 65536 && passes >= 2)});
    double pe = median_of(exit_bytes, "passwrd1"), de = median_of(exit_bytes, "dialog");
    rows.push_back({"bytes from Enter on the last screen to exit", show(spread(exit_bytes["passwrd1"]), 0), "dialog " + show(spread(exit_bytes["dialog"]), 0), "",
                    "<= dialog", verdict(pe <= de)});

    // Date and machine.
    char date[64];
    std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M %Z", std::localtime(&now));
    std::string cpu_model = "unknown CPU";
    {
        std::istringstream cpuinfo(read_text("/proc/cpuinfo"));
        std::string line;
        while (std::getline(cpuinfo, line))
            if (line.rfind("model name", 0) == 0) {
                cpu_model = line.substr(line.find(':') + 2);
                break;
            }
    }
    utsname uts{};
    uname(&uts);
    std::string machine = std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs, " + cpu_model + ", Linux " + uts.release;

    std::ostringstream md;
    md << "Measured " << date << " on " << machine << "; " << rounds << " rounds, order shuffled each round.\n"
       << "Each cell gives the median [min, max]; ratios are per round.\n\n"
       << "| figure | passwrd1 | peers | ratio | goal | |\n|---|---|---|---|---|---|\n";
    for (const Row& r : rows)
        md << "| " << r.figure << " | " << r.passwrd1 << " | " << r.peer << " | " << r.result << " | " << r.goal << " | " << r.met << " |\n";
    std::printf("%s", md.str().c_str());
    if (!results_path.empty()) {
        std::ofstream out(results_path);
        out << "# passwrd1 benchmark results\n\n" << md.str();
    }
    std::error_code ignored;
    std::filesystem::remove_all(temp_root, ignored);
    return 0;
}
