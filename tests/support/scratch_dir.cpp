// Making, entering and removing a test's scratch directory.
#include "tests/support/scratch_dir.h"

#include "tests/support/files.h"

#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

ScratchDir::ScratchDir(Mode mode, const fs::path& base)
{
    std::string pattern = ((base.empty() ? fs::temp_directory_path() : base) / "passwrd1-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = pattern;
    if (mode == enter) {
        previous_ = fs::current_path();
        fs::current_path(path);
    }
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    if (!previous_.empty())
        fs::current_path(previous_, ignored);
    // A test may have taken its own permissions away.
    fs::permissions(path, fs::perms::owner_all, ignored);
    fs::remove_all(path, ignored);
}

std::string ScratchDir::file(const std::string& name) const
{
    return (path / name).string();
}

std::string ScratchDir::read(const std::string& name) const
{
    return read_bytes(path / name);
}

void ScratchDir::write_password_file(const std::string& content) const
{
    write_bytes(path / "QOB.DAT", content);
}

void ScratchDir::remove_password_file() const
{
    fs::remove(path / "QOB.DAT");
}

bool ScratchDir::has_password_file() const
{
    return fs::exists(path / "QOB.DAT");
}
