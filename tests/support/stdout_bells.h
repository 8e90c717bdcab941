// The bells a test rings, counted where they go: while one of these lives,
// the process's standard output descriptor writes to a file of its own,
// whose '\a' bytes are the bells; everything else written meanwhile goes
// on to the real standard output when it ends.
#pragma once

class StdoutBells {
public:
    StdoutBells();
    ~StdoutBells();
    StdoutBells(const StdoutBells&) = delete;
    StdoutBells& operator=(const StdoutBells&) = delete;

    // The bells written to standard output so far.
    unsigned count() const;

private:
    int saved_ = -1;    // the real standard output
    int capture_ = -1;  // what it writes to meanwhile
};
