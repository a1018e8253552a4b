/*
 * Turns a byte mask and its shape into a logical result, reporting a length that disagrees with
 * the shape as the internal error of the builtin named in the spec.
 */
#include "marvex/marvex-runtime/builtins/logical/tests/element_frame.hpp"

namespace marvex_runtime::builtins::logical::tests {

BuiltinResult element_mask_value(std::vector<uint8_t> mask, Shape shape, const ElementTestSpec& spec) {
    const std::string name(spec.errors->builtin());
    const auto identifier = spec.errors->rows()[spec.internal_row].identifier;
    const uint64_t count = marvex_builtins::element_count(shape);
    if (count != mask.size()) {
        std::string dims;
        for (size_t i = 0; i < shape.size(); ++i) dims += (i ? ", " : "") + std::to_string(shape[i]);
        return qv::fail(spec.errors->message(name + ": internal error, mask length " + std::to_string(mask.size()) +
                                                 " does not match shape [" + dims + "]",
                                             identifier));
    }
    // One element of any rank collapses to a scalar; the check above guarantees that mask[0]
    // exists.
    if (count == 1) return Value(mask[0] != 0);
    // Shapes of rank two or more are wrapped directly; lower ranks go through make_logical_array,
    // whose failure is passed on.
    if (shape.size() >= 2) return Value(LogicalArray{std::move(mask), std::move(shape)});
    auto l = marvex_builtins::make_logical_array(std::move(mask), std::move(shape));
    if (!l) return qv::fail(spec.errors->message(name + ": " + l.error(), identifier));
    return Value(std::move(*l));
}

}  // namespace marvex_runtime::builtins::logical::tests
