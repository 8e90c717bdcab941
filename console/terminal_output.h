// The terminal's side of the screen: turns the model into the bytes that
// make a terminal show it, sending only what changed since the last frame.
// It writes into a buffer; the caller sends the buffer in one write.
#pragma once

#include "console/screen.h"

#include <string>

// What the renderer needs of the terminal, read from terminfo(5).
struct TermCaps {
    std::string cursor_address;   // cup
    std::string exit_attributes;  // sgr0
    std::string bold;             // bold
    std::string blink;            // blink
    std::string set_foreground;   // setaf
    std::string set_background;   // setab
    std::string enter_acs;        // smacs
    std::string exit_acs;         // rmacs
    std::string acs_chars;        // acsc
    std::string clear_screen;     // clear
    std::string cursor_normal;    // cnorm
    int colors = 8;               // colors
    bool auto_margins = true;     // am
    bool eat_newline_glitch = true;  // xenl
};

// Capabilities of the terminal set up by setupterm().
TermCaps term_caps_from_terminfo();

class TerminalOutput {
public:
    TerminalOutput(const TermCaps& caps, bool utf8);

    // The terminal's size; the next render repaints everything: the screen
    // centred in a larger terminal with a blank margin, or clipped in a
    // smaller one with a one-line notice naming the size needed.
    void set_size(int columns, int rows);
    // Forget what the terminal shows, so the next render repaints it all.
    void invalidate();
    // Append the bytes that bring the terminal from what it shows to the
    // model, the cursor at the model's cursor and shown. Nothing when
    // nothing changed.
    void render(const Screen& screen, std::string& out);
    // Append the bytes that end a run: colours reset, cursor at column 1 of
    // the screen's row 25 (or the last row shown).
    void finish(std::string& out);

private:  // the representation is the renderer's own
};
