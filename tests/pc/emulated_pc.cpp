// Booting the emulated PC and talking to it: the emulator started with its
// monitor and serial port, the VGA text memory read back, keys typed.
#include "tests/pc/emulated_pc.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int milliseconds_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connect to a Unix socket QEMU listens on, once it is there.
int connect_when_listening(const std::filesystem::path& path, pid_t qemu)
{
    auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        close(fd);
        int status = 0;
        if (waitpid(qemu, &status, WNOHANG) == qemu)
            throw std::runtime_error("QEMU ended before it listened on " + path.string());
        if (Clock::now() > deadline)
            throw std::runtime_error("QEMU never listened on " + path.string());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A JSON string literal (RFC 8259, section 7).
std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The string value after "key": in a one-line JSON answer, unescaped.
std::string json_string_value(const std::string& line, const std::string& key)
{
    std::size_t at = line.find("\"" + key + "\": \"");
    if (at == std::string::npos)
        return {};
    std::string out;
    for (std::size_t i = at + key.size() + 5; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\' || i + 1 >= line.size()) {
            out += line[i];
            continue;
        }
        char next = line[++i];
        switch (next) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': out += static_cast<char>(std::strtol(line.substr(i + 1, 4).c_str(), nullptr, 16)); i += 4; break;
        default: out += next;
        }
    }
    return out;
}

} // namespace

std::string VgaText::row_text(int row) const
{
    return std::string(reinterpret_cast<const char*>(code[row - 1]), screen_columns);
}

bool VgaText::shows(const std::string& text) const
{
    for (int row = 1; row <= screen_rows; ++row)
        if (row_text(row).find(text) != std::string::npos)
            return true;
    return false;
}

// The Linux console with TERM=linux holds a cell of the model as its code
// page 437 byte and the PC's attribute (a bright foreground comes as bold,
// which the console shows as bit 3). A blank shows only its background, so
// only that is compared there.
std::string VgaText::difference_from(const Screen& model) const
{
    for (int row = 1; row <= screen_rows; ++row) {
        for (int column = 1; column <= screen_columns; ++column) {
            const Cell& want = model.at(column, row);
            std::uint8_t shown_code = code_at(column, row);
            std::uint8_t shown_attr = attr_at(column, row);
            bool same = shown_code == want.code
                && (want.code == ' ' ? (shown_attr & 0x70) == (want.attr & 0x70) : shown_attr == want.attr);
            if (!same) {
                char message[160];
                std::snprintf(message, sizeof message,
                              "column %d, row %d: code %d attribute 0x%02x, expected code %d attribute 0x%02x"
                              " (row shown: \"%s\")",
                              column, row, shown_code, shown_attr, want.code, want.attr, row_text(row).c_str());
                return message;
            }
        }
    }
    if (!cursor_shown)
        return "the cursor is hidden";
    if (cursor_column != model.column || cursor_row != model.row)
        return "cursor at column " + std::to_string(cursor_column) + ", row " + std::to_string(cursor_row)
            + ", expected column " + std::to_string(model.column) + ", row " + std::to_string(model.row);
    return {};
}

std::filesystem::path pc_image_dir()
{
    return PASSWRD1_PC_IMAGE;
}

EmulatedPc::EmulatedPc(const Options& options)
{
    // QEMU's sockets live here: a Unix socket's path holds 107 bytes at most.
    std::string dir_template = (std::filesystem::temp_directory_path() / "passwrd1-pc.XXXXXX").string();
    if (mkdtemp(dir_template.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed in " + std::filesystem::temp_directory_path().string());
    dir_ = dir_template;
    wav_ = dir_ / "speaker.wav";

    std::filesystem::path image = options.image_dir.empty() ? pc_image_dir() : options.image_dir;
    std::string append = "console=tty1 quiet no-scroll";
    for (const std::string& word : options.boot_words)
        append += " " + word;
    // The systemd image unpacks to about 90 MB in the kernel's own file
    // system, which may take half the memory: with 256 MB its unpacking ran
    // out of room and left files out.
    std::vector<std::string> argv = {
        "qemu-system-x86_64", "-accel", "tcg", "-smp", "1", "-m", "512",
        "-kernel", (image / "vmlinuz").string(),
        "-initrd", (image / "initrd.cpio.gz").string(),
        "-append", append,
        "-display", "none", "-vga", "std", "-nic", "none", "-no-reboot",
        "-qmp", "unix:" + (dir_ / "qmp").string() + ",server=on,wait=off",
        "-chardev", "socket,id=serial0,path=" + (dir_ / "serial").string() + ",server=on,wait=off",
        "-serial", "chardev:serial0",
        "-audiodev", "wav,id=speaker,path=" + wav_.string(),
        "-machine", "pcspk-audiodev=speaker",
    };
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int log = open((dir_ / "qemu.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        std::vector<char*> args;
        for (std::string& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    qmp_ = connect_when_listening(dir_ / "qmp", pid_);
    serial_ = connect_when_listening(dir_ / "serial", pid_);
    fcntl(serial_, F_SETFL, fcntl(serial_, F_GETFL) | O_NONBLOCK);
    read_qmp_line();  // the greeting
    qmp_execute(R"({"execute": "qmp_capabilities"})");
}

EmulatedPc::~EmulatedPc()
{
    try {
        quit();
    } catch (const std::exception&) {
    }
    if (qmp_ >= 0)
        close(qmp_);
    if (serial_ >= 0)
        close(serial_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string EmulatedPc::read_qmp_line()
{
    auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::size_t end = qmp_buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = qmp_buffer_.substr(0, end);
            qmp_buffer_.erase(0, end + 1);
            return line;
        }
        pollfd in{qmp_, POLLIN, 0};
        if (poll(&in, 1, milliseconds_left(deadline)) <= 0)
            throw std::runtime_error("QEMU's monitor did not answer");
        char buffer[4096];
        ssize_t got = read(qmp_, buffer, sizeof buffer);
        if (got <= 0)
            throw std::runtime_error("QEMU's monitor went away");
        qmp_buffer_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string EmulatedPc::qmp_execute(const std::string& json)
{
    std::string request = json + "\n";
    if (write(qmp_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        throw std::runtime_error("can't write to QEMU's monitor");
    for (;;) {
        std::string line = read_qmp_line();
        if (line.find("\"event\"") != std::string::npos)
            continue;
        if (line.find("\"error\"") != std::string::npos)
            throw std::runtime_error("QEMU's monitor refused " + json + ": " + line);
        return line;
    }
}

std::string EmulatedPc::monitor(const std::string& command_line)
{
    std::string line = qmp_execute(R"({"execute": "human-monitor-command", "arguments": {"command-line": )"
                                   + json_string(command_line) + "}}");
    return json_string_value(line, "return");
}

void EmulatedPc::send_keys(const std::vector<std::string>& keys)
{
    for (const std::string& key : keys) {
        monitor("sendkey " + key);
        // A key's release is sent after its hold time (100 ms); one sent
        // earlier would overtake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
}

int EmulatedPc::read_port(int port)
{
    std::string answer = monitor("i /b " + std::to_string(port));
    std::size_t at = answer.rfind("= 0x");
    if (at == std::string::npos)
        throw std::runtime_error("unexpected answer to a port read: " + answer);
    return static_cast<int>(std::strtol(answer.c_str() + at + 4, nullptr, 16));
}

void EmulatedPc::write_port(int port, int value)
{
    monitor("o /b " + std::to_string(port) + " " + std::to_string(value));
}

VgaText EmulatedPc::read_screen()
{
    constexpr int crtc_index = 0x3d4, crtc_data = 0x3d5;
    VgaText text{};
    monitor("stop");
    // The CRTC's registers are read through its index register, which the
    // stopped guest may be in the middle of using: put it back afterwards.
    int saved_index = read_port(crtc_index);
    auto crtc = [&](int index) {
        write_port(crtc_index, index);
        return read_port(crtc_data);
    };
    int cursor_start = crtc(0x0a);
    int start = crtc(0x0c) << 8 | crtc(0x0d);
    int cursor = crtc(0x0e) << 8 | crtc(0x0f);
    write_port(crtc_index, saved_index);
    std::filesystem::path dump = dir_ / "vga";
    char command[256];
    std::snprintf(command, sizeof command, "pmemsave 0x%x %d \"%s\"", 0xb8000 + 2 * start,
                  2 * screen_columns * screen_rows, dump.c_str());
    monitor(command);
    monitor("cont");

    std::FILE* file = std::fopen(dump.c_str(), "rb");
    if (file == nullptr)
        throw std::runtime_error("no VGA memory dump");
    std::uint8_t cells[2 * screen_columns * screen_rows];
    std::size_t got = std::fread(cells, 1, sizeof cells, file);
    std::fclose(file);
    if (got != sizeof cells)
        throw std::runtime_error("short VGA memory dump");
    for (int row = 0; row < screen_rows; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            text.code[row][column] = cells[2 * (row * screen_columns + column)];
            text.attr[row][column] = cells[2 * (row * screen_columns + column) + 1];
        }
    }
    int offset = cursor - start;
    if (offset >= 0 && offset < screen_columns * screen_rows) {
        text.cursor_column = offset % screen_columns + 1;
        text.cursor_row = offset / screen_columns + 1;
    }
    text.cursor_shown = (cursor_start & 0x20) == 0;
    return text;
}

std::string EmulatedPc::await_screen(const Screen& model, int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::string difference = read_screen().difference_from(model);
        if (difference.empty() || Clock::now() > deadline)
            return difference;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool EmulatedPc::await_text(const std::string& text, int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (read_screen().shows(text))
            return true;
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void EmulatedPc::tell(const std::string& line)
{
    std::string data = line + "\n";
    if (write(serial_, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
        throw std::runtime_error("can't write to the serial port");
}

void EmulatedPc::pump_serial(int timeout_ms)
{
    pollfd in{serial_, POLLIN, 0};
    if (poll(&in, 1, timeout_ms) <= 0)
        return;
    char buffer[4096];
    ssize_t got = read(serial_, buffer, sizeof buffer);
    if (got > 0)
        serial_buffer_.append(buffer, static_cast<std::size_t>(got));
}

std::string EmulatedPc::await_report(const std::string& prefix, int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::size_t end;
        while ((end = serial_buffer_.find('\n', serial_taken_)) != std::string::npos) {
            std::string line = serial_buffer_.substr(serial_taken_, end - serial_taken_);
            serial_taken_ = end + 1;
            if (line.compare(0, prefix.size(), prefix) == 0)
                return line;
        }
        int left = milliseconds_left(deadline);
        if (left == 0)
            return {};
        pump_serial(left);
    }
}

bool EmulatedPc::speaker_on()
{
    return (read_port(0x61) & 0x03) == 0x03;
}

std::uintmax_t EmulatedPc::recorded_bytes() const
{
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(wav_, error);
    return error ? 0 : size;
}

void EmulatedPc::quit()
{
    if (pid_ <= 0)
        return;
    try {
        qmp_execute(R"({"execute": "quit"})");
    } catch (const std::exception&) {
    }
    auto deadline = Clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
}

double EmulatedPc::seconds_since_start() const
{
    return std::chrono::duration<double>(Clock::now() - started_).count();
}
