// The terminal's side of the screen: turns the model into the bytes that
// make a terminal show it, sending only what changed since the last frame.
// It writes into a buffer; the caller sends the buffer in one write.
#pragma once

#include "console/screen.h"

#include <string>

// What the renderer needs of the terminal, read from terminfo(5). An empty
// string is a capability the terminal lacks.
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

    // Cheaper ways to move and to fill, used where they cost fewer bytes.
    std::string set_attributes;    // sgr
    std::string enable_acs;        // enacs
    std::string cursor_home;       // home
    std::string column_address;    // hpa
    std::string row_address;       // vpa
    std::string carriage_return;   // cr
    std::string cursor_right;      // cuf1
    std::string parm_right_cursor; // cuf
    std::string cursor_left;       // cub1
    std::string erase_chars;       // ech
    std::string clr_eol;           // el
    std::string repeat_char;       // rep
    bool back_color_erase = false; // bce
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

    // Where the screen's cell (1, 1) sits on the terminal (0-based), and how
    // much of the screen is shown; for tests and the pseudo-terminal checks.
    int left() const { return left_; }
    int top() const { return top_; }
    int shown_columns() const { return shown_columns_; }
    int shown_rows() const { return shown_rows_; }

private:
    // The terminal's rendition as last sent; fg/bg are terminal colour
    // numbers, -1 the terminal's default.
    struct Pen {
        bool known = false;
        int fg = -1, bg = -1;
        bool bold = false, blink = false, acs = false;
    };
    // How an attribute looks on this terminal.
    struct Style {
        int fg = -1, bg = -1;
        bool bold = false, blink = false;
        bool operator==(const Style&) const = default;
    };
    // Where the next printed character lands. After the last column of an
    // auto-margin terminal with xenl the cursor waits to wrap: printing goes
    // on at the next row, but no relative motion can be trusted.
    struct Cursor {
        bool known = false;
        int x = 0, y = 0;
        bool wrap_pending = false;
    };
    struct ShownCell {
        Cell cell;
        bool known = false;
    };

    Style style_of(Attribute attr) const;
    bool looks_same(const Cell& a, const Cell& b) const;
    bool needs_write(const Screen& screen, int x, int y) const;
    bool is_forbidden(int x, int y) const;
    bool can_erase(const Style& style) const;
    int follow_cost(const Screen& screen, const Cursor& after, int x, int y) const;
    void set_pen(const Style& want, bool blank, Pen& pen, std::string& out) const;
    void set_acs(bool on, Pen& pen, std::string& out) const;
    std::string move_bytes(const Cursor& from, int tx, int ty) const;
    void reach(const Screen& screen, int x, int y, std::string& out);
    int write_from(const Screen& screen, int x, int y, std::string& out);
    void print_cell(const Cell& cell, Pen& pen, Cursor& cursor, int tx, int ty, std::string& out) const;
    void advance(Cursor& cursor, int tx, int ty, int count) const;
    void repaint(std::string& out);

    TermCaps caps_;
    bool utf8_;
    char acs_map_[128] = {};
    std::string glyph_bytes_[256];
    bool glyph_acs_[256] = {};
    bool glyph_blank_[256] = {};
    Style styles_[256];

    int term_columns_ = screen_columns, term_rows_ = screen_rows;
    int left_ = 0, top_ = 0;
    int shown_columns_ = screen_columns, shown_rows_ = screen_rows;
    bool notice_ = false;
    bool repaint_ = true;

    Pen pen_;
    Cursor cursor_;
    ShownCell shown_[screen_rows][screen_columns];
};
