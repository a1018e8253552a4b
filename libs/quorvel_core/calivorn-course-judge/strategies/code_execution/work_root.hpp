// The root of the judge's work folders as this process holds it (work_root.cpp), for the work folders'
// own code (work_dir.cpp).
#pragma once

#include "quorvel_core/calivorn-course-judge/strategies/code_execution/prepare.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace calivorn_course_judge::strategies::code_execution {

// The root as this process holds it: the temporary folder it lies in and the root itself, by descriptor.
// While the descriptor is open it holds a shared lock on the root.
struct WorkRoot {
    int parent = -1;
    int fd = -1;
    dev_t parent_dev = 0;  // the temporary folder's identity
    ino_t parent_ino = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    std::filesystem::path base;  // the temporary folder's path as the kernel resolves it (absolute)
    std::filesystem::path path;
    std::string name;

    WorkRoot() = default;
    WorkRoot(const WorkRoot&) = delete;
    WorkRoot& operator=(const WorkRoot&) = delete;
    ~WorkRoot();
};

// The time of day in nanoseconds since the epoch, a part of names made unique.
std::uint64_t now_nanos();

// Whether the entry `name` of the folder open at `at` is the file (dev, ino), not through a link.
bool entry_is(int at, const std::string& name, dev_t dev, ino_t ino);

// The root this process uses now, in the folder now at TMPDIR: the one it holds while that folder is the
// one it was taken in and the root is still at its path there, fit and this user's; else the fixed name
// made fit, else the name of its own it held made fit again, else a fresh one of its own. Folders made in
// an earlier root keep theirs. The first call starts the sweep of left-overs.
JudgeResultOf<std::shared_ptr<const WorkRoot>> current_root();

}  // namespace calivorn_course_judge::strategies::code_execution
