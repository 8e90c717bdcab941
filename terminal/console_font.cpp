// The PC's font on the Linux console: the font file read and checked, its
// Unicode map built from the program's code page 437 table, and the
// console's own font and map saved and put back (console_ioctl(2):
// KDFONTOP, GIO_UNIMAP, PIO_UNIMAPCLR, PIO_UNIMAP).
#include "terminal/console_font.h"

#include "console/glyphs.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// PSF1, the console font format of setfont(8): a four-byte header (magic,
// mode, bytes a glyph), the glyphs, then, with the table flag, each
// glyph's characters as little-endian 16-bit values ending in 0xFFFF,
// where 0xFFFE begins sequences of combining characters.
constexpr std::uint8_t psf1_magic[2] = {0x36, 0x04};
constexpr std::uint8_t psf1_mode512 = 0x01;
constexpr std::uint8_t psf1_mode_has_table = 0x02;
constexpr std::uint8_t psf1_mode_has_sequences = 0x04;
constexpr std::uint16_t psf1_glyph_end = 0xFFFF;
constexpr std::uint16_t psf1_sequence_start = 0xFFFE;

constexpr unsigned glyph_count = 256;
constexpr unsigned glyph_width = 8;
// The kernel takes and gives every glyph as 32 rows, whatever its height.
constexpr unsigned kernel_glyph_rows = 32;
// The largest font the kernel holds: 512 glyphs of 32 rows 32 pixels wide.
constexpr unsigned largest_font_bytes = 512 * kernel_glyph_rows * 4;
// A console font file is a few kilobytes; anything much larger is not one.
constexpr std::size_t largest_file_bytes = 1 << 20;

// The virtual consoles /dev/tty1 to /dev/tty63 (devices.txt: major 4).
constexpr unsigned console_major = 4;
constexpr unsigned last_console = 63;

// The console's own font and map while ours is shown. Written only while
// ours is not shown, with every signal blocked; the handlers only read it.
struct ConsoleFont {
    console_font_op op{};
    std::vector<unipair> map;
    int fd = -1;
    char path[32] = {};  // the console's device, to reach it again once fd is hung up
};
ConsoleFont own_font;
alignas(4) unsigned char own_font_data[largest_font_bytes];
std::atomic<bool> shown{false};
static_assert(std::atomic<bool>::is_always_lock_free, "put_back_console_font runs in signal handlers");

// What the font file's reading takes from the compression library, which
// is loaded only where a font is read: on a virtual console. Mapping it at
// every start costs about 40 us, 2% of the package's start, which is held
// to 0.85x pinentry-curses' (bench/README.md).
struct Gzip {
    decltype(&gzopen) open = nullptr;
    decltype(&gzread) read = nullptr;
    decltype(&gzclose) close = nullptr;
};

// The compression library's routines, or false where it or one of them is
// missing.
bool load_gzip(Gzip& gzip)
{
    void* handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;
    gzip.open = reinterpret_cast<decltype(&gzopen)>(dlsym(handle, "gzopen"));
    gzip.read = reinterpret_cast<decltype(&gzread)>(dlsym(handle, "gzread"));
    gzip.close = reinterpret_cast<decltype(&gzclose)>(dlsym(handle, "gzclose"));
    return gzip.open && gzip.read && gzip.close;
}

// The font file's bytes, uncompressed; empty when it can't be read.
std::vector<std::uint8_t> read_font_file(const char* path)
{
    std::vector<std::uint8_t> data;
    Gzip gzip;
    if (!load_gzip(gzip))
        return data;
    gzFile file = gzip.open(path, "rb");
    if (file == nullptr)
        return data;
    std::uint8_t chunk[8192];
    for (;;) {
        int got = gzip.read(file, chunk, sizeof chunk);
        if (got < 0 || data.size() + static_cast<std::size_t>(got) > largest_file_bytes) {
            data.clear();
            break;
        }
        if (got == 0)
            break;
        data.insert(data.end(), chunk, chunk + got);
    }
    gzip.close(file);
    return data;
}

// Whether the table after the glyphs gives each code page 437 character of
// codes 1 to 255 to the glyph of its code, where it names any for it.
bool table_in_cp437_order(const std::uint8_t* table, std::size_t size, bool sequences)
{
    std::size_t at = 0;
    for (unsigned code = 0; code < glyph_count; ++code) {
        bool named = false, found = false, in_sequence = false;
        for (;;) {
            if (at + 2 > size)
                return false;
            std::uint16_t value = static_cast<std::uint16_t>(table[at] | table[at + 1] << 8);
            at += 2;
            if (value == psf1_glyph_end)
                break;
            if (value == psf1_sequence_start && sequences) {
                in_sequence = true;
                continue;
            }
            if (in_sequence)
                continue;
            named = true;
            found = found || value == cp437_glyph(static_cast<std::uint8_t>(code)).unicode;
        }
        if (code != 0 && named && !found)
            return false;
    }
    return true;
}

bool is_virtual_console(int fd, char (&path)[32])
{
    struct stat status{};
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) || major(status.st_rdev) != console_major)
        return false;
    unsigned number = minor(status.st_rdev);
    if (number == 0 || number > last_console)
        return false;
    std::snprintf(path, sizeof path, "/dev/tty%u", number);
    return true;
}

// The console's Unicode map; false when it can't be read.
bool read_console_map(int fd, std::vector<unipair>& map)
{
    // Asked with no room, the kernel says how many entries there are.
    unimapdesc ask{0, nullptr};
    if (ioctl(fd, GIO_UNIMAP, &ask) == 0) {
        map.clear();
        return true;
    }
    // Another program may load a map in between: ask again.
    for (int tries = 0; tries < 3 && errno == ENOMEM; ++tries) {
        map.resize(ask.entry_ct);
        unimapdesc got{static_cast<unsigned short>(map.size()), map.data()};
        if (ioctl(fd, GIO_UNIMAP, &got) == 0) {
            map.resize(got.entry_ct);
            return true;
        }
        ask.entry_ct = got.entry_ct;
    }
    return false;
}

// Load a font and its map on the console; false at the first refusal.
// Async-signal-safe.
bool load_font(int fd, console_font_op font, const unipair* map, std::size_t entries)
{
    font.op = KD_FONT_OP_SET;
    font.flags = 0;
    if (ioctl(fd, KDFONTOP, &font) != 0)
        return false;
    unimapinit clear{};
    if (ioctl(fd, PIO_UNIMAPCLR, &clear) != 0)
        return false;
    unimapdesc desc{static_cast<unsigned short>(entries), const_cast<unipair*>(map)};
    return entries == 0 || ioctl(fd, PIO_UNIMAP, &desc) == 0;
}

bool load_own_font(int fd)
{
    return load_font(fd, own_font.op, own_font.map.data(), own_font.map.size());
}

} // namespace

std::optional<PcFont> parse_pc_font(const std::uint8_t* data, std::size_t size)
{
    if (size < 4 || data[0] != psf1_magic[0] || data[1] != psf1_magic[1])
        return std::nullopt;
    std::uint8_t mode = data[2];
    unsigned height = data[3];
    if ((mode & psf1_mode512) || height == 0 || height > kernel_glyph_rows)
        return std::nullopt;
    std::size_t glyph_bytes = std::size_t{glyph_count} * height;
    if (size - 4 < glyph_bytes)
        return std::nullopt;
    const std::uint8_t* glyphs = data + 4;
    if (mode & (psf1_mode_has_table | psf1_mode_has_sequences)) {
        if (!table_in_cp437_order(glyphs + glyph_bytes, size - 4 - glyph_bytes, mode & psf1_mode_has_sequences))
            return std::nullopt;
    }
    return PcFont{height, std::vector<std::uint8_t>(glyphs, glyphs + glyph_bytes)};
}

std::optional<PcFont> read_pc_font(const char* path)
{
    std::vector<std::uint8_t> file = read_font_file(path);
    return parse_pc_font(file.data(), file.size());
}

std::vector<unipair> pc_font_map()
{
    std::vector<unipair> map;
    // Code 0 is written as a blank, which code 32 already stands for.
    for (unsigned code = 1; code < glyph_count; ++code) {
        char32_t unicode = cp437_glyph(static_cast<std::uint8_t>(code)).unicode;
        map.push_back(unipair{static_cast<unsigned short>(unicode), static_cast<unsigned short>(code)});
    }
    return map;
}

bool show_pc_font(int fd, const char* path)
{
    if (shown)
        return true;
    char console_path[32];
    if (!is_virtual_console(fd, console_path))
        return false;
    std::optional<PcFont> font = read_pc_font(path);
    if (!font)
        return false;
    static unsigned char pc_font_data[glyph_count * kernel_glyph_rows];
    std::memset(pc_font_data, 0, sizeof pc_font_data);
    for (unsigned glyph = 0; glyph < glyph_count; ++glyph)
        std::memcpy(pc_font_data + glyph * kernel_glyph_rows, font->rows.data() + glyph * font->height, font->height);
    console_font_op pc{};
    pc.width = glyph_width;
    pc.height = font->height;
    pc.charcount = glyph_count;
    pc.data = pc_font_data;
    std::vector<unipair> pc_map = pc_font_map();

    // The console's own font, as large as the kernel's may be. A font of
    // another width would change the screen's columns: it stays.
    console_font_op own{};
    own.op = KD_FONT_OP_GET;
    own.width = 32;
    own.height = kernel_glyph_rows;
    own.charcount = 512;
    own.data = own_font_data;
    if (ioctl(fd, KDFONTOP, &own) != 0 || own.width != glyph_width)
        return false;
    std::vector<unipair> own_map;
    // Without a map of its own there would be nothing to put back.
    if (!read_console_map(fd, own_map) || own_map.empty())
        return false;

    // No signal between the load and its record: a handler that found our
    // font loaded but not recorded would leave it for good.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    own_font.op = own;
    own_font.map.swap(own_map);
    own_font.fd = fd;
    std::memcpy(own_font.path, console_path, sizeof console_path);
    bool loaded = load_font(fd, pc, pc_map.data(), pc_map.size());
    if (loaded)
        shown = true;
    else
        load_own_font(fd);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return loaded;
}

bool pc_font_shown()
{
    return shown;
}

void put_back_console_font()
{
    if (!shown.exchange(false))
        return;
    int saved_errno = errno;
    if (!load_own_font(own_font.fd)) {
        // A hangup leaves our descriptor dead, and the console in our
        // font: put it back through the console opened anew.
        int again = open(own_font.path, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (again >= 0) {
            load_own_font(again);
            close(again);
        }
    }
    errno = saved_errno;
}
