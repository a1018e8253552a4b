// The name arguments of clear and clearvars.
#pragma once

#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection {

// The builtin's rows for a char matrix and for a value that is no text.
struct NameTokenRows {
    size_t char_rows;
    size_t name_arg_type;
};

// Every argument as trimmed texts in order: a String, each element of a StringArray (storage
// order), a CharArray of at most one row; empty texts and repeats kept.
qv::Result<std::vector<std::string>, RuntimeError> workspace_name_tokens(const BuiltinErrors& errors, NameTokenRows rows,
                                                                         std::span<const Value> args);

}  // namespace marvex_runtime::builtins::introspection
