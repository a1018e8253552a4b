// Paths from outside (a command's argument, a course file, a record name) resolved below a root
// folder: nothing they name may lie outside it, through "..", an absolute form, a NUL byte or a link.
#pragma once

#include "common/result/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qv::fs {

enum class ConfineError : std::uint8_t {
    nul_byte,      // the path holds a NUL byte
    not_relative,  // a root, a drive prefix or a ".." component
    missing,       // nothing is there (or the root itself is missing)
    outside,       // a link leads outside the root, or a link in the path leads nowhere
};

std::string_view describe(ConfineError e);

// One plain folder or file name: not empty, not "." or "..", no separator ("/" or "\"), no drive
// prefix, no NUL byte.
bool is_plain_name(std::string_view name);
// A relative path: no NUL byte, no root, no drive prefix, no ".." component ("/" and "\" both separate).
bool is_relative_inside(std::string_view path);

// Whether the last component of a path may be missing (a file about to be written).
enum class Leaf : std::uint8_t { must_exist, may_be_missing };

struct Confined {
    std::filesystem::path path;      // the root joined with the relative path, as given
    std::filesystem::path resolved;  // every link resolved: the root's real path or below it
};

// Resolves `relative` below `root`, one component at a time: each link met is resolved and must stay
// below the root's real path. With Leaf::may_be_missing the components from the first missing one
// on are taken as they are (a link that leads nowhere is never taken as missing).
Result<Confined, ConfineError> confine(const std::filesystem::path& root, std::string_view relative,
                                       Leaf leaf = Leaf::must_exist);

// The real path of an existing path (realpath), or nothing.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);
// Whether `resolved` (a real path) is `resolved_root` or lies below it.
bool is_below(const std::filesystem::path& resolved_root, const std::filesystem::path& resolved);

}  // namespace qv::fs
