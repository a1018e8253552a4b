// What sub2ind's files share: its error table and the folding of subscripts into linear indices.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/index_conversion.hpp"

namespace marvex_runtime::builtins::array::indexing::sub2ind {

inline constexpr std::string_view kName = "sub2ind";

inline constexpr ErrorRow kRows[] = {
    {.code = "MX.SUB2IND.INVALID_INPUT",
     .condition = "Size vector, subscript count, or subscript types are invalid.",
     .message = "sub2ind: invalid input arguments",
     .identifier = "Marvex:sub2ind:InvalidInput"},
    {.code = "MX.SUB2IND.INDEX_BOUNDS",
     .condition = "At least one subscript lies outside bounds for its dimension.",
     .message = "sub2ind: subscript index exceeds dimension bounds",
     .identifier = "Marvex:sub2ind:IndexBounds"},
    {.code = "MX.SUB2IND.PROVIDER",
     .condition = "GPU provider sub2ind hook fails.",
     .message = "sub2ind: provider execution failed",
     .identifier = "Marvex:sub2ind:ProviderError"},
    {.code = "MX.SUB2IND.INTERNAL",
     .condition = "Internal tensor conversion/output construction fails.",
     .message = "sub2ind: internal error",
     .identifier = "Marvex:sub2ind:InternalError"},
};

enum Row { kInvalid, kBounds, kProvider, kInternal };

inline constexpr BuiltinErrors kErrors{kName, kRows};

RuntimeError error(Row row, std::string text);

// The 1-based column-major linear indices of the subscripts (one-element ones apply everywhere),
// one per position of `out`: whole columns at a time while every subscript is a whole number in
// range, else position by position, where the first failing subscript decides (sub2ind_kernel.cpp).
qv::Status<RuntimeError> linear_indices(const std::vector<Tensor>& subs, const common::SizeVector& sizes,
                                        const std::vector<uint64_t>& strides, std::span<double> out);

}  // namespace marvex_runtime::builtins::array::indexing::sub2ind
