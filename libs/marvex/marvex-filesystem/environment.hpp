// The process environment behind one runtime-wide lock. glibc's setenv is not safe against
// concurrent getenv, so every reader and writer of the environment in the runtime goes through
// these functions (or holds `environment_read_lock` while a library call reads it).
#pragma once

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.hpp"

namespace marvex_filesystem::environment {

// A copy of the variable's value (bytes as stored), or none when unset.
std::optional<std::string> env_var(const char* name);
bool env_var_present(const char* name);

// Every entry that has a "=" after its first character, split there, in the order of the block.
std::vector<std::pair<std::string, std::string>> env_entries();

// Sets or removes one variable; the platform's refusal as text ("failed to set environment
// variable `NAME` to `VALUE`: ..."). Names with "=" or NUL and values with NUL are refused here.
qv::Result<void, qv::Error> set_env_var(std::string_view name, std::string_view value);
qv::Result<void, qv::Error> remove_env_var(std::string_view name);

// Held while a library function reads the environment itself (localtime_r reads TZ).
std::shared_lock<std::shared_mutex> environment_read_lock();

}  // namespace marvex_filesystem::environment
