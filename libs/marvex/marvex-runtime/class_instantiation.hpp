// A new instance of a class: the declared default properties of the class and its registered
// ancestors; a handle object when "handle" occurs in the parent chain. Runs no constructor.
#pragma once

#include <string>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_runtime {

// An unregistered name gives a value object of that name without properties. Fails for an
// abstract class ("Marvex:AbstractMethodMissing") and when the collected heap refuses a handle
// object's target ("gc: ...").
marvex_builtins::BuiltinResult instantiate_class(std::string class_name);

}  // namespace marvex_runtime
