// Helpers for the access tests: a scratch directory of each test's own,
// files written byte for byte, and bodies run in a child process (for
// resource limits, other users and anything that might hang).
#pragma once

#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A fresh directory, current while the object lives, removed afterwards.
struct ScratchDirectory : ScratchDir {
    ScratchDirectory() : ScratchDir(ScratchDir::enter) {}
};

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a directory, sorted.
inline std::vector<std::string> directory_names(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// How a child ended: its exit status, or the signal that killed it.
struct ChildEnd {
    bool exited = false;
    int status = -1;
    int signal = 0;
};

// Run body in a forked child, its return value the exit status. A watchdog
// alarm turns a hang into a death by SIGALRM.
inline ChildEnd run_in_child(const std::function<int()>& body, unsigned watchdog_seconds = 60)
{
    pid_t pid = fork();
    if (pid == 0) {
        alarm(watchdog_seconds);
        int status = 99;
        try {
            status = body();
        } catch (...) {
            status = 98;
        }
        _exit(status);
    }
    ChildEnd end;
    int raw = 0;
    if (pid < 0 || waitpid(pid, &raw, 0) != pid)
        return end;
    end.exited = WIFEXITED(raw);
    end.status = end.exited ? WEXITSTATUS(raw) : -1;
    end.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return end;
}
