// Object indexing dispatch: reads and writes on an object go to the class's subsref and subsasgn
// overloads (class.subsref, class.subsasgn); without one, a "." access with a text field name
// falls back to getfield and setfield.
#pragma once

#include <optional>
#include <string_view>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::introspection {

// The read dispatch of subsref; also what calling an object value with arguments ends in.
BuiltinResult object_subsref(Value receiver, std::string_view kind, Value payload);

// One dispatch of subsref or subsasgn: the builtin's errors (rows: receiver invalid, then method
// missing), the overload's method name and the fallback builtin. rhs is present for a write.
struct IndexingDispatch {
    const BuiltinErrors& errors;
    std::string_view method;
    std::string_view fallback;
};
BuiltinResult dispatch_object_indexing(const IndexingDispatch& d, Value receiver, std::string_view kind, Value payload,
                                       std::optional<Value> rhs);

}  // namespace marvex_runtime::builtins::introspection
