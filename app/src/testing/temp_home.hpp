// Tests run against a fresh home folder made with mkdtemp; the real home is never touched.
#pragma once

#include "common/logging/log.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace calivorn_self_teaching_lib::testing {

// Points HOME at a new temporary folder (USERPROFILE unset) and restores both when destroyed,
// removing the folder.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<std::string> old_home_;
    std::optional<std::string> old_userprofile_;
};

// A new temporary folder, removed when destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Collects the log lines written while it lives.
class LogCapture {
public:
    struct Line {
        qv::log::Level level;
        std::string target;
        std::string message;
    };
    LogCapture();
    ~LogCapture();
    std::vector<Line> lines() const;
    // The messages of the lines at `level` for `target`.
    std::vector<std::string> messages(qv::log::Level level, std::string_view target) const;
    // Whether any line contains `text`.
    bool contains(std::string_view text) const;

private:
    int id_;
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// Writes a file, creating its folders.
void write_test_file(const std::filesystem::path& path, std::string_view content);
std::string read_test_file(const std::filesystem::path& path);

}  // namespace calivorn_self_teaching_lib::testing
