// The blink drawn by the terminal layer, and the test for a console that
// needs it.
#include "terminal/blink.h"

#include "terminal/console_switch.h"

#include <dirent.h>
#include <fstream>
#include <iterator>

const Screen& TextBlink::frame(const Screen& model, std::int64_t now_ms)
{
    bool any = false;
    for (int y = 0; y < screen_rows && !any; ++y)
        for (int x = 0; x < screen_columns && !any; ++x)
            any = attr_blink(model.cells[y][x].attr);
    if (!any) {
        blinking_ = false;
        return model;
    }
    if (!blinking_) {
        blinking_ = true;
        since_ms_ = now_ms;
    }
    bool hidden = (now_ms - since_ms_) / blink_phase_ms % 2 == 1;
    shown_ = model;
    for (auto& row : shown_.cells) {
        for (Cell& cell : row) {
            if (!attr_blink(cell.attr))
                continue;
            cell.attr &= 0x7F;
            if (hidden)
                cell.code = ' ';
        }
    }
    return shown_;
}

int TextBlink::ms_to_next_phase(std::int64_t now_ms) const
{
    if (!blinking_)
        return -1;
    return blink_phase_ms - static_cast<int>((now_ms - since_ms_) % blink_phase_ms);
}

namespace {

// A sysfs attribute's text, "" when it can't be read.
std::string read_attribute(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Each console driver has a vtconN entry: its name ("(M) frame buffer
// device", "(S) VGA+", "(S) dummy device") and whether it is bound, as the
// kernel's Documentation/driver-api/console.rst describes them.
bool frame_buffer_bound(const std::string& vtconsole_dir)
{
    DIR* dir = opendir(vtconsole_dir.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.rfind("vtcon", 0) != 0)
            continue;
        std::string path = vtconsole_dir + "/" + name;
        if (read_attribute(path + "/bind").rfind("1", 0) == 0
            && read_attribute(path + "/name").find("frame buffer") != std::string::npos) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool frame_buffer_console(int fd)
{
    return virtual_console_number(fd) != 0 && frame_buffer_bound("/sys/class/vtconsole");
}
