/*
 * Turns gpuArray's argument list into an Options record and its host input into converted doubles.
 * read_sizes runs first and returns the index where read_options must go on; both fill the same
 * Options. prototype_class is needed only when no class word was given. host_tensor then yields
 * column-major doubles and convert changes them to the target class in place, before any upload.
 * Failures are returned as errors built from one shared table.
 */
#include "marvex/marvex-runtime/builtins/acceleration/gpu/gpuarray_support.hpp"

#include <algorithm>
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"

namespace marvex_runtime::builtins::acceleration::gpu::gpuarray_support {

// The rows must stand in the order of the Row enum, since error picks a row by its enum value. A
// new error needs an entry at the same position in both, and the array size changed.
const ErrorRow kRows[14] = {
    {"MX.GPUARRAY.NO_PROVIDER", "No acceleration provider is registered for host/device transfers.",
     "gpuArray: no acceleration provider registered", "Marvex:gpuArray:NoProvider"},
    {"MX.GPUARRAY.OPTION_ARGUMENT", "Option tail contains non-text values where class tags/keywords are expected.",
     "gpuArray: invalid option argument", "Marvex:gpuArray:OptionArgument"},
    {"MX.GPUARRAY.LIKE_MISSING", "Keyword `like` is supplied without a following prototype value.",
     "gpuArray: expected a prototype value after 'like'", "Marvex:gpuArray:LikeMissingPrototype"},
    {"MX.GPUARRAY.LIKE_DUPLICATE", "Keyword `like` appears more than once.", "gpuArray: duplicate 'like' qualifier",
     "Marvex:gpuArray:LikeDuplicate"},
    {"MX.GPUARRAY.CODISTRIBUTED_UNSUPPORTED", "Distributed/codistributed qualifiers are requested.",
     "gpuArray: codistributed arrays are not supported yet", "Marvex:gpuArray:CodistributedUnsupported"},
    {"MX.GPUARRAY.CONFLICTING_TYPE", "Multiple incompatible class qualifiers are supplied.",
     "gpuArray: conflicting type qualifiers supplied", "Marvex:gpuArray:ConflictingTypeQualifiers"},
    {"MX.GPUARRAY.UNKNOWN_OPTION", "Text option is not a recognized class/keyword token.",
     "gpuArray: unrecognised option", "Marvex:gpuArray:UnknownOption"},
    {"MX.GPUARRAY.SIZE_ARGUMENT",
     "Size arguments are malformed (not finite integers, negative, or invalid combinations).",
     "gpuArray: invalid size argument", "Marvex:gpuArray:InvalidSizeArgument"},
    {"MX.GPUARRAY.LIKE_PROTOTYPE", "`like` prototype is unsupported for type inference.",
     "gpuArray: invalid 'like' prototype", "Marvex:gpuArray:InvalidLikePrototype"},
    {"MX.GPUARRAY.INPUT_TYPE", "Input value type cannot be uploaded/coerced to supported gpuArray storage.",
     "gpuArray: unsupported input type", "Marvex:gpuArray:UnsupportedInputType"},
    {"MX.GPUARRAY.CONVERSION", "Requested dtype conversion cannot be performed (for example NaN->logical).",
     "gpuArray: conversion failed", "Marvex:gpuArray:ConversionFailed"},
    {"MX.GPUARRAY.RESHAPE", "Requested shape does not preserve the element count.",
     "gpuArray: cannot reshape gpuArray into requested size", "Marvex:gpuArray:ReshapeMismatch"},
    {"MX.GPUARRAY.PROVIDER_IO", "Provider upload/download interaction fails.", "gpuArray: provider I/O failed",
     "Marvex:gpuArray:ProviderIO"},
    {"MX.GPUARRAY.INTERNAL", "Internal tensor/container conversion fails.", "gpuArray: internal error",
     "Marvex:gpuArray:InternalError"},
};
const BuiltinErrors kErrors{"gpuArray", kRows};

// Only the identifier comes from the row, so several detailed messages can share one identifier;
// the size errors, for instance, all carry InvalidSizeArgument.
RuntimeError error(Row r, std::string text) { return kErrors.message(std::move(text), kRows[r].identifier); }
RuntimeError error(Row r) { return kErrors.row(r); }

namespace {

qv::Result<uint64_t, RuntimeError> size_of_number(double x) {
    if (!std::isfinite(x)) return qv::fail(error(kSizeArgument, "gpuArray: size arguments must be finite integers"));
    const double r = std::round(x);
    // The tolerance is the gap between 1 and the next double. 1.0000000000000002 differs from 1 by
    // exactly that and is accepted as 1, while 3.0000000000000004 is twice as far from 3 and is
    // refused.
    if (std::fabs(r - x) > 2.220446049250313e-16)
        return qv::fail(error(kSizeArgument, "gpuArray: size arguments must be integers"));
    // The test is on the rounded value, so negative zero passes and becomes size 0.
    if (r < 0) return qv::fail(error(kSizeArgument, "gpuArray: size arguments must be non-negative"));
    // The limit is 2^64. Converting a double that large to uint64_t is undefined in C++, so such
    // sizes become the largest uint64_t instead.
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

}  // namespace

// Size arguments from position 1; the index of the first argument that is not one.
qv::Result<size_t, RuntimeError> read_sizes(std::span<const Value> args, Options& o) {
    // Position 0 is the input itself. For X, 2, 3, 'single' the loop collects sizes 2 and 3 and
    // returns 3, the index of the class word; with no options it returns the argument count.
    size_t k = 1;
    for (; k < args.size(); ++k) {
        const Value& v = args[k];
        if (auto* i = v.get_if<IntValue>()) {
            const int64_t n = i->to_i64();
            if (n < 0) return qv::fail(error(kSizeArgument, "gpuArray: size arguments must be non-negative integers"));
            o.sizes.push_back(static_cast<uint64_t>(n));
        } else if (auto* x = v.get_if<double>()) {
            o.sizes.push_back(QV_TRY(size_of_number(*x)));
        } else if (auto* t = v.get_if<Tensor>()) {
            // A vector must be the first size argument. Scalars may follow it, so [2 3], 1 gives
            // 2-by-3-by-1, but 2, [3 1] fails.
            if (o.vector_seen || !o.sizes.empty())
                return qv::fail(error(kSizeArgument, "gpuArray: size vectors cannot be combined with scalar dimensions"));
            // The flag is needed besides the size list because an empty vector adds no sizes:
            // after [] a second vector is still refused. With [] alone the list stays empty and no
            // reshape takes place.
            o.vector_seen = true;
            for (double e : t->data) o.sizes.push_back(QV_TRY(size_of_number(e)));
        } else {
            // Text, logical values and cells end the sizes without an error here; read_options
            // decides whether they are acceptable.
            break;
        }
    }
    return k;
}

namespace {

// Expects a word already trimmed and in lower case. An empty result means the word names no class,
// which the caller reports.
std::optional<TargetClass> class_word(std::string_view w) {
    constexpr std::pair<std::string_view, IntClass> kInts[] = {
        {"int8", IntClass::I8},   {"int16", IntClass::I16},   {"int32", IntClass::I32},   {"int64", IntClass::I64},
        {"uint8", IntClass::U8},  {"uint16", IntClass::U16},  {"uint32", IntClass::U32},  {"uint64", IntClass::U64},
        {"int", IntClass::I32}};
    // The integer field keeps its default for every class that is not an integer one, so two
    // spellings such as 'single' and 'float32' compare equal in the conflict check.
    if (w == "double") return TargetClass{};
    if (w == "single" || w == "float32") return TargetClass{Target::Single};
    if (w == "logical" || w == "bool" || w == "boolean") return TargetClass{Target::Logical};
    for (const auto& [text, c] : kInts)
        if (w == text) return TargetClass{Target::Int, c};
    return std::nullopt;
}

}  // namespace

qv::Status<RuntimeError> read_options(std::span<const Value> args, size_t k, Options& o) {
    for (; k < args.size(); ++k) {
        // A number can convert to text here, so a size placed after a class word is not read as a
        // size: in X, 'single', 5 it ends as the unrecognised option '5'. A cell does not convert
        // and fails at once.
        auto text = value_to_scalar_string(args[k]);
        if (!text)
            return qv::fail(error(kOptionArgument, "gpuArray: unexpected argument " + args[k].fmt_debug() +
                                                       "; expected a class string or the keyword 'like'"));
        const std::string w = ascii_lower(trim_unicode_space(*text));
        if (w == "like") {
            // Tested before the duplicate check, so 'like', 1, 'like' reports a missing prototype
            // and 'like', 1, 'like', 2 a duplicate.
            if (k + 1 >= args.size()) return qv::fail(error(kLikeMissing));
            if (o.prototype) return qv::fail(error(kLikeDuplicate));
            // The index moves past the prototype too, so that a text prototype is not read again
            // as an option.
            o.prototype = args[++k];
        } else if (w == "gpuarray") {
        } else if (w == "distributed" || w == "codistributed") {
            return qv::fail(error(kCodistributed));
        } else if (auto c = class_word(w)) {
            // Repeating a class is fine under any of its names, as with 'int' and 'int32'. An
            // explicit 'double' counts as a choice, so it conflicts with 'single' although double
            // is also the default.
            if (o.cls && *o.cls != *c) return qv::fail(error(kConflicting));
            o.cls = c;
        } else {
            return qv::fail(kErrors.row(kUnknownOption, "unrecognised option '" + w + "'"));
        }
    }
    return qv::Ok{};
}

// Only the kind of the prototype matters, not its values or size. Characters stand for double,
// while a string scalar is refused.
qv::Result<TargetClass, RuntimeError> prototype_class(const Value& p) {
    switch (p.kind()) {
        case Value::Kind::Int: return TargetClass{Target::Int, p.as<IntValue>().int_class()};
        case Value::Kind::Num:
        case Value::Kind::CharArray:
        case Value::Kind::Tensor: return TargetClass{};
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: return TargetClass{Target::Logical};
        case Value::Kind::GpuTensor:
            return marvex_builtins::handle_is_logical(p.as<GpuTensorHandle>()) ? TargetClass{Target::Logical}
                                                                                : TargetClass{};
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor:
            return qv::fail(error(kLikePrototype,
                                  "gpuArray: complex prototypes are not supported yet; provide real-valued inputs"));
        case Value::Kind::String:
            return qv::fail(error(kLikePrototype,
                                  "gpuArray: 'like' does not accept MATLAB string scalars; convert to char() first"));
        case Value::Kind::StringArray:
            return qv::fail(
                error(kLikePrototype, "gpuArray: 'like' does not accept string arrays; convert to char arrays first"));
        default:
            return qv::fail(error(kLikePrototype, "gpuArray: unsupported 'like' prototype type " + p.fmt_debug() +
                                                      "; expected numeric or logical values"));
    }
}

namespace {

Built<Tensor> chars_tensor(const CharArray& c) {
    std::vector<double> data;
    data.reserve(c.data.size());
    // CharArray stores its characters row by row and a Tensor column by column, so the outer loop
    // runs over columns. ['ab'; 'cd'] is stored as 97 98 99 100 and comes out as 97 99 98 100.
    for (uint64_t col = 0; col < c.cols; ++col)
        for (uint64_t r = 0; r < c.rows; ++r) data.push_back(static_cast<double>(c.data[r * c.cols + col]));
    return make_tensor(std::move(data), {c.rows, c.cols});
}

}  // namespace

qv::Result<Tensor, RuntimeError> host_tensor(const Value& x) {
    // Starts as a failure so that t has a value before the switch. The cases that break all
    // replace it; the others return directly.
    Built<Tensor> t = qv::fail(std::string());
    switch (x.kind()) {
        // The integer passes through a double, which holds whole numbers exactly up to 2^53 in
        // magnitude.
        case Value::Kind::Int: t = make_tensor({static_cast<double>(x.as<IntValue>().to_i64())}, {1, 1}); break;
        case Value::Kind::Num: t = make_tensor({x.as<double>()}, {1, 1}); break;
        case Value::Kind::Bool: t = make_tensor({x.as<bool>() ? 1.0 : 0.0}, {1, 1}); break;
        case Value::Kind::LogicalArray: return Tensor::from_logical(x.as<LogicalArray>());
        case Value::Kind::CharArray: t = chars_tensor(x.as<CharArray>()); break;
        // A string becomes a single row of characters first, so "abc" gives a 1-by-3 tensor.
        case Value::Kind::String: t = chars_tensor(make_char_row(x.as<std::string>())); break;
        case Value::Kind::Tensor: return x.as<Tensor>();
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor:
            return qv::fail(error(kInputType, "gpuArray: complex inputs are not supported yet; split real and "
                                              "imaginary parts before uploading"));
        case Value::Kind::StringArray:
            return qv::fail(error(
                kInputType, "gpuArray: string arrays are not supported yet; convert to char arrays with CHAR first"));
        default:
            return qv::fail(kErrors.row(kInputType, "unsupported input type for GPU transfer: " + x.fmt_debug()));
    }
    // Reached only by the kinds built through make_tensor; a failure there is reported as an
    // internal error, not as a bad input type.
    if (!t) return qv::fail(error(kInternal, "gpuArray: " + t.error()));
    return std::move(t).value();
}

namespace {

std::pair<double, double> int_bounds(IntClass c) {
    switch (c) {
        case IntClass::I8: return {-128.0, 127.0};
        case IntClass::I16: return {-32768.0, 32767.0};
        case IntClass::I32: return {-2147483648.0, 2147483647.0};
        // The largest int64 value, 2^63 - 1, has no exact double, so the upper bound is 2^63; the
        // uint64 bound below is 2^64 for the same reason.
        case IntClass::I64: return {-9223372036854775808.0, 9223372036854775808.0};
        case IntClass::U8: return {0.0, 255.0};
        case IntClass::U16: return {0.0, 65535.0};
        case IntClass::U32: return {0.0, 4294967295.0};
        default: return {0.0, 18446744073709551616.0};
    }
}

}  // namespace

// The values converted in place, in one pass.
qv::Status<RuntimeError> convert(std::vector<double>& data, TargetClass c) {
    // On failure the elements before the offending one are already changed, so the caller must
    // drop the data, as upload does with its own vector.
    switch (c.kind) {
        case Target::Double: break;
        case Target::Single:
            // Rounds to the nearest single value and widens back, so the buffer still holds
            // doubles. Values beyond the single range become infinite, as 1e39 does.
            for (double& x : data) x = static_cast<double>(static_cast<float>(x));
            break;
        case Target::Logical:
            for (double& x : data) {
                // NaN has to be caught first, because it compares unequal to zero and would
                // otherwise turn into 1. Negative zero compares equal to zero and gives 0.
                if (std::isnan(x)) return qv::fail(error(kConversion, "gpuArray: cannot convert NaN to logical"));
                x = x != 0.0 ? 1.0 : 0.0;
            }
            break;
        case Target::Int: {
            const auto [lo, hi] = int_bounds(c.int_class);
            // NaN is handled apart because clamp would pass it through; it becomes the lower
            // bound, -128 for int8 and 0 for uint8. Halves round away from zero, so -1.5 gives -2,
            // and infinities end at the bounds.
            for (double& x : data) x = std::isnan(x) ? lo : std::clamp(std::round(x), lo, hi);
            break;
        }
    }
    return qv::Ok{};
}

}  // namespace marvex_runtime::builtins::acceleration::gpu::gpuarray_support
