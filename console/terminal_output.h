// The terminal's side of the screen: turns the model into the bytes that
// make a terminal show it, sending only what changed since the last frame.
// It writes into a buffer; the caller sends the buffer in one write.
#pragma once

#include "console/screen.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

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
    std::string clr_eos;           // ed
    std::string parm_delete_line;  // dl
    std::string parm_insert_line;  // il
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
    // A capability ready to send: a fixed string padded once, a
    // parameterised one expanded once for each set of parameters it is
    // used with. The renderer weighs many moves a frame, and expanding
    // through terminfo costs far more than the bytes it gives.
    class CapString {
    public:
        CapString() = default;
        explicit CapString(const std::string& cap);
        bool empty() const { return cap_.empty(); }
        // The bytes of a capability without parameters.
        const std::string& bytes() const { return fixed_; }
        // The bytes for these parameters, and how many they are.
        void put(std::string& out, int p1, int p2 = 0) const;
        std::size_t size(int p1, int p2 = 0) const;

    private:
        // A string of text and plain parameters only, as most motions are
        // (%i, %%, and %p1 or %p2, perhaps with %{n}%+ or %{n}%-, as %d or
        // %c): written out without terminfo.
        struct Piece {
            std::string text;
            int parameter = 0;  // after the text: 1 or 2, 0 none
            int offset = 0;
            bool as_char = false;
        };
        bool plain_value(const Piece& piece, int p1, int p2, int& value) const;
        bool parse_decimal();
        const std::string& expanded(int p1, int p2) const;

        std::string cap_;
        std::string fixed_;
        bool decimal_ = false;
        int increment_ = 0;  // %i: parameters 1 and 2 count from 1
        std::vector<Piece> pieces_;
        mutable std::vector<std::string> by_p1_;  // p2 0, p1 small: by p1
        mutable std::vector<bool> have_p1_;
        mutable std::unordered_map<std::uint64_t, std::string> by_pair_;
    };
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
    // A cursor motion, and what it costs in bytes (0: none is needed or
    // the terminal has none).
    enum class MoveWay { none, address, home, column, right, parm_right, left, carriage_return,
                         return_right, return_parm_right, row };
    struct Move {
        MoveWay way = MoveWay::none;
        int size = 0;
    };

    Style style_of(Attribute attr) const;
    bool looks_same(const Cell& a, const Cell& b) const;
    bool needs_write(const Screen& screen, int x, int y) const;
    bool is_forbidden(int x, int y) const;
    bool can_erase(const Style& style) const;
    int follow_cost(const Screen& screen, const Cursor& after, int x, int y) const;
    void set_pen(const Style& want, bool blank, Pen& pen, std::string& out) const;
    void set_acs(bool on, Pen& pen, std::string& out) const;
    Move choose_move(const Cursor& from, int tx, int ty) const;
    void put_move(const Move& move, const Cursor& from, int tx, int ty, std::string& out) const;
    void reach(const Screen& screen, int x, int y, std::string& out);
    int write_from(const Screen& screen, int x, int y, std::string& out);
    void print_cell(const Cell& cell, Pen& pen, Cursor& cursor, int tx, int ty, std::string& out) const;
    void advance(Cursor& cursor, int tx, int ty, int count) const;
    void repaint(std::string& out);
    bool row_unchanged(const Screen& screen, int y);
    void render_row(const Screen& screen, int y, std::string& out);
    void render_cells(const Screen& screen, int x, int y, int tail, std::string& out);
    int blank_tail(const Screen& screen, int y) const;
    void finish_row_erasing(const Screen& screen, int x, int y, std::string& out);
    int blank_rows(const Screen& screen, int y) const;
    void render_rows_erasing(const Screen& screen, int y, int rows, std::string& out);
    void mark_shown(const Screen& screen, int x, int y, int count);

    TermCaps caps_;
    bool utf8_;
    char acs_map_[128] = {};
    std::string glyph_bytes_[256];
    bool glyph_acs_[256] = {};
    bool glyph_blank_[256] = {};
    std::uint64_t glyph_look_[256] = {};  // equal when two codes send the same bytes the same way
    Style styles_[256];
    std::uint32_t style_look_[256] = {};  // equal when two attributes look alike

    CapString cursor_address_, cursor_home_, column_address_, row_address_, carriage_return_;
    CapString cursor_right_, parm_right_cursor_, cursor_left_, erase_chars_, clr_eol_, repeat_char_;
    CapString set_foreground_, set_background_, bold_, blink_, enter_acs_, exit_acs_;
    CapString exit_attributes_, enable_acs_, clear_screen_, cursor_normal_;
    CapString clr_eos_, delete_lines_, insert_lines_;
    std::string reset_bytes_[2][2];  // back to plain, then [bold][blink]

    int term_columns_ = screen_columns, term_rows_ = screen_rows;
    int left_ = 0, top_ = 0;
    int shown_columns_ = screen_columns, shown_rows_ = screen_rows;
    bool notice_ = false;
    bool repaint_ = true;

    Pen pen_;
    Cursor cursor_;
    // The run write_from found last: the run from the next cell is the
    // same one less its first cell, as long as that cell was only printed.
    struct Run {
        int x = -1, y = -1, length = 0;
    };
    Run last_run_;
    // What drawing rows first to first + count - 1 changes, kept to weigh
    // two ways of drawing them and go on from the cheaper.
    struct State {
        int first = 0, count = 0;
        Pen pen;
        Cursor cursor;
        Run last_run;
        Cell shown[screen_rows][screen_columns];
        bool shown_known[screen_rows][screen_columns];
        bool row_known[screen_rows];
    };
    void save(State& state, int first, int count) const;
    void restore(const State& state);
    // What the terminal shows of each cell, where known; a row is known
    // once every cell of it shown is.
    Cell shown_[screen_rows][screen_columns];
    bool shown_known_[screen_rows][screen_columns] = {};
    bool row_known_[screen_rows] = {};
};
