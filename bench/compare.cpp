// passwrd1 beside the password prompts of dialog, whiptail and
// pinentry-curses and a floor program, each in an 80x25 pseudo-terminal of
// its own: bytes, times, memory, CPU and wake-ups, in interleaved rounds
// whose order is shuffled each round; and its password check beside stock
// libsodium verifying the same hash. Every figure is given for each build
// of passwrd1 measured (the standalone one, the packaged one when its
// build directory is named, and the Debian package's own binary when it is
// named; that one has no check program of its own, so no check figures).
// Prints one table and writes it as markdown.
#include "bench/title_frame.h"
#include "console/glyphs.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_process.h"
#include "tests/support/vterm_screen.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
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

// Ratios of samples taken in the same rounds.
std::vector<double> per_round(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    return ratios;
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

// ---- the cheapest drawing of the screen model ----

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
                out += utf8_encode(cp437_glyph(cell.code).unicode);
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

// "" when bytes make a fresh terminal show the screen, else the first
// difference, as the tests check a drawing.
std::string check_drawing(const std::string& bytes, const Screen& screen)
{
    EmulatedTerminal terminal(screen_columns, screen_rows);
    terminal.push(bytes);
    return compare_screen(screen, terminal, ShowRules{});
}

// ---- what the kernel knows of a process ----

struct ThreadStat {
    int tid = 0;
    std::string name;
    double cpu_ms = 0;  // time on a CPU
    long switches = 0;  // voluntary + involuntary context switches: wake-ups
};

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A "Name: value" field of a /proc status-like file, -1 when missing.
long proc_field(const std::string& path, const std::string& name)
{
    std::string text = "\n" + read_text(path);
    size_t at = text.find("\n" + name + ":");
    if (at == std::string::npos)
        return -1;
    return std::strtol(text.c_str() + at + name.size() + 2, nullptr, 10);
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
        t.switches = proc_field(base + "/status", "voluntary_ctxt_switches")
                     + proc_field(base + "/status", "nonvoluntary_ctxt_switches");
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

// ---- the programs ----

struct Peer {
    std::string name;
    PtyProcess::Options options;
    std::string told;  // written to its standard input once started (Assuan)

    // Samples, one per round where a figure is taken each round.
    std::vector<double> start_ms, frame_bytes, first_key_bytes, key_bytes, key_ms, round_key_ms;
    std::vector<double> pss_kib, peak_kib, idle_cpu_ms, idle_wakeups, exit_bytes;
    std::string first_frame;
};

// A build of passwrd1 and what is measured of it alone.
struct Build {
    std::string name;  // "standalone", "packaged", "deb"
    Peer program;      // in an empty directory: the default password
    Peer with_file;    // with a plain-text QOB.DAT
    std::string check_once;  // "" for none
    std::vector<double> check_ms;
    bool check_accepted = true;
    double lock_cpu_percent = -1, lock_bytes_per_s = 0;
    long lock_main_wakeups = -1, lock_other_wakeups = -1;
    std::string lock_threads;
};

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

std::string find_on_path(const std::string& name)
{
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    fail(name + " is not installed (tools/deps bench installs it)");
}

Peer make_peer(const std::string& name, std::vector<std::string> argv, const ScratchDir& dir)
{
    Peer peer;
    peer.name = name;
    peer.options.argv = std::move(argv);
    peer.options.cwd = dir.path.string();
    peer.options.env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "HOME=" + dir.path.string()};
    return peer;
}

// Start peer and wait for its first frame: the bytes up to 250 ms of quiet.
std::string start(PtyProcess& run, const Peer& peer)
{
    run.tell(peer.told);
    if (!run.wait_readable(5000))
        fail(peer.name + " drew nothing");
    return run.read_until_quiet(250, 5000);
}

// ---- one function a measurement ----

// From the start to the last byte of the first frame; memory at the prompt;
// then keys, each timed from its sending to the first byte of the answer.
void measure_start_and_keys(Peer& peer)
{
    const int keys = 14;
    PtyProcess run(peer.options);
    std::string frame = start(run, peer);
    peer.start_ms.push_back(ms_between(run.started(), run.last_output()));
    peer.frame_bytes.push_back(static_cast<double>(frame.size()));
    if (peer.first_frame.empty())
        peer.first_frame = frame;
    std::string proc = "/proc/" + std::to_string(run.pid());
    peer.pss_kib.push_back(static_cast<double>(proc_field(proc + "/smaps_rollup", "Pss")));
    peer.peak_kib.push_back(static_cast<double>(proc_field(proc + "/status", "VmHWM")));
    std::vector<double> latencies;
    for (int k = 0; k < keys; ++k) {
        Clock::time_point sent = Clock::now();
        run.send(std::string(1, static_cast<char>('a' + k)));
        bool answered = run.wait_readable(1000);
        double latency = ms_between(sent, Clock::now());
        std::string answer = run.read_until_quiet(30, 1000);
        (k == 0 ? peer.first_key_bytes : peer.key_bytes).push_back(static_cast<double>(answer.size()));
        if (k > 0 && answered) {
            latencies.push_back(latency);
            peer.key_ms.push_back(latency);
        }
    }
    peer.round_key_ms.push_back(spread(latencies).median);
}

// Waiting for a key for 2 s: CPU and wake-ups of every thread.
void measure_idle(Peer& peer)
{
    PtyProcess run(peer.options);
    start(run, peer);
    std::vector<ThreadStat> before = thread_stats(run.pid());
    std::string during = run.read_until_quiet(2000, 2000);
    auto [cpu, wakeups] = usage_between(before, thread_stats(run.pid()), [](const ThreadStat&) { return true; });
    peer.idle_cpu_ms.push_back(cpu);
    peer.idle_wakeups.push_back(static_cast<double>(wakeups));
    if (!during.empty())
        std::fprintf(stderr, "  %s wrote %zu bytes while waiting\n", peer.name.c_str(), during.size());
}

// Three wrong entries, then 10 s locked with the tone.
void measure_lock(Build& build)
{
    PtyProcess run(build.program.options);
    start(run, build.program);
    for (int attempt = 0; attempt < 3; ++attempt) {
        run.send("x\r");
        run.wait_readable(3000);
        run.read_until_quiet(250, 3000);
    }
    if (run.output().find("Access Denied!") == std::string::npos || !run.running())
        return;
    pid_t main_tid = run.pid();
    std::vector<ThreadStat> before = thread_stats(main_tid);
    Clock::time_point begin = Clock::now();
    std::string during = run.read_until_quiet(10000, 10000);
    double elapsed = ms_between(begin, Clock::now());
    std::vector<ThreadStat> after = thread_stats(main_tid);
    auto all = usage_between(before, after, [](const ThreadStat&) { return true; });
    auto main_thread = usage_between(before, after, [&](const ThreadStat& t) { return t.tid == main_tid; });
    build.lock_cpu_percent = all.first / elapsed * 100.0;
    build.lock_bytes_per_s = static_cast<double>(during.size()) * 1000.0 / elapsed;
    build.lock_main_wakeups = main_thread.second;
    build.lock_other_wakeups = all.second - main_thread.second;
    build.lock_threads = std::to_string(after.size()) + " threads:";
    for (const ThreadStat& t : after)
        build.lock_threads += " " + t.name + (t.tid == main_tid ? " (main)" : "");
}

// The bytes from Enter on the last screen to the end of the run, after the
// shipped default password (passwrd1: Enter then leaves the choice row).
void measure_exit(Peer& peer, bool passwrd1)
{
    PtyProcess run(peer.options);
    start(run, peer);
    run.send(passwrd1 ? "MAV\r" : "MAV");
    run.wait_readable(3000);
    run.read_until_quiet(passwrd1 ? 250 : 100, 3000);
    size_t mark = run.output().size();
    run.send("\r");
    if (!run.wait_exit(3000))
        std::fprintf(stderr, "  %s did not end after Enter\n", peer.name.c_str());
    run.read_until_quiet(20, 200);
    peer.exit_bytes.push_back(static_cast<double>(run.output().size() - mark));
}

// One check in a fresh process: the milliseconds it reports, -1 on failure;
// accepted tells its answer.
double measure_check(const std::string& program, const std::string& hash, const std::string& entry, bool& accepted)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(program.c_str(), program.c_str(), hash.c_str(), entry.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    accepted = text.find("accepted") != std::string::npos;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::strtod(text.c_str(), nullptr) : -1;
}

// ---- the table ----

struct Row {
    std::string figure, build, passwrd1, peers, ratio, goal;
    bool met = false;
    bool goal_set = true;  // false: a figure shown beside the goals, with none of its own
};

// A goal as a bound, written once: the text shown and the check made.
struct Bound {
    std::string text;
    bool met;
};

Bound at_most(double value, double limit, int digits, const std::string& unit)
{
    return {"<= " + fixed(limit, digits) + unit, value <= limit};
}

} // namespace

int main(int argc, char** argv)
{
    std::string results_path, packaged_dir, deb_program;
    std::string passwrd1_path = BENCH_PASSWRD1, check_path = BENCH_CHECK_ONCE;
    int rounds = 21;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--results" && i + 1 < argc)
            results_path = argv[++i];
        else if (a == "--passwrd1" && i + 1 < argc)
            passwrd1_path = argv[++i];
        else if (a == "--packaged" && i + 1 < argc)
            packaged_dir = argv[++i];
        else if (a == "--deb" && i + 1 < argc)
            deb_program = argv[++i];
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--results FILE.md] [--rounds N] [--passwrd1 PROGRAM] [--packaged BUILD_DIR] [--deb PROGRAM]\n", argv[0]);
            return 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::mt19937 shuffle_random(std::random_device{}());

    const Screen screen = title_frame();
    const std::string cheapest = cheapest_frame(screen);
    if (std::string check = check_drawing(cheapest, screen); !check.empty())
        std::fprintf(stderr, "warning: the cheapest frame does not draw the screen: %s\n", check.c_str());

    // Each program runs in a directory of its own.
    ScratchDir empty_dir, file_dir, dialog_dir, whiptail_dir, pinentry_dir, limit_dir, limit_terminfo_dir, ncurses_dir;
    file_dir.write_password_file("MAV\n");
    std::vector<Build> builds;
    auto add_build = [&](const std::string& name, const std::string& program, const std::string& check) {
        std::string path = std::filesystem::absolute(program).string();
        Build build;
        build.name = name;
        build.program = make_peer("passwrd1 " + name, {path}, empty_dir);
        build.with_file = make_peer("passwrd1 " + name + " (plain-text QOB.DAT)", {path}, file_dir);
        build.check_once = check.empty() ? "" : std::filesystem::absolute(check).string();
        builds.push_back(build);
    };
    add_build("standalone", passwrd1_path, check_path);
    if (!packaged_dir.empty())
        add_build("packaged", packaged_dir + "/passwrd1", packaged_dir + "/bench/bench_check_once");
    if (!deb_program.empty())
        add_build("deb", deb_program, "");

    Peer dialog = make_peer("dialog", {find_on_path("dialog"), "--insecure", "--passwordbox", "Enter PassWord", "8", "40"}, dialog_dir);
    Peer whiptail = make_peer("whiptail", {find_on_path("whiptail"), "--passwordbox", "Enter PassWord", "8", "40"}, whiptail_dir);
    // pinentry-curses: driven over its Assuan protocol
    // on standard input and output, drawing on the terminal it is named.
    Peer pinentry = make_peer("pinentry-curses", {find_on_path("pinentry-curses"), "--ttyname", "{tty}", "--ttytype",
                                                  "xterm-256color", "--lc-ctype", "C.UTF-8"}, pinentry_dir);
    pinentry.options.terminal_by_name = true;
    pinentry.told = "SETDESC Enter PassWord\nGETPIN\n";
    Peer limit = make_peer("limit", {BENCH_LIMIT, cheapest}, limit_dir);
    Peer limit_terminfo = make_peer("limit with terminfo", {BENCH_LIMIT_TERMINFO, cheapest}, limit_terminfo_dir);

    // Start, first frame, memory at the prompt and keys.
    std::fprintf(stderr, "start-up and keys: %d rounds\n", rounds);
    for (int round = 0; round < rounds; ++round) {
        std::vector<Peer*> order = {&dialog, &whiptail, &pinentry, &limit, &limit_terminfo};
        for (Build& build : builds)
            order.push_back(&build.program);
        std::shuffle(order.begin(), order.end(), shuffle_random);
        for (Peer* peer : order)
            measure_start_and_keys(*peer);
        std::fprintf(stderr, "  round %d:", round + 1);
        for (const Peer* peer : order)
            std::fprintf(stderr, " %s %.2f ms;", peer->name.c_str(), peer->start_ms.back());
        std::fprintf(stderr, "\n");
    }

    // What ncurses sends for the same screen.
    std::string ncurses_frame;
    {
        Peer ncurses = make_peer("ncurses", {BENCH_NCURSES_SCREEN}, ncurses_dir);
        PtyProcess run(ncurses.options);
        ncurses_frame = start(run, ncurses);
    }
    std::string ncurses_check = check_drawing(ncurses_frame, screen);

    std::fprintf(stderr, "waiting for a key: 3 rounds of 2 s\n");
    for (int round = 0; round < 3; ++round) {
        std::vector<Peer*> order = {&dialog, &limit};
        for (Build& build : builds)
            order.push_back(&build.with_file);
        std::shuffle(order.begin(), order.end(), shuffle_random);
        for (Peer* peer : order)
            measure_idle(*peer);
    }

    std::fprintf(stderr, "locked: 10 s a build\n");
    for (Build& build : builds)
        measure_lock(build);

    std::fprintf(stderr, "Enter to exit: 3 rounds\n");
    for (int round = 0; round < 3; ++round) {
        std::vector<Peer*> order = {&dialog};
        for (Build& build : builds)
            order.push_back(&build.program);
        std::shuffle(order.begin(), order.end(), shuffle_random);
        for (Peer* peer : order)
            measure_exit(*peer, peer != &dialog);
    }

    // The check: the hash a save writes, verified by each build of passwrd1
    // and by stock libsodium, each in a fresh process, in shuffled rounds.
    std::fprintf(stderr, "password check: %d rounds\n", rounds);
    const std::string hash = hashed_line("Secret1");
    std::string cost = hash.substr(0, hash.find('$', hash.find("m=")));
    long memory_kib = 0, passes = 0;
    std::sscanf(cost.c_str() + cost.find("m="), "m=%ld,t=%ld", &memory_kib, &passes);
    std::vector<double> stock_ms;
    bool stock_accepted = true;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::function<void()>> order;
        order.push_back([&] {
            bool accepted;
            stock_ms.push_back(measure_check(BENCH_CHECK_STOCK, hash, "Secret1", accepted));
            stock_accepted = stock_accepted && accepted;
        });
        for (Build& build : builds)
            if (!build.check_once.empty())
                order.push_back([&build, &hash] {
                    bool accepted;
                    build.check_ms.push_back(measure_check(build.check_once, hash, "Secret1", accepted));
                    build.check_accepted = build.check_accepted && accepted;
                });
        std::shuffle(order.begin(), order.end(), shuffle_random);
        for (auto& measure : order)
            measure();
    }

    // ---- the table: each goal written once, as the bound its check uses ----
    auto median = [](const std::vector<double>& v) { return spread(v).median; };
    std::vector<Row> rows;
    auto add = [&](const std::string& figure, const Build& build, const std::string& measured, const std::string& peers,
                   const std::string& ratio, const Bound& goal) {
        rows.push_back({figure, build.name, measured, peers, ratio, goal.text, goal.met});
    };
    for (const Build& build : builds) {
        const Peer& p = build.program;
        std::string frame_check = check_drawing(p.first_frame, screen);
        double frame = median(p.frame_bytes);
        Bound to_cheapest = at_most(frame / static_cast<double>(cheapest.size()), 1.10, 2, "x cheapest");
        Bound to_ncurses = at_most(frame, static_cast<double>(ncurses_frame.size()), 0, " (ncurses)");
        add("bytes to the first complete frame", build, fixed(frame, 0) + (frame_check.empty() ? "" : " (draws another screen: " + frame_check + ")"),
            "cheapest " + std::to_string(cheapest.size()) + "; ncurses " + std::to_string(ncurses_frame.size()) +
                (ncurses_check.empty() ? "" : " (" + ncurses_check + ")") + "; dialog " + fixed(median(dialog.frame_bytes), 0) +
                "; whiptail " + fixed(median(whiptail.frame_bytes), 0) + "; pinentry-curses " + fixed(median(pinentry.frame_bytes), 0),
            fixed(frame / static_cast<double>(cheapest.size()), 2) + "x cheapest",
            {to_cheapest.text + ", " + to_ncurses.text, frame_check.empty() && to_cheapest.met && to_ncurses.met});

        Spread keys = spread(p.key_bytes);
        add("bytes per masked key after the first", build, show(keys, 0) + " (first key " + fixed(median(p.first_key_bytes), 0) + ")",
            "dialog " + show(spread(dialog.key_bytes), 0) + "; whiptail " + show(spread(whiptail.key_bytes), 0) +
                "; pinentry-curses " + show(spread(pinentry.key_bytes), 0) + "; limit " + show(spread(limit.key_bytes), 0),
            "", {"1 byte, every key", keys.count > 0 && keys.min == 1 && keys.max == 1});

        std::string starts = show(spread(p.start_ms), 2) + " ms";
        struct StartGoal {
            const Peer* peer;
            double limit;
        };
        // Ahead of every peer; the floor program's own figure has no goal.
        for (StartGoal goal : {StartGoal{&limit, 0}, StartGoal{&dialog, 1.0}, StartGoal{&pinentry, 0.85}}) {
            Spread ratio = spread(per_round(p.start_ms, goal.peer->start_ms));
            add("start to first frame, ratio to " + goal.peer->name, build, starts,
                goal.peer->name + " " + show(spread(goal.peer->start_ms), 2) + " ms" +
                    (goal.peer == &dialog ? "; whiptail " + show(spread(whiptail.start_ms), 2) + " ms" : ""),
                show(ratio, 2), goal.limit > 0 ? at_most(ratio.median, goal.limit, 2, "x") : Bound{"none", true});
            rows.back().goal_set = goal.limit > 0;
        }
        {
            // Against the least any program that reads terminfo pays.
            Spread ratio = spread(per_round(p.start_ms, limit_terminfo.start_ms));
            Spread floor = spread(per_round(limit_terminfo.start_ms, limit.start_ms));
            add("start to first frame, ratio to the floor program with terminfo", build, starts,
                "limit with terminfo " + show(spread(limit_terminfo.start_ms), 2) + " ms, " + show(floor, 2) +
                    "x limit",
                show(ratio, 2), at_most(ratio.median, 1.3, 2, "x"));
        }

        Spread difference = spread([&] {
            std::vector<double> d;
            for (size_t i = 0; i < p.round_key_ms.size() && i < limit.round_key_ms.size(); ++i)
                d.push_back(p.round_key_ms[i] - limit.round_key_ms[i]);
            return d;
        }());
        add("key to star", build, show(spread(p.key_ms), 3) + " ms",
            "limit " + show(spread(limit.key_ms), 3) + " ms; dialog " + show(spread(dialog.key_ms), 3) + " ms; pinentry-curses " +
                show(spread(pinentry.key_ms), 3) + " ms",
            "difference " + show(difference, 3) + " ms", at_most(difference.median, 0.05, 2, " ms over limit"));

        double pss = median(p.pss_kib);
        add("memory at the first prompt (Pss)", build, show(spread(p.pss_kib), 0) + " KiB",
            "dialog " + fixed(median(dialog.pss_kib), 0) + " KiB; pinentry-curses " + fixed(median(pinentry.pss_kib), 0) +
                " KiB; whiptail " + fixed(median(whiptail.pss_kib), 0) + " KiB; limit " + fixed(median(limit.pss_kib), 0) + " KiB",
            "", at_most(pss, 1024, 0, " KiB"));
        double peak = median(p.peak_kib), dialog_peak = median(dialog.peak_kib);
        add("peak memory (VmHWM) before the first check", build, fixed(peak, 0) + " KiB",
            "dialog " + fixed(dialog_peak, 0) + " KiB; pinentry-curses " + fixed(median(pinentry.peak_kib), 0) + " KiB; limit " +
                fixed(median(limit.peak_kib), 0) + " KiB",
            fixed(peak / dialog_peak, 2) + "x dialog", at_most(peak / dialog_peak, 1, 2, "x dialog"));

        const Peer& f = build.with_file;
        double idle_cpu = median(f.idle_cpu_ms), idle_wakeups = median(f.idle_wakeups);
        add("waiting for a key, 2 s: CPU ms, wake-ups", build, fixed(idle_cpu, 3) + " ms, " + fixed(idle_wakeups, 0),
            "dialog " + fixed(median(dialog.idle_cpu_ms), 3) + " ms, " + fixed(median(dialog.idle_wakeups), 0) + "; limit " +
                fixed(median(limit.idle_cpu_ms), 3) + " ms, " + fixed(median(limit.idle_wakeups), 0),
            "", {"0 ms and 0 wake-ups", idle_cpu == 0 && idle_wakeups == 0});

        bool locked = build.lock_cpu_percent >= 0;
        Bound lock_cpu = at_most(build.lock_cpu_percent, 1, 0, "% of a core");
        Bound lock_main = at_most(static_cast<double>(build.lock_main_wakeups), 0, 0, " wake-ups of the main thread");
        add("locked, 10 s, tone included: CPU, wake-ups", build,
            locked ? fixed(build.lock_cpu_percent, 3) + "% of a core; main thread " + std::to_string(build.lock_main_wakeups) +
                         " wake-ups, other threads " + std::to_string(build.lock_other_wakeups)
                   : "lock not reached",
            build.lock_threads + "; " + fixed(build.lock_bytes_per_s, 1) + " bytes/s to the terminal", "",
            {lock_cpu.text + ", " + lock_main.text, locked && lock_cpu.met && lock_main.met});

        if (!build.check_once.empty()) {
            Spread check = spread(build.check_ms);
            Spread check_ratio = spread(per_round(build.check_ms, stock_ms));
            bool answers = build.check_accepted && stock_accepted && check.min >= 0;
            Bound ratio_goal = at_most(check_ratio.median, 1.05, 2, "x stock libsodium");
            add("one password check, ratio to stock libsodium", build, show(check, 1) + " ms" + (answers ? "" : " (a check failed)"),
                "stock libsodium " + show(spread(stock_ms), 1) + " ms; " + cost, show(check_ratio, 2),
                {ratio_goal.text, answers && ratio_goal.met});
            Bound check_time = at_most(check.median, 100, 0, " ms");
            add("one password check", build, show(check, 1) + " ms",
                cost + "; OWASP minimum: argon2id m=19456 (19 MiB), t=2, p=1", "",
                {check_time.text + " at >= 64 MiB, t >= 2", answers && check_time.met && memory_kib >= 65536 && passes >= 2});
        }

        double exit_bytes = median(p.exit_bytes), dialog_exit = median(dialog.exit_bytes);
        add("bytes from Enter on the last screen to exit", build, show(spread(p.exit_bytes), 0),
            "dialog " + show(spread(dialog.exit_bytes), 0), "", at_most(exit_bytes, dialog_exit, 0, " (dialog)"));
    }

    // Date and machine.
    char date[64];
    std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::string cpu_model = "unknown CPU";
    {
        std::istringstream cpuinfo(read_text("/proc/cpuinfo"));
        for (std::string line; std::getline(cpuinfo, line);)
            if (line.rfind("model name", 0) == 0) {
                cpu_model = line.substr(line.find(':') + 2);
                break;
            }
    }
    utsname uts{};
    uname(&uts);
    std::string machine = std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs, " + cpu_model + ", Linux " + uts.release;
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);

    std::ostringstream md;
    md << "Measured " << date << " on " << machine << " (load average " << fixed(load[0], 2) << "); " << rounds
       << " rounds, order shuffled each round.\n"
       << "Each cell gives the median [min, max]; ratios are per round.\n\n"
       << "| figure | build | passwrd1 | peers | ratio | goal | |\n|---|---|---|---|---|---|---|\n";
    for (const Row& r : rows)
        md << "| " << r.figure << " | " << r.build << " | " << r.passwrd1 << " | " << r.peers << " | " << r.ratio << " | "
           << r.goal << " | " << (!r.goal_set ? "-" : r.met ? "met" : "MISSED") << " |\n";
    std::printf("%s", md.str().c_str());
    if (!results_path.empty()) {
        std::ofstream out(results_path);
        out << "# passwrd1 benchmark results\n\n" << md.str();
    }
    return 0;
}
