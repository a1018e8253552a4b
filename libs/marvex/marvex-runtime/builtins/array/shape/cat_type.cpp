// cat's type resolver: the joined extents when the dimension is a constant and every input's are known.
#include <algorithm>
#include <optional>

#include "marvex/marvex-runtime/builtins/array/shape/cat.hpp"
#include "marvex/marvex-runtime/builtins/common/lowercase_tokens.hpp"

namespace marvex_runtime::builtins::array::shape::cat {

namespace {

using marvex_builtins::Dim;
using marvex_builtins::Dims;

// Predicts the result type of cat without evaluating it. The resolver reads a constant dimension
// from the first token, settles cells and strings by class alone, and works out a shape when the
// dimension is known and every joined type yields extents here. Scalars count as 1 by 1, and one
// type without extents, such as a string, gives up the whole shape. What remains falls back to an
// unshaped tensor or logical type, or to Any.
std::optional<Dims> extents_of(const Type& t) {
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return Dims{uint64_t{1}, uint64_t{1}};
        case Type::Kind::Tensor: return t.get_if<Type::Tensor>()->shape;
        case Type::Kind::Logical: return t.get_if<Type::Logical>()->shape;
        default: return std::nullopt;
    }
}

}  // namespace

Type cat_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.size() < 3) return Type::Any{};
    const std::vector<marvex_builtins::ArgToken> tokens = common::lowercase_arg_tokens(ctx.tokens);
    std::optional<uint64_t> d;
    if (!tokens.empty()) {
        if (const double* x = tokens[0].as_number()) {
            const double r = std::round(*x);
            // A value that is not whole within 2^-52 leaves the dimension unknown, so 2.0000001
            // yields an unshaped type although cat itself accepts it. Requiring at least 1 keeps
            // the later *d - 1 from wrapping below zero.
            if (std::isfinite(*x) && std::fabs(r - *x) <= 2.220446049250313e-16 && r >= 1) d = static_cast<uint64_t>(r);
        }
    }
    const std::span<const Type> rest = args.subspan(1);
    const auto all = [&](auto pred) { return std::all_of(rest.begin(), rest.end(), pred); };
    const auto any = [&](auto pred) { return std::any_of(rest.begin(), rest.end(), pred); };
    const auto is_cell = [](const Type& t) { return t.kind() == Type::Kind::Cell; };
    const auto is_string = [](const Type& t) { return t.kind() == Type::Kind::String; };
    const auto is_number = [](const Type& t) {
        return t.kind() == Type::Kind::Int || t.kind() == Type::Kind::Num || t.kind() == Type::Kind::Tensor;
    };
    const auto is_logical = [](const Type& t) {
        return t.kind() == Type::Kind::Bool || t.kind() == Type::Kind::Logical;
    };
    // Cells keep an element type when the known ones agree; inputs without one are skipped, and
    // two different ones reduce the result to a plain cell.
    if (all(is_cell)) {
        std::optional<Type> element;
        bool clash = false;
        for (const Type& t : rest) {
            const auto& c = *t.get_if<Type::Cell>();
            if (!c.element) continue;
            if (element && !(*element == **c.element)) clash = true;
            if (!element) element = **c.element;
        }
        if (!element || clash) return Type::Cell{};
        return Type::cell_of(*element);
    }
    if (all(is_string)) return Type::String{};
    const bool numeric = any(is_number);
    if (d && all([](const Type& t) { return extents_of(t).has_value(); })) {
        const size_t rank = [&] {
            // The rank must cover the dimension as well as the inputs: scalars joined along 3 need
            // rank 3, giving 1 by 1 by 2.
            size_t r = *d;
            for (const Type& t : rest) r = std::max(r, extents_of(t)->size());
            return r;
        }();
        Dims out(rank, uint64_t{1});
        std::optional<uint64_t> sum = 0;
        bool first = true;
        for (const Type& t : rest) {
            Dims e = *extents_of(t);
            e.resize(rank, uint64_t{1});
            for (size_t j = 0; j < rank; ++j) {
                if (j + 1 == *d) {
                    // One unknown extent or an overflowing sum makes the total unknown, and it
                    // stays so because the test on sum then fails for each later input.
                    if (!e[j] || !sum || __builtin_add_overflow(*sum, *e[j], &*sum)) sum.reset();
                    continue;
                }
                // The first input overwrites the ones that out was filled with; comparing against
                // them would make a 2 by 3 input look like a mismatch.
                if (first) {
                    out[j] = e[j];
                } else if (out[j] && (!e[j] || *out[j] != *e[j])) {
                    out[j] = std::nullopt;
                } else if (!out[j]) {
                    out[j] = e[j];
                }
            }
            first = false;
        }
        // The dimension counts from one and the index from zero. The trimming that follows keeps
        // at least two extents and never drops the joined one.
        out[*d - 1] = sum;
        while (out.size() > std::max<size_t>(2, *d) && out.back() == Dim{1}) out.pop_back();
        // One numeric input among logical ones is enough to make the result a tensor.
        if (numeric) return Type::Tensor{out};
        return Type::Logical{out};
    }
    if (numeric) return Type::Tensor{};
    if (any(is_logical)) return Type::Logical{};
    return Type::Any{};
}

}  // namespace marvex_runtime::builtins::array::shape::cat
