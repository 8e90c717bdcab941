// A directory of the test's own: made fresh, removed with everything in it
// when the object goes, and, when asked, the current directory meanwhile.
// The program reads and writes its password file there.
#pragma once

#include <filesystem>
#include <string>

class ScratchDir {
public:
    enum Mode { stay, enter };
    // Made in base, or in the directory for temporary files when base is empty.
    explicit ScratchDir(Mode mode = stay, const std::filesystem::path& base = {});
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The path of a file in it, and the file's bytes ("" when missing).
    std::string file(const std::string& name) const;
    std::string read(const std::string& name) const;

    // The password file written with these bytes, removed, or looked for.
    void write_password_file(const std::string& content) const;
    void remove_password_file() const;
    bool has_password_file() const;

    std::filesystem::path path;

private:
    std::filesystem::path previous_;  // the current directory before, when entered
};
