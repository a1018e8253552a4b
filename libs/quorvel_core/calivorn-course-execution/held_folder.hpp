// A run's work folder held open by descriptor from before anything is written into it or started in it:
// every later write, start and read of the run reaches that folder, whatever the run renames it to or
// puts at its path meanwhile.
#pragma once

#include "common/result/result.hpp"
#include "quorvel_core/calivorn-course-execution/types.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace calivorn_course_execution::engine {

class HeldFolder {
public:
    // `dir` opened read-only, close-on-exec, never through a link at its last component; it must be a
    // folder the user owns. Failure: `Io` with `prefix`, then "work folder <dir>: <reason>".
    static qv::Result<HeldFolder, types::ExecutionError> open(const std::filesystem::path& dir,
                                                              std::string_view prefix = {});

    // A folder this process opened itself (`fd`, which the held folder closes), known by `path`.
    static HeldFolder adopt(int fd, std::filesystem::path path) { return HeldFolder(fd, std::move(path)); }

    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder();

    int fd() const { return fd_; }
    // The path it was opened by: the paths a run returns are given under it.
    const std::filesystem::path& path() const { return path_; }
    // The held folder for this process's own reads and writes, wherever it is now: "/proc/self/fd/<fd>".
    // Never handed to a child or returned.
    const std::filesystem::path& base() const { return base_; }
    // `name` in the held folder, through `base()`.
    std::filesystem::path at(const std::filesystem::path& name) const { return base_ / name; }

    // A path under `base()` as the same entry under `path()`; any other path as it is.
    std::filesystem::path given(const std::filesystem::path& p) const;
    std::vector<std::filesystem::path> given(std::vector<std::filesystem::path> paths) const;
    // A path under `path()` as the same entry under `base()`; any other path as it is.
    std::filesystem::path held(const std::filesystem::path& p) const;

private:
    HeldFolder(int fd, std::filesystem::path path);

    int fd_ = -1;
    std::filesystem::path path_;
    std::filesystem::path base_;
};

}  // namespace calivorn_course_execution::engine
