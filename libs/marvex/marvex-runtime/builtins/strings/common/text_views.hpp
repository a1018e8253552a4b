// The texts of one text argument read in place: views into the argument's own strings, with only
// char rows decoded into storage of their own. Same forms, order, shapes and messages as
// collect_text_elements.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"

namespace marvex_runtime::builtins::strings::common {

struct TextViews {
    std::vector<std::string_view> texts;  // column-major
    std::vector<uint8_t> missing;         // 1 for the missing string
    Shape shape;
    bool from_cell = false;
    // What the views point into; held behind pointers so that moving the record keeps them valid.
    std::unique_ptr<Value> source;
    std::unique_ptr<std::string> arena;  // char rows encoded one after another
    std::unique_ptr<std::deque<std::string>> owned;

    size_t size() const { return texts.size(); }
    bool is_missing(size_t i) const { return missing[i] != 0; }
};

qv::Result<TextViews, RuntimeError> collect_text_views(std::string_view builtin, Value value, std::string_view label);

}  // namespace marvex_runtime::builtins::strings::common
