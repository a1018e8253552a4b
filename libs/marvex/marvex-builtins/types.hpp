// Static type descriptors of the builtin registry, the constant-argument tokens that type
// resolvers see, and the shape operations that resolvers share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace marvex_builtins {

// A heap-held value with value semantics (deep copy, deep equality).
template <class T>
class Box {
public:
    Box(T v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT
    Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        p_ = std::make_unique<T>(*o.p_);
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    const T& operator*() const { return *p_; }
    const T* operator->() const { return p_.get(); }
    friend bool operator==(const Box& a, const Box& b) { return *a.p_ == *b.p_; }

private:
    std::unique_ptr<T> p_;
};

// One constant argument of a call, as option scanning and type resolution see it.
struct ArgToken {
    struct Other {
        bool operator==(const Other&) const = default;
    };
    // Number, Bool, Text (ASCII letters lowered), List (all Number or all Bool), Other.
    std::variant<double, bool, std::string, std::vector<ArgToken>, Other> v;

    // Defined in types.cpp, as the comparison, so the variant's members are instantiated once.
    static ArgToken number(double x);
    static ArgToken boolean(bool b);
    static ArgToken text(std::string s);
    static ArgToken list(std::vector<ArgToken> items);
    static ArgToken other();

    const double* as_number() const { return std::get_if<double>(&v); }
    const bool* as_bool() const { return std::get_if<bool>(&v); }
    const std::string* as_text() const { return std::get_if<std::string>(&v); }
    const std::vector<ArgToken>* as_list() const { return std::get_if<std::vector<ArgToken>>(&v); }
    bool is_other() const { return std::holds_alternative<Other>(v); }

    friend bool operator==(const ArgToken& a, const ArgToken& b);
};

// A dimension is an optional count (absent: undetermined); a shape an optional dimension list.
using Dim = std::optional<uint64_t>;
using Dims = std::vector<Dim>;
using SymbolicShape = std::optional<Dims>;

class Type {
public:
    enum class Kind : uint8_t { Int, Num, Bool, Logical, String, Tensor, Cell, Function, Void, Any, Union, Struct, TypeList };

    struct Int {
        bool operator==(const Int&) const = default;
    };
    struct Num {
        bool operator==(const Num&) const = default;
    };
    struct Bool {
        bool operator==(const Bool&) const = default;
    };
    struct Logical {
        SymbolicShape shape;
        bool operator==(const Logical&) const = default;
    };
    struct String {
        bool operator==(const String&) const = default;
    };
    struct Tensor {
        SymbolicShape shape;
        bool operator==(const Tensor&) const = default;
    };
    struct Cell {
        std::optional<uint64_t> length;
        std::optional<Box<Type>> element;
        friend bool operator==(const Cell&, const Cell&) = default;
    };
    struct Function {
        std::vector<Type> params;
        Box<Type> returns;
        friend bool operator==(const Function&, const Function&) = default;
    };
    struct Void {
        bool operator==(const Void&) const = default;
    };
    struct Any {
        bool operator==(const Any&) const = default;
    };
    struct Union {
        std::vector<Type> members;
        friend bool operator==(const Union&, const Union&) = default;
    };
    struct Struct {
        std::optional<std::vector<std::string>> fields;
        bool operator==(const Struct&) const = default;
    };
    struct TypeList {
        std::vector<Type> items;
        friend bool operator==(const TypeList&, const TypeList&) = default;
    };

    using Variant = std::variant<Int, Num, Bool, Logical, String, Tensor, Cell, Function, Void, Any, Union, Struct, TypeList>;

    // The constructors, assignments and destructor are defined (and the converting constructor
    // instantiated for every alternative) in types.cpp, so the variant's special members are
    // instantiated there once.

    // Any.
    Type();
    Type(const Type& o);
    Type(Type&& o) noexcept;
    Type& operator=(const Type& o);
    Type& operator=(Type&& o) noexcept;
    ~Type();
    template <class T>
    static constexpr bool is_variant = []<size_t... I>(std::index_sequence<I...>) {
        return (std::is_same_v<T, std::variant_alternative_t<I, Variant>> || ...);
    }(std::make_index_sequence<std::variant_size_v<Variant>>{});

    template <class T>
    Type(T&& x)
        requires is_variant<std::remove_cvref_t<T>>;  // NOLINT

    Kind kind() const { return static_cast<Kind>(v.index()); }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&v);
    }

    // Cell of `element` with an undetermined length.
    static Type cell_of(Type element);
    // [1, 1], both determined.
    static Dims scalar_shape();
    // The same dimensions; a single dimension n becomes [n, n].
    static Dims shape_from_dims(const Dims& dims);
    // Num when every dimension is determined and their product is exactly 1; else Tensor.
    static Type tensor_with_shape(Dims shape);
    // Type of a numeric result computed from a value of type t.
    static Type numeric_result(const Type& t);
    // numeric_result of the first argument type; Any without arguments (matrix operators).
    static Type matrix_result(std::span<const Type> args);
    static bool is_scalar(const Type& t);
    // The shape of a Logical or Tensor unless it is fully determined with product 1.
    static std::optional<Dims> shape_dims(const Type& t);
    // Implicit-expansion shape of two dimension lists, aligned at their first dimension: the
    // shorter list is padded with 1s at its end, and a one-entry list [n] against a longer one
    // reads as [1, n].
    static Dims broadcast_shape(const Dims& a, const Dims& b);

    // Result types of the elementwise builtins, from the argument types.
    static Type elementwise_binary_result(std::span<const Type> args);
    static Type elementwise_unary_result(std::span<const Type> args);
    // Result type of complex(A) and complex(A, B): one-element operands give Num, a real array its
    // own shape, two arrays of the same known (or both unknown) shape that shape.
    static Type complex_result(std::span<const Type> args);
    // Tensor with an absent shape for an absent shape; else tensor_with_shape of a copy.
    static Type from_dims(const SymbolicShape& shape);

    friend bool operator==(const Type& a, const Type& b);

    Variant v;
};

// Resolver context: the constant argument tokens of the call being typed.
struct ResolverContext {
    std::span<const ArgToken> tokens;
};

// One dimension per token: a finite number within 1e-9 of a non-negative whole number gives it
// (saturating at 2^64 - 1); anything else is undetermined.
Dims dims_from_tokens(std::span<const ArgToken> tokens);
// The list token at index, else the tokens from index on.
Dims dims_from_args_at(std::span<const ArgToken> tokens, size_t index);
// The second token when it is a list without nested lists.
std::optional<Dims> dims_from_second_arg(std::span<const ArgToken> tokens);
// The text token at index, ASCII letters lowered.
std::optional<std::string> arg_text_at(std::span<const ArgToken> tokens, size_t index);

}  // namespace marvex_builtins
