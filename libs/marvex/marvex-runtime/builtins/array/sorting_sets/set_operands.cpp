// The operands of the set builtins: each brought into its value domain, pairs into one domain.
#include <complex>
#include <utility>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_frame.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

// Internals in a namespace of their own: a unity batch compiles the family as one file.
namespace set_operands {
namespace {

// Sorts the operands of the set builtins into four array forms: real tensor, complex, char and
// string. A single operand is dispatched by its kind, while a pair is first tested for a shared
// domain, then optionally promoted to complex, and otherwise sent through real tensors. Device
// arrays take a separate path that downloads them and always yields real tensors. Operands are
// moved along the way, so every kind test has to come before the conversion that spends the value.
Built<ComplexTensor> complex_scalar(std::complex<double> z) {
    return marvex_builtins::make_complex_tensor({z}, {1, 1});
}
Built<StringArray> string_scalar(std::string s) {
    return marvex_builtins::make_string_array({std::move(s)}, {1, 1});
}

bool is_complex(const Value& v) {
    return v.is<std::complex<double>>() || v.is<ComplexTensor>();
}
bool is_text(const Value& v) {
    return v.is<std::string>() || v.is<StringArray>();
}

// Guards wrapped, which handles exactly these kinds; numbers, logicals and device arrays must take
// another route.
bool own_domain(const Value& v) {
    return is_complex(v) || is_text(v) || v.is<CharArray>();
}

// A value of complex, string or char kind as its array (scalars as 1-by-1).
qv::Result<SetOperand, RuntimeError> wrapped(Value& v, const BuiltinErrors& errors) {
    auto internal = [&](const std::string& m) {
        return set_error(errors, "Internal", std::string(errors.builtin()) + ": " + m);
    };
    if (auto* z = v.get_if<std::complex<double>>()) {
        auto c = complex_scalar(*z);
        if (!c) return qv::fail(internal(c.error()));
        return SetOperand(std::move(c).value());
    }
    if (auto* s = v.get_if<std::string>()) {
        // Moves the text out of the caller's value, so v must not be read for its contents
        // afterwards.
        auto a = string_scalar(std::move(*s));
        if (!a) return qv::fail(internal(a.error()));
        return SetOperand(std::move(a).value());
    }
    if (auto* c = v.get_if<ComplexTensor>()) return SetOperand(std::move(*c));
    if (auto* s = v.get_if<StringArray>()) return SetOperand(std::move(*s));
    // Reached only when the four kinds above did not match, so the value has to be a CharArray, as
    // own_domain ensures.
    return SetOperand(std::move(v.as<CharArray>()));
}

// The suffix picks the error row, letting callers report the same refusal either as Internal or as
// an unsupported type.
qv::Result<Tensor, RuntimeError> into_tensor(Value v, const BuiltinErrors& errors, std::string_view suffix) {
    auto t = common::tensor::value_into_tensor(errors.builtin(), std::move(v));
    if (!t) return qv::fail(set_error(errors, suffix, t.error()));
    return std::move(t).value();
}

}  // namespace
}  // namespace set_operands

qv::Result<SetOperand, RuntimeError> set_operand(Value a, const BuiltinErrors& errors) {
    if (set_operands::own_domain(a)) return set_operands::wrapped(a, errors);
    // Device arrays are not among these kinds and end in the error below.
    if (a.is<IntValue>() || a.is<double>() || a.is<bool>() || a.is<LogicalArray>() || a.is<Tensor>())
        return SetOperand(QV_TRY(set_operands::into_tensor(std::move(a), errors, "Internal")));
    // The value is still intact here, since it is moved only in the branch that returns, so its
    // debug form can be printed.
    return qv::fail(set_error(errors, "UnsupportedInputType",
                              std::string(errors.builtin()) + ": unsupported input type " + a.fmt_debug() +
                                  "; expected numeric, logical, char, string, or complex values"));
}

qv::Result<SetPair, RuntimeError> set_pair(Value a, Value b, const BuiltinErrors& errors, bool promote_complex,
                                           std::string_view unsupported) {
    // Taken before either operand is moved, as both flags are needed again for the promotion
    // choice.
    const bool ca = set_operands::is_complex(a), cb = set_operands::is_complex(b);
    const bool same_domain = (ca && cb) || (set_operands::is_text(a) && set_operands::is_text(b)) ||
                             (a.is<CharArray>() && b.is<CharArray>());
    if (same_domain) {
        // A is wrapped first, so its error is the one reported if both would fail.
        SetOperand x = QV_TRY(set_operands::wrapped(a, errors));
        SetOperand y = QV_TRY(set_operands::wrapped(b, errors));
        return SetPair{std::move(x), std::move(y)};
    }
    // Exactly one side is complex at this point, because two complex operands have already
    // returned.
    if (promote_complex && (ca || cb)) {
        // The real side gains zero imaginary parts; A is converted before B.
        auto promote = [&](Value& v) -> qv::Result<SetOperand, RuntimeError> {
            if (set_operands::is_complex(v)) return set_operands::wrapped(v, errors);
            Tensor t = QV_TRY(set_operands::into_tensor(std::move(v), errors, "Internal"));
            // Each double converts to a complex number with imaginary part 0, so [1 2] becomes
            // 1+0i and 2+0i; the shape is kept.
            std::vector<std::complex<double>> data(t.data.begin(), t.data.end());
            auto c = marvex_builtins::make_complex_tensor(std::move(data), t.shape);
            if (!c) return qv::fail(set_error(errors, "Internal", std::string(errors.builtin()) + ": " + c.error()));
            return SetOperand(std::move(c).value());
        };
        SetOperand x = QV_TRY(promote(a));
        SetOperand y = QV_TRY(promote(b));
        return SetPair{std::move(x), std::move(y)};
    }
    // Mixed domains arrive here too, such as text with numbers, and a complex operand when
    // promotion is off; value_into_tensor decides whether they are accepted.
    Tensor x = QV_TRY(set_operands::into_tensor(std::move(a), errors, unsupported));
    Tensor y = QV_TRY(set_operands::into_tensor(std::move(b), errors, unsupported));
    return SetPair{std::move(x), std::move(y)};
}

qv::Result<SetPair, RuntimeError> gathered_pair(Value a, Value b, const BuiltinErrors& errors) {
    // These pointers look into a and b, so neither may be moved before its download is done. At
    // least one must be a device array, because the last path uses hb without testing it.
    const auto* ha = a.get_if<GpuTensorHandle>();
    const auto* hb = b.get_if<GpuTensorHandle>();
    if (ha && hb) {
        Tensor x = QV_TRY(common::gather_to_host(*ha));
        Tensor y = QV_TRY(common::gather_to_host(*hb));
        return SetPair{std::move(x), std::move(y)};
    }
    if (ha) {
        // The download precedes the partner's conversion, so a download error is reported ahead of
        // a refused partner.
        Tensor x = QV_TRY(common::gather_to_host(*ha));
        auto y = QV_TRY(set_operands::into_tensor(std::move(b), errors, "Internal"));
        return SetPair{std::move(x), std::move(y)};
    }
    // Here B goes first for the same reason, yet the pair is still built as A, B, which matters to
    // builtins like setdiff.
    Tensor y = QV_TRY(common::gather_to_host(*hb));
    return SetPair{QV_TRY(set_operands::into_tensor(std::move(a), errors, "Internal")), std::move(y)};
}

}  // namespace marvex_runtime::builtins::array::sorting_sets
