/*
 * Joins values along a fixed dimension by handing them to the builtin "cat", and separately
 * predicts the static type of such a join. At run time concat_call settles zero or one argument
 * itself; otherwise it puts the dimension in front of the arguments, calls cat by name and
 * rewrites any error to carry the caller's name. concat_type works on types alone, folding
 * symbolic shapes where all of them are known. The two paths share no code, so a change to what a
 * join returns has to be made in both.
 */
#include "marvex/marvex-runtime/builtins/array/shape/concat_front.hpp"

#include <algorithm>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace marvex_runtime::builtins::array::shape::concat_front {

namespace {

using marvex_builtins::Dim;
using marvex_builtins::Dims;

// Every argument's symbolic shape (scalars [1, 1]); absent when one is not known.
std::optional<std::vector<Dims>> known_argument_shapes(std::span<const Type> args) {
    std::vector<Dims> shapes;
    for (const Type& t : args) {
        if (t.kind() == Type::Kind::Int || t.kind() == Type::Kind::Num || t.kind() == Type::Kind::Bool) {
            shapes.push_back(Type::scalar_shape());
        } else if (const auto* l = t.get_if<Type::Logical>(); l && l->shape) {
            shapes.push_back(*l->shape);
        } else if (const auto* x = t.get_if<Type::Tensor>(); x && x->shape) {
            shapes.push_back(*x->shape);
        } else {
            return std::nullopt;
        }
    }
    return shapes;
}

// `dim` is 1-based and must be at least 1. Extents are added up only where `dim` falls within the
// rank, so `rank_floor` should cover it when the shapes may be shorter. Shorter shapes are padded
// with known 1s.
Dims concat_symbolic_shapes(std::vector<Dims> shapes, size_t dim, size_t rank_floor) {
    size_t rank = rank_floor;
    for (const Dims& s : shapes) rank = std::max(rank, s.size());
    for (Dims& s : shapes) s.resize(rank, uint64_t{1});
    Dims out(rank);
    for (size_t k = 0; k < rank; ++k) {
        if (k == dim - 1) {
            uint64_t sum = 0;
            bool known = true;
            // One unknown extent, or a sum that overflows, leaves the joined extent unknown. Known
            // extents 3 and 4 give 7.
            for (const Dims& s : shapes) known = known && s[k] && !__builtin_add_overflow(sum, *s[k], &sum);
            if (known) out[k] = sum;
            continue;
        }
        // Unknown extents before the first known one are passed over; after it, anything that
        // differs, an unknown included, makes the result unknown. The order therefore matters:
        // unknown then 2 gives 2, while 2 then unknown gives unknown.
        Dim folded;
        bool conflict = false;
        for (const Dims& s : shapes) {
            if (!folded) {
                if (s[k]) folded = s[k];
                continue;
            }
            if (s[k] != folded) conflict = true;
        }
        if (!conflict) out[k] = folded;
    }
    while (out.size() > 2 && out.back() == uint64_t{1}) out.pop_back();
    return out;
}

}  // namespace

RuntimeError relabel_cat_error(RuntimeError error, std::string_view name) {
    const std::string message = error.message;
    // The first "cat:" is replaced together with all text before it, and the blank after the colon
    // is kept. A message already starting "horzcat:" also matches, at offset 4, so it does not get
    // a second prefix.
    const size_t at = message.find("cat:");
    error.message =
        at == std::string::npos ? std::string(name) + ": " + message : std::string(name) + ":" + message.substr(at + 4);
    error.context = marvex_builtins::context_with_builtin(std::move(error.context), name);
    return error;
}

BuiltinResult concat_call(std::string_view name, int32_t dim, BuiltinArgs args) {
    if (args.empty()) {
        auto empty = make_tensor({}, Shape{0, 0});
        if (!empty)
            return qv::fail(marvex_builtins::build_runtime_error(std::string(name) + ": " + empty.error(), name));
        return Value(std::move(*empty));
    }
    // A single argument passes through whatever its type, without cat ever seeing it.
    if (args.size() == 1) return std::move(args[0]);
    std::vector<Value> list;
    list.reserve(args.size() + 1);
    list.push_back(Value(IntValue::i32(dim)));
    // The values are moved out of `args`, so the caller must not rely on them after this call.
    for (Value& v : args) list.push_back(std::move(v));
    BuiltinResult r = call_builtin("cat", list);
    if (!r) return qv::fail(relabel_cat_error(std::move(r).error(), name));
    return r;
}

// The order of the tests matters: all cells, then all strings, then any number or tensor, then any
// logical. A number next to a Bool is thus a Tensor, and a string next to a number is a Tensor of
// unknown shape.
Type concat_type(std::span<const Type> args, size_t dim, size_t rank_floor) {
    if (args.empty()) return Type::Tensor{};
    if (args.size() == 1) return args[0];
    const auto all = [&](auto pred) { return std::all_of(args.begin(), args.end(), pred); };
    const auto any = [&](auto pred) { return std::any_of(args.begin(), args.end(), pred); };
    if (all([](const Type& t) { return t.kind() == Type::Kind::Cell; })) {
        std::optional<marvex_builtins::Box<Type>> element;
        bool differ = false;
        for (const Type& t : args) {
            // Cells with no known element type are ignored; two known types that differ drop the
            // element type for good.
            const auto& e = t.get_if<Type::Cell>()->element;
            if (!e || differ) continue;
            if (!element)
                element = *e;
            else if (!(**element == **e))
                differ = true;
        }
        return Type::Cell{.length = std::nullopt, .element = differ ? std::nullopt : element};
    }
    if (all([](const Type& t) { return t.kind() == Type::Kind::String; })) return Type::cell_of(Type::String{});
    const auto shape = [&]() -> marvex_builtins::SymbolicShape {
        auto shapes = known_argument_shapes(args);
        if (!shapes) return std::nullopt;
        return concat_symbolic_shapes(std::move(*shapes), dim, rank_floor);
    };
    if (any([](const Type& t) {
            return t.kind() == Type::Kind::Int || t.kind() == Type::Kind::Num || t.kind() == Type::Kind::Tensor;
        })) {
        return Type::Tensor{shape()};
    }
    if (any([](const Type& t) { return t.kind() == Type::Kind::Bool || t.kind() == Type::Kind::Logical; })) {
        return Type::Logical{shape()};
    }
    // What remains has no numeric or logical argument and is not uniform, such as a string next to
    // a cell.
    return Type::Any{};
}

}  // namespace marvex_runtime::builtins::array::shape::concat_front
