// The terminal's side of the screen: turns the model into the bytes that
// make a terminal show it, sending only what changed since the last frame.
// It writes into a buffer; the caller sends the buffer in one write.
#pragma once

#include "console/screen.h"
#include "terminal/terminfo.h"

#include <functional>
#include <memory>
#include <string>

// The byte a terminal's own character set has for a character, or -1; for a
// terminal that is not UTF-8.
using OwnByte = std::function<int(char32_t)>;

class TerminalOutput {
public:
    // own_byte: where a terminal that is not UTF-8 has a glyph's character
    // in its character set, that byte shows it; the rest is line drawing or
    // the nearest ASCII.
    TerminalOutput(const TermCaps& caps, bool utf8, const OwnByte& own_byte = {});
    ~TerminalOutput();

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
    // the screen's row 25 (or the last row shown, or the notice's), then a
    // new line, so what follows the program starts on a clean row.
    void finish(std::string& out);

    // Where the screen's cell (1, 1) sits on the terminal (0-based), and how
    // much of the screen is shown; for tests and the pseudo-terminal checks.
    int left() const;
    int top() const;
    int shown_columns() const;
    int shown_rows() const;

private:
    struct Renderer;  // what the terminal shows, and how to change it
    std::unique_ptr<Renderer> renderer_;
};
