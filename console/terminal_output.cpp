#include "console/terminal_output.h"
// (renderer to be written)
TermCaps term_caps_from_terminfo() { return {}; }
TerminalOutput::TerminalOutput(const TermCaps&, bool) {}
void TerminalOutput::set_size(int, int) {}
void TerminalOutput::invalidate() {}
void TerminalOutput::render(const Screen&, std::string&) {}
void TerminalOutput::finish(std::string&) {}
