// The language's class name of every value kind (class, isa, whos and any builtin that names a
// value's class).
#pragma once

#include <string>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

std::string class_name_of(const marvex_builtins::Value& v);

}  // namespace marvex_runtime::builtins::common
