// A directory of the test's own: made fresh, removed with everything in it
// when the object goes, and, when asked, the current directory meanwhile.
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

    std::filesystem::path path;

private:
    std::filesystem::path previous_;  // the current directory before, when entered
};
