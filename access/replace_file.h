// Internal to access/: opening a file for reading, and replacing it whole
// or not at all.
#pragma once

#include <string>

// How an attempt to open a file for reading came out.
enum class Opening {
    opened,  // a regular file, open for reading
    absent,  // none there, one the user may not read, or not a regular file
    failed,  // any other error: it says nothing about the file
};

// Open the file name for reading into fd. Only a regular file counts; the
// open never waits (a FIFO, a device). Links are followed by the kernel,
// under its rules for them. A replacement replaces the file this opens.
Opening open_for_reading(const char* name, int& fd);

// Replace the file name with bytes through a new file in the same
// directory, so that the file is always either the old one or the new. The
// kernel opens the old file, following links under its own rules, and only
// a file it opens is replaced; a name with nothing behind it makes a new
// file (0600). The old file's owner, mode and access ACL are kept. True
// once the new file is in place and on disk; false leaves the old one.
bool replace_file(const std::string& name, const std::string& bytes);

// Remove the temporary file of a replacement under way, should a signal end
// the program before it is in place; async-signal-safe. Temporary files a
// replacement could not remove are swept by the next one in the directory.
void remove_pending_replacement();
