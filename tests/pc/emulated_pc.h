// An emulated PC (QEMU under TCG, one CPU) booted from the image that
// make_image builds: /init runs the program on the first virtual console
// (make_systemd_image's boots systemd instead). The test reads the VGA text memory and the CRTC's cursor through QEMU's
// monitor, types through the emulated PS/2 keyboard, talks to /init over
// the serial port, and finds the speaker's sound in a WAV file.
#pragma once

#include "console/screen.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <sys/types.h>

// The tests pace their looks at the machine with it.
inline void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The VGA text screen as the card holds it: a code page 437 byte and an
// attribute byte per cell, and the hardware cursor.
struct VgaText {
    std::uint8_t code[screen_rows][screen_columns];
    std::uint8_t attr[screen_rows][screen_columns];
    int cursor_column = 0;  // 1-based, 0 when off the screen
    int cursor_row = 0;
    bool cursor_shown = false;

    std::uint8_t code_at(int column, int row) const { return code[row - 1][column - 1]; }
    std::uint8_t attr_at(int column, int row) const { return attr[row - 1][column - 1]; }
    // Row's characters as text, for messages.
    std::string row_text(int row) const;
    // Whether a row holds text.
    bool shows(const std::string& text) const;
    // How the screen differs from the model as the Linux console stores
    // it with TERM=linux, cursor included; "" when it doesn't.
    std::string difference_from(const Screen& model) const;
};

class EmulatedPc {
public:
    struct Options {
        // Words added to the kernel command line, read by /init (pc_args,
        // pc_evdev, pc_user, pc_framebuffer).
        std::vector<std::string> boot_words;
        // The directory of vmlinuz and initrd.cpio.gz; pc_image_dir() when empty.
        std::filesystem::path image_dir = {};
    };

    explicit EmulatedPc(const Options& options);
    ~EmulatedPc();  // quits QEMU if it still runs
    EmulatedPc(const EmulatedPc&) = delete;
    EmulatedPc& operator=(const EmulatedPc&) = delete;

    // A command of QEMU's human monitor; its answer.
    std::string monitor(const std::string& command_line);
    // Type keys, each in the monitor's sendkey names ("shift-m", "ret").
    void send_keys(const std::vector<std::string>& keys);
    // The visible text screen, read while the machine is stopped.
    VgaText read_screen();
    // Wait until the screen shows model; "" then, else how it last differed.
    std::string await_screen(const Screen& model, int timeout_ms);
    // Wait until a row of the screen holds text; whether one did.
    bool await_text(const std::string& text, int timeout_ms);

    // A line to /init on the serial port.
    void tell(const std::string& line);
    // Wait until /init has reported a line beginning with prefix, after
    // the lines already taken; the line, or "" after timeout_ms.
    std::string await_report(const std::string& prefix, int timeout_ms = 60000);

    // Whether the PC speaker is sounding: port 0x61 has both the timer's
    // gate and the speaker's data bit on.
    bool speaker_on();
    // Bytes the WAV file holds so far, and its sound's format.
    std::uintmax_t recorded_bytes() const;
    const std::filesystem::path& wav_path() const { return wav_; }

    // Quit QEMU, so that the WAV file gets its final header.
    void quit();
    // Seconds since QEMU was started.
    double seconds_since_start() const;

private:
    std::string qmp_execute(const std::string& json);
    std::string read_qmp_line();
    int read_port(int port);
    void write_port(int port, int value);
    void pump_serial(int timeout_ms);

    std::filesystem::path dir_;
    std::filesystem::path wav_;
    pid_t pid_ = -1;
    int qmp_ = -1;
    int serial_ = -1;
    std::string qmp_buffer_;
    std::string serial_buffer_;
    std::size_t serial_taken_ = 0;
    std::chrono::steady_clock::time_point started_;
};

// The directory holding vmlinuz and initrd.cpio.gz.
std::filesystem::path pc_image_dir();
