/*
 * Maps argument types to result types by recursion over type kinds. The two resolvers look at the
 * first argument alone and hand its type to a per-kind mapper. A union is mapped member by member:
 * push_distinct_type gathers the results and union_or_single closes the list. One member without a
 * known result loosens the whole answer, to Any for cell2mat and to a cell without an element type
 * for mat2cell.
 */
#include "marvex/marvex-runtime/builtins/cells/type_resolvers/type_resolvers.hpp"

#include <algorithm>

namespace marvex_runtime::builtins::cells::type_resolvers {

void push_distinct_type(std::vector<Type>& list, Type t) {
    if (auto* u = t.get_if<Type::Union>()) {
        // The recursion flattens unions inside unions; types keep the order in which they first
        // appeared.
        for (const Type& m : u->members) push_distinct_type(list, m);
        return;
    }
    if (std::find(list.begin(), list.end(), t) == list.end()) list.push_back(std::move(t));
}

Type union_or_single(std::vector<Type> list) {
    if (list.size() == 1) return std::move(list[0]);
    return Type::Union{std::move(list)};
}

// Int, Num and Tensor share one result, so a union of Int and Num collapses to plain Tensor, while
// Int with Logical gives a union of Tensor and Logical.
Type cell2mat_result_type(const Type& element) {
    switch (element.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Tensor: return Type::Tensor{};
        case Type::Kind::Bool:
        case Type::Kind::Logical: return Type::Logical{};
        case Type::Kind::String: return Type::cell_of(Type::String{});
        case Type::Kind::Union: {
            std::vector<Type> out;
            for (const Type& m : element.get_if<Type::Union>()->members) {
                Type r = cell2mat_result_type(m);
                if (r.kind() == Type::Kind::Any) return Type::Any{};
                push_distinct_type(out, std::move(r));
            }
            return union_or_single(std::move(out));
        }
        default: return Type::Any{};
    }
}

Type cell2mat_type_resolver(std::span<const Type> args, const ResolverContext&) {
    if (args.empty()) return Type::Any{};
    const auto* cell = args[0].get_if<Type::Cell>();
    // A cell whose element type is unknown says nothing about the matrix.
    if (!cell || !cell->element) return Type::Any{};
    return cell2mat_result_type(**cell->element);
}

// Numeric, logical and string kinds give a scalar-or-array union, since the type alone does not
// tell a block's size; nullopt means no block type is known.
std::optional<Type> mat2cell_block_type(const Type& t) {
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool:
        case Type::Kind::Tensor: return Type(Type::Union{{Type::Num{}, Type::Tensor{}}});
        case Type::Kind::Logical: return Type(Type::Union{{Type::Bool{}, Type::Logical{}}});
        case Type::Kind::String: return Type(Type::Union{{Type::String{}, Type::cell_of(Type::String{})}});
        case Type::Kind::Cell: {
            const auto* c = t.get_if<Type::Cell>();
            // A cell of strings is split like a string.
            if (c->element && (*c->element)->kind() == Type::Kind::String) return mat2cell_block_type(Type::String{});
            return std::nullopt;
        }
        case Type::Kind::Union: {
            std::vector<Type> out;
            for (const Type& m : t.get_if<Type::Union>()->members) {
                auto r = mat2cell_block_type(m);
                if (!r) return std::nullopt;
                push_distinct_type(out, std::move(*r));
            }
            if (out.empty()) return std::nullopt;
            return union_or_single(std::move(out));
        }
        default: return std::nullopt;
    }
}

Type mat2cell_type_resolver(std::span<const Type> args, const ResolverContext&) {
    if (!args.empty()) {
        if (auto t = mat2cell_block_type(args[0])) return Type::cell_of(std::move(*t));
    }
    return Type::Cell{};
}

}  // namespace marvex_runtime::builtins::cells::type_resolvers
