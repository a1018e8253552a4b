// The argument walk of rand and randn: sizes, class words and prototypes read left to right,
// later class words and 'like' winning, a bare prototype filling in only what is still unset.
#pragma once

#include <string_view>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

namespace marvex_runtime::builtins::array::creation {

struct RandomRequest {
    enum class Class : uint8_t { None, Double, Single, Like };
    Shape dims;
    bool dims_given = false;
    std::optional<Shape> prototype_dims;
    Class cls = Class::None;
    Value prototype;  // Like: the prototype

    // Sizes ([n] widened to [n, n], none to [0, 0]), else the prototype's, else [1, 1].
    Shape shape() const;
};

// Words "like", "double", "gpuarray" and "single"; "<builtin>: expected prototype after 'like'"
// and "<builtin>: unrecognised option '<word>'" made by `error`.
qv::Result<RandomRequest, RuntimeError> scan_random_request(std::span<const Value> args, std::string_view builtin,
                                                            common::random_args::ErrorMaker error);

}  // namespace marvex_runtime::builtins::array::creation
