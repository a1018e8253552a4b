// The creation frame: how array-creation builtins read sizes, prototypes, class words and 'like',
// the size guard before their allocations, the constant-array builders, and the static result
// type they register.
//
// Readers answer plain texts that already begin with the builtin's name; each builtin turns them
// into its own runtime error. What differs between builtins (class words, prototype rules, error
// texts, one-element results) stays in the builtin's file and reaches the frame as rules.
#pragma once

#include <complex>
#include <initializer_list>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/types.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {
class AccelProvider;
}

namespace marvex_runtime::builtins::common::random_args {

using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::ArgToken;
using marvex_builtins::Built;
using marvex_builtins::ComplexTensor;
using marvex_builtins::LogicalArray;
using marvex_builtins::NumericDType;
using marvex_builtins::ResolverContext;
using marvex_builtins::RuntimeError;
using marvex_builtins::Shape;
using marvex_builtins::Tensor;
using marvex_builtins::Type;
using marvex_builtins::Value;

// ---------------------------------------------------------------------------------------------
// Size and prototype arguments

// A size argument's dimensions, nothing when the value is not a size argument (a logical array,
// a numeric array that fails the dimension checks, any non-numeric kind), or "{builtin}: {reason}"
// when a number, an integer or a one-element device array fails them.
Built<std::optional<Shape>> size_from_args(std::string_view builtin, const Value& v);

// The dimensions a prototype stands for: [1, 1] for scalars and strings, the shape of arrays,
// [rows, cols] of char and cell arrays; "{builtin}: unsupported prototype {value}" for structs,
// objects, handles, functions and the other kinds.
Built<Shape> prototype_shape(const Value& v, std::string_view builtin);

// prototype_shape's dimensions; nothing for the kinds it refuses.
std::optional<Shape> prototype_dims(const Value& v);
// The same with String and StringArray refused as well (ones, eye, zeros, true and false).
std::optional<Shape> non_text_prototype_shape(const Value& v);

// ---------------------------------------------------------------------------------------------
// The creation argument scan

// What decides the class of a creation result. GpuArray is the class word of zeros alone.
struct OutputTemplate {
    enum class Kind : uint8_t { Double, Single, Logical, Complex, GpuArray, Like };
    Kind kind = Kind::Double;
    Value prototype;  // Like: the prototype
};

// A builtin's way of turning a message into its runtime error (with or without its name set).
using ErrorMaker = RuntimeError (*)(std::string message);

// What a builtin makes of an option word: the class it records (none for a word accepted without
// effect), or the error text when `error` is not empty.
struct WordVerdict {
    std::optional<OutputTemplate::Kind> kind;
    std::string error;
};

// One builtin's entries in the scan. The texts are whole messages.
struct CreationRules {
    ErrorMaker error;
    // The size verdict of a value that is not an option word (size_from_args for most).
    Built<std::optional<Shape>> (*size)(std::string_view builtin, const Value& v);
    // The prototype rule; a refused prototype fails with `prototype_prefix`, "unsupported
    // prototype " and the value's debug text, made by `prototype_error` when given.
    std::optional<Shape> (*prototype)(const Value& v);
    std::string_view prototype_prefix;
    ErrorMaker prototype_error = nullptr;
    // An option word other than "like" (ASCII-lowered); `like_seen` tells whether a 'like' came
    // before.
    WordVerdict (*word)(std::string_view builtin, std::string_view word, bool like_seen);
    std::string_view builtin;
    std::string_view multiple_like;
    std::string_view like_after_class;
    std::string_view missing_prototype;
    // The 'like'-after-class message naming the class set, in place of `like_after_class`.
    std::string (*class_conflict)(OutputTemplate::Kind) = nullptr;
};

// The scan's outcome.
struct CreationArgs {
    Shape dims;      // sizes if any were given ([n] widened to [n, n]), else the prototype's, else [1, 1]
    uint64_t count;  // their element count, checked not to overflow
    std::optional<Value> like;
    std::optional<OutputTemplate::Kind> class_word;
    std::optional<Value> implicit_prototype;  // the first value that was neither a word nor a size

    // The 'like' prototype, else the class word, else the implicit prototype, else `fallback`.
    OutputTemplate output_template(OutputTemplate::Kind fallback) &&;
};

// Reads the arguments left to right: option words (a String, a one-element StringArray or a
// one-row CharArray), 'like' with its prototype, and size or prototype values.
qv::Result<CreationArgs, RuntimeError> scan_creation_args(std::span<const Value> args, const CreationRules& rules);

// ---------------------------------------------------------------------------------------------
// The size guard, the builders and the results

// The element count of `dims` when `element_bytes` per element fit in memory:
// "{builtin}: array of size [..] has too many elements" when the count passes 64 bits,
// "{builtin}: array of size [..] is too large for memory" beyond the machine's physical memory.
Built<uint64_t> checked_allocation(std::string_view builtin, std::span<const uint64_t> dims, uint64_t element_bytes);

// Arrays of `dims` holding one value everywhere (a Tensor, LogicalArray or ComplexTensor), built
// after the size guard; one element stays an array.
Built<Value> filled_tensor(std::string_view builtin, Shape dims, double value, NumericDType dtype = NumericDType::F64);
Built<Value> filled_logical(std::string_view builtin, Shape dims, bool value);
Built<Value> filled_complex(std::string_view builtin, Shape dims, std::complex<double> value);

// Zeros with one on the leading diagonal (min(d1, d2) positions) of every 2-D page; all zeros
// for fewer than two dimensions.
enum class IdentityClass : uint8_t { Double, Logical, Complex };
Built<Value> identity_array(std::string_view builtin, Shape dims, IdentityClass cls);

// A host Tensor value copied to the device by the provider's upload; nothing when that fails.
std::optional<Value> upload_tensor(marvex_builtins::AccelProvider& provider, const Value& host);

// A device value's host copy (other values unchanged), or the gather error's text.
Built<Value> gathered(const Value& v);

// A device fallback written through the logging facade with the builtin's module path as the
// target; the parts are joined only when the level is on.
enum class LogLevel : uint8_t { Debug, Warn };
void log_fallback(LogLevel level, std::string_view target, std::initializer_list<std::string_view> parts);

// Parts joined into one message.
std::string join_text(std::initializer_list<std::string_view> parts);

// The builtin's result, or its error made from the text.
BuiltinResult finish(Built<Value> result, ErrorMaker error);

// ---------------------------------------------------------------------------------------------
// Static result type

// The type resolver of zeros, ones, eye, rand and randn: no arguments give the number scalar, a
// string argument anything, constant sizes a tensor of that shape, else a tensor of the rank the
// argument types tell.
Type creation_type_resolver(std::span<const Type> args, const ResolverContext& ctx);
// The shape part of that rule over a builtin's own size arguments (fill and randi): the constant
// sizes, else the rank the argument types tell, else an open shape.
marvex_builtins::SymbolicShape creation_shape(std::span<const Type> args, std::span<const ArgToken> tokens);

}  // namespace marvex_runtime::builtins::common::random_args
