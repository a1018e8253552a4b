/*
 * Works out static result types from argument types, and dimension lists from constant argument
 * tokens. A shape has two levels of doubt: the whole list may be absent, or single dimensions may
 * be undetermined. determined_product decides when a shape holds one element, and
 * tensor_with_shape and is_scalar build on it so that such arrays are treated like Num. The
 * functions keep no state and express doubt as an open shape, an undetermined dimension, Any or
 * nullopt.
 */
#include "marvex/marvex-builtins/types.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_builtins {

namespace {

// Product of fully determined dimensions; nothing when one is undetermined or it overflows.
std::optional<uint64_t> determined_product(const Dims& dims) {
    // An empty list yields 1 and so counts as one element. The callers only compare the result
    // with 1, so overflow can share the undetermined answer.
    uint64_t n = 1;
    for (const Dim& d : dims) {
        if (!d || __builtin_mul_overflow(n, *d, &n)) return std::nullopt;
    }
    return n;
}

const SymbolicShape* array_shape(const Type& t) {
    if (auto* l = t.get_if<Type::Logical>()) return &l->shape;
    if (auto* x = t.get_if<Type::Tensor>()) return &x->shape;
    return nullptr;
}

}  // namespace

ArgToken ArgToken::number(double x) { return {x}; }
ArgToken ArgToken::boolean(bool b) { return {b}; }
ArgToken ArgToken::text(std::string s) { return {std::move(s)}; }
ArgToken ArgToken::list(std::vector<ArgToken> items) { return {std::move(items)}; }
ArgToken ArgToken::other() { return {Other{}}; }

bool operator==(const ArgToken& a, const ArgToken& b) { return a.v == b.v; }

Type::Type() : v(Any{}) {}

template <class T>
Type::Type(T&& x)
    requires is_variant<std::remove_cvref_t<T>>
    : v(std::forward<T>(x)) {}

// Every way an alternative is handed over: moved, as a (const) lvalue, or as a const rvalue.
#define MARVEX_TYPE_FROM(A)               \
    template Type::Type(Type::A&&);       \
    template Type::Type(Type::A&);        \
    template Type::Type(const Type::A&);  \
    template Type::Type(const Type::A&&);
// The constructor template is defined only here, so an alternative without its line would fail to
// link elsewhere. The order in Variant matters too: kind() casts the variant index straight to
// Kind.
MARVEX_TYPE_FROM(Int)
MARVEX_TYPE_FROM(Num)
MARVEX_TYPE_FROM(Bool)
MARVEX_TYPE_FROM(Logical)
MARVEX_TYPE_FROM(String)
MARVEX_TYPE_FROM(Tensor)
MARVEX_TYPE_FROM(Cell)
MARVEX_TYPE_FROM(Function)
MARVEX_TYPE_FROM(Void)
MARVEX_TYPE_FROM(Any)
MARVEX_TYPE_FROM(Union)
MARVEX_TYPE_FROM(Struct)
MARVEX_TYPE_FROM(TypeList)
#undef MARVEX_TYPE_FROM
static_assert(std::variant_size_v<Type::Variant> == 13, "one MARVEX_TYPE_FROM line per alternative");

Type::Type(const Type& o) = default;
Type::Type(Type&& o) noexcept = default;
Type& Type::operator=(const Type& o) = default;
Type& Type::operator=(Type&& o) noexcept = default;
Type::~Type() = default;

bool operator==(const Type& a, const Type& b) { return a.v == b.v; }

Type Type::cell_of(Type element) { return Cell{std::nullopt, Box<Type>(std::move(element))}; }

Dims Type::scalar_shape() { return {1, 1}; }

Dims Type::shape_from_dims(const Dims& dims) {
    if (dims.size() == 1) return {dims[0], dims[0]};
    return dims;
}

Type Type::tensor_with_shape(Dims shape) {
    auto n = determined_product(shape);
    // {1, 1} and {} become Num, while {1, undetermined} stays a Tensor because its count is not
    // known.
    if (n && *n == 1) return Num{};
    return Tensor{std::move(shape)};
}

Type Type::numeric_result(const Type& t) {
    switch (t.kind()) {
        case Kind::Int:
        case Kind::Num:
        case Kind::Bool: return Num{};
        case Kind::Logical:
        case Kind::Tensor: {
            const SymbolicShape& s = *array_shape(t);
            if (!s) return Tensor{std::nullopt};
            return tensor_with_shape(*s);
        }
        default: return Any{};
    }
}

Type Type::matrix_result(std::span<const Type> args) {
    if (args.empty()) return Any{};
    return numeric_result(args[0]);
}

// False also covers an undetermined count, so it means not known to be one element rather than
// known to be an array.
bool Type::is_scalar(const Type& t) {
    switch (t.kind()) {
        case Kind::Int:
        case Kind::Num:
        case Kind::Bool: return true;
        case Kind::Logical:
        case Kind::Tensor: {
            const SymbolicShape& s = *array_shape(t);
            if (!s) return false;
            auto n = determined_product(*s);
            return n && *n == 1;
        }
        default: return false;
    }
}

// nullopt has three causes: no array type, an absent shape, or one element. A caller that must
// tell them apart has to look at the type again, as elementwise_binary_result does.
std::optional<Dims> Type::shape_dims(const Type& t) {
    const SymbolicShape* s = array_shape(t);
    if (!s || !*s) return std::nullopt;
    auto n = determined_product(**s);
    if (n && *n == 1) return std::nullopt;
    return **s;
}

Dims Type::broadcast_shape(const Dims& a, const Dims& b) {
    // A one-entry list is a row: [n] is 1-by-n.
    auto as_row = [](const Dims& d, const Dims& other) { return d.size() == 1 && other.size() > 1; };
    // {4} against {3, 1, 2} becomes {1, 4} and gives {3, 4, 2}. Two one-entry lists are left as
    // they are and compared directly.
    const Dims ra = as_row(a, b) ? Dims{1, a[0]} : a;
    const Dims rb = as_row(b, a) ? Dims{1, b[0]} : b;
    const size_t len = std::max(ra.size(), rb.size());
    Dims out;
    out.reserve(len);
    for (size_t k = 0; k < len; ++k) {
        Dim x = k < ra.size() ? ra[k] : Dim(1);
        Dim y = k < rb.size() ? rb[k] : Dim(1);
        // r stays undetermined unless a branch settles it: 2 against 4 conflicts and leaves it
        // open. A known 5 against an open dimension gives 5, but a known 1 settles nothing, since
        // the result then follows the open side.
        Dim r;
        if (x && y) {
            if (*x == *y || *y == 1) {
                r = x;
            } else if (*x == 1) {
                r = y;
            }
        } else if (x) {
            if (*x != 1) r = x;
        } else if (y) {
            if (*y != 1) r = y;
        }
        out.push_back(r);
    }
    return out;
}

Type Type::elementwise_binary_result(std::span<const Type> args) {
    if (args.empty()) return Any{};
    if (args.size() == 1) return elementwise_unary_result(args);
    const Type& a = args[0];
    const Type& b = args[1];
    if (is_scalar(a) && is_scalar(b)) return Num{};
    auto sa = shape_dims(a);
    auto sb = shape_dims(b);
    if (sa && sb) return Tensor{broadcast_shape(*sa, *sb)};
    if (sa) return Tensor{std::move(sa)};
    if (sb) return Tensor{std::move(sb)};
    // No known shape is left here. An array now has an absent shape, or holds one element beside a
    // non-scalar, and wins over Any; pairs such as Num and String fall through to Num.
    auto is_array = [](const Type& t) { return t.kind() == Kind::Logical || t.kind() == Kind::Tensor; };
    if (is_array(a) || is_array(b)) return Tensor{std::nullopt};
    if (a.kind() == Kind::Any || b.kind() == Kind::Any) return Any{};
    return Num{};
}

Type Type::elementwise_unary_result(std::span<const Type> args) {
    if (args.empty()) return Any{};
    return numeric_result(args[0]);
}

Type Type::from_dims(const SymbolicShape& shape) {
    if (!shape) return Tensor{std::nullopt};
    return tensor_with_shape(*shape);
}

Dims dims_from_tokens(std::span<const ArgToken> tokens) {
    Dims out;
    out.reserve(tokens.size());
    for (const ArgToken& t : tokens) {
        Dim d;
        if (const double* v = t.as_number(); v && std::isfinite(*v)) {
            double b = std::round(*v);  // halves away from zero
            // 2.5 rounds to 3 and misses by 0.5, so it stays undetermined, while 3.0000000001
            // gives 3.
            if (b >= 0 && std::fabs(*v - b) <= 1e-9) {
                // The literal rounds to 2^64 as a double, and converting a value that large to
                // uint64_t is undefined, so the comparison must come before the cast.
                d = b >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(b);
            }
        }
        out.push_back(d);
    }
    return out;
}

Dims dims_from_args_at(std::span<const ArgToken> tokens, size_t index) {
    if (index < tokens.size()) {
        // A list stands alone and later tokens are ignored. Without one, all remaining tokens
        // count as dimensions, and an index past the end gives an empty list.
        if (auto* list = tokens[index].as_list()) return dims_from_tokens(*list);
        return dims_from_tokens(tokens.subspan(index));
    }
    return {};
}

std::optional<Dims> dims_from_second_arg(std::span<const ArgToken> tokens) {
    if (tokens.size() < 2) return std::nullopt;
    auto* list = tokens[1].as_list();
    if (!list) return std::nullopt;
    for (const ArgToken& t : *list) {
        // A nested list rejects the whole argument, while another non-number item only becomes an
        // undetermined dimension.
        if (t.as_list()) return std::nullopt;
    }
    return dims_from_tokens(*list);
}

std::optional<std::string> arg_text_at(std::span<const ArgToken> tokens, size_t index) {
    if (index >= tokens.size()) return std::nullopt;
    if (auto* s = tokens[index].as_text()) return ascii_lower(*s);
    return std::nullopt;
}

namespace {

// The shape of a Logical or Tensor type that is not known to hold one element (itself possibly
// unknown); nothing for other types.
std::optional<SymbolicShape> nonscalar_shape(const Type& t) {
    // The outer optional says whether t is such an array, the inner one whether its shape is
    // known; callers must test both in that order.
    if (Type::is_scalar(t)) return std::nullopt;
    if (auto* l = t.get_if<Type::Logical>()) return l->shape;
    if (auto* n = t.get_if<Type::Tensor>()) return n->shape;
    return std::nullopt;
}

}  // namespace

Type Type::complex_result(std::span<const Type> args) {
    if (args.size() == 1) {
        const Type& t = args[0];
        if (t.get_if<Int>() || t.get_if<Num>() || t.get_if<Bool>()) return Num{};
        if (auto* l = t.get_if<Logical>()) return Type::from_dims(l->shape);
        if (auto* n = t.get_if<Tensor>()) return Type::from_dims(n->shape);
        return Any{};
    }
    if (args.size() != 2) return Any{};
    if (Type::is_scalar(args[0]) && Type::is_scalar(args[1])) return Num{};
    const auto sa = nonscalar_shape(args[0]);
    const auto sb = nonscalar_shape(args[1]);
    if (sa && sb) {
        if (!*sa && !*sb) return Tensor{};
        // Undetermined entries compare equal, so {2, open} matches {2, open}. Nothing expands
        // here, unlike elementwise_binary_result: {3, 1} with {1, 4} gives Any.
        if (*sa && *sb && **sa == **sb) return Tensor{*sa};
        return Any{};
    }
    if (sa || sb) {
        const auto& s = sa ? *sa : *sb;
        if (Type::is_scalar(sa ? args[1] : args[0])) return Type::from_dims(s);
        if (!s) return Tensor{};
    }
    return Any{};
}


}  // namespace marvex_builtins
