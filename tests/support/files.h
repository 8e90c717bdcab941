// Files as the tests write and read them: byte for byte, whole.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A file's bytes, "" when it can't be read.
std::string read_bytes(const std::filesystem::path& path);
// Write the file anew with exactly these bytes.
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
// The names in a directory, sorted.
std::vector<std::string> directory_names(const std::filesystem::path& directory);
