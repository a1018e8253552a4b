// Option words, operand pairing, output packing and the type resolver of the set builtins.
#include "marvex/marvex-runtime/builtins/array/sorting_sets/set_frame.hpp"

#include <utility>

#include "marvex/marvex-runtime/builtins/array/sorting_sets/sort_evaluation.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::array::sorting_sets {

// Internals in a namespace of their own: a unity batch compiles the family as one file.
namespace set_frame {
namespace {

const ErrorRow* row_for(const BuiltinErrors& errors, std::string_view suffix) {
    for (const ErrorRow& row : errors.rows()) {
        if (!row.identifier) continue;
        const std::string_view id = *row.identifier;
        if (id.size() > suffix.size() && id.ends_with(suffix) && id[id.size() - suffix.size() - 1] == ':') return &row;
    }
    return nullptr;
}

// The order and occurrence words seen last: 2 none yet, 0 or 1 as the option fields code them.
struct Trackers {
    uint8_t order = 2;
    uint8_t occurrence = 2;
};

qv::Status<RuntimeError> apply_word(const std::string& w, SetWords words, SetOptions& o, Trackers& t,
                                    const BuiltinErrors& errors) {
    if (w == "rows") {
        o.rows = true;
        return qv::Ok{};
    }
    if (w == "legacy" || w == "r2012a") return qv::fail(set_row_error(errors, "LegacyOptionUnsupported"));
    if (words != SetWords::RowsOnly && (w == "sorted" || w == "stable")) {
        const uint8_t code = w == "stable";
        if (t.order == 1 - code) return qv::fail(set_row_error(errors, "ConflictingOrderOptions"));
        t.order = code;
        o.stable = code;
        return qv::Ok{};
    }
    if (words == SetWords::OrderAndOccurrence && (w == "first" || w == "last")) {
        const uint8_t code = w == "last";
        if (t.occurrence == 1 - code) return qv::fail(set_row_error(errors, "ConflictingOccurrenceOptions"));
        t.occurrence = code;
        o.last = code;
        return qv::Ok{};
    }
    return qv::fail(
        set_error(errors, "UnknownOption", std::string(errors.builtin()) + ": unrecognised option '" + w + "'"));
}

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
        auto a = string_scalar(std::move(*s));
        if (!a) return qv::fail(internal(a.error()));
        return SetOperand(std::move(a).value());
    }
    if (auto* c = v.get_if<ComplexTensor>()) return SetOperand(std::move(*c));
    if (auto* s = v.get_if<StringArray>()) return SetOperand(std::move(*s));
    return SetOperand(std::move(v.as<CharArray>()));
}

qv::Result<Tensor, RuntimeError> into_tensor(Value v, const BuiltinErrors& errors, std::string_view suffix) {
    auto t = common::tensor::value_into_tensor(errors.builtin(), std::move(v));
    if (!t) return qv::fail(set_error(errors, suffix, t.error()));
    return std::move(t).value();
}

}  // namespace
}  // namespace set_frame

RuntimeError set_error(const BuiltinErrors& errors, std::string_view suffix, std::string text) {
    const ErrorRow* row = set_frame::row_for(errors, suffix);
    if (!row) return errors.message(std::move(text));
    return errors.message(std::move(text), row->identifier);
}

RuntimeError set_row_error(const BuiltinErrors& errors, std::string_view suffix) {
    const ErrorRow* row = set_frame::row_for(errors, suffix);
    if (!row) return errors.message(std::string(errors.builtin()));
    return errors.message(std::string(row->message), row->identifier);
}

qv::Result<SetOptions, RuntimeError> parse_set_options(std::span<const Value> args, SetWords words,
                                                       const BuiltinErrors& errors) {
    const std::vector<marvex_builtins::ArgToken> tokens = common::args_to_option_tokens(args);
    SetOptions o;
    set_frame::Trackers t;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string word;
        const auto* text = std::get_if<std::string>(&tokens[i].v);
        if (text && words != SetWords::RowsOnly) {
            word = *text;
        } else {
            auto s = common::value_to_string(args[i]);
            if (!s) return qv::fail(set_row_error(errors, "InvalidArgument"));
            word = ascii_lower(trim_unicode_space(*s));
        }
        QV_CHECK(set_frame::apply_word(word, words, o, t, errors));
    }
    return o;
}

qv::Result<SetOperand, RuntimeError> set_operand(Value a, const BuiltinErrors& errors) {
    if (set_frame::own_domain(a)) return set_frame::wrapped(a, errors);
    if (a.is<IntValue>() || a.is<double>() || a.is<bool>() || a.is<LogicalArray>() || a.is<Tensor>())
        return SetOperand(QV_TRY(set_frame::into_tensor(std::move(a), errors, "Internal")));
    return qv::fail(set_error(errors, "UnsupportedInputType",
                              std::string(errors.builtin()) + ": unsupported input type " + a.fmt_debug() +
                                  "; expected numeric, logical, char, string, or complex values"));
}

qv::Result<SetPair, RuntimeError> set_pair(Value a, Value b, const BuiltinErrors& errors, bool promote_complex,
                                           std::string_view unsupported) {
    const bool ca = set_frame::is_complex(a), cb = set_frame::is_complex(b);
    const bool same_domain =
        (ca && cb) || (set_frame::is_text(a) && set_frame::is_text(b)) || (a.is<CharArray>() && b.is<CharArray>());
    if (same_domain) {
        SetOperand x = QV_TRY(set_frame::wrapped(a, errors));
        SetOperand y = QV_TRY(set_frame::wrapped(b, errors));
        return SetPair{std::move(x), std::move(y)};
    }
    if (promote_complex && (ca || cb)) {
        // The real side gains zero imaginary parts; A is converted before B.
        auto promote = [&](Value& v) -> qv::Result<SetOperand, RuntimeError> {
            if (set_frame::is_complex(v)) return set_frame::wrapped(v, errors);
            Tensor t = QV_TRY(set_frame::into_tensor(std::move(v), errors, "Internal"));
            std::vector<std::complex<double>> data(t.data.begin(), t.data.end());
            auto c = marvex_builtins::make_complex_tensor(std::move(data), t.shape);
            if (!c) return qv::fail(set_error(errors, "Internal", std::string(errors.builtin()) + ": " + c.error()));
            return SetOperand(std::move(c).value());
        };
        SetOperand x = QV_TRY(promote(a));
        SetOperand y = QV_TRY(promote(b));
        return SetPair{std::move(x), std::move(y)};
    }
    Tensor x = QV_TRY(set_frame::into_tensor(std::move(a), errors, unsupported));
    Tensor y = QV_TRY(set_frame::into_tensor(std::move(b), errors, unsupported));
    return SetPair{std::move(x), std::move(y)};
}

qv::Result<SetPair, RuntimeError> gathered_pair(Value a, Value b, const BuiltinErrors& errors) {
    const auto* ha = a.get_if<GpuTensorHandle>();
    const auto* hb = b.get_if<GpuTensorHandle>();
    if (ha && hb) {
        Tensor x = QV_TRY(common::gather_to_host(*ha));
        Tensor y = QV_TRY(common::gather_to_host(*hb));
        return SetPair{std::move(x), std::move(y)};
    }
    if (ha) {
        Tensor x = QV_TRY(common::gather_to_host(*ha));
        return SetPair{std::move(x), QV_TRY(set_frame::into_tensor(std::move(b), errors, "Internal"))};
    }
    Tensor y = QV_TRY(common::gather_to_host(*hb));
    return SetPair{QV_TRY(set_frame::into_tensor(std::move(a), errors, "Internal")), std::move(y)};
}

qv::Result<std::vector<Tensor>, RuntimeError> host_tensors(std::vector<marvex_builtins::HostTensor> arrays,
                                                           size_t count, const BuiltinErrors& errors) {
    if (arrays.size() != count) {
        return qv::fail(set_error(errors, "Internal",
                                  std::string(errors.builtin()) + ": provider returned " +
                                      std::to_string(arrays.size()) + " arrays, expected " + std::to_string(count)));
    }
    std::vector<Tensor> out;
    for (marvex_builtins::HostTensor& h : arrays) {
        auto t = make_tensor(std::move(h.data), std::move(h.shape));
        if (!t) return qv::fail(set_error(errors, "Internal", std::string(errors.builtin()) + ": " + t.error()));
        out.push_back(std::move(t).value());
    }
    return out;
}

BuiltinResult pack_set_outputs(Value first, std::vector<Tensor> indices, const BuiltinErrors& errors) {
    const OutputCount count = requested_output_count();
    if (!count) return first;
    if (*count == 0) return Value(OutputList{});
    std::vector<Value> results{std::move(first)};
    for (Tensor& t : indices) {
        if (results.size() >= *count) break;
        results.push_back(real_result(std::move(t)));
    }
    auto list = common::make_output_list(*count, std::move(results));
    if (!list) return qv::fail(set_error(errors, "Internal", std::string(errors.builtin()) + ": " + list.error()));
    return std::move(list).value();
}

// Text when every typed argument is a string or a cell of strings; numeric when every one is a
// number, integer, boolean, logical or real array; otherwise unknown.
Type set_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    bool text = false, numeric = false;
    for (const Type& t : args) {
        if (t.get_if<Type::Any>()) return Type::Any{};
        if (t.get_if<Type::String>()) {
            text = true;
        } else if (const auto* c = t.get_if<Type::Cell>()) {
            if (c->element && (*c->element)->get_if<Type::String>()) text = true;
        } else if (t.get_if<Type::Int>() || t.get_if<Type::Num>() || t.get_if<Type::Bool>() ||
                   t.get_if<Type::Logical>() || t.get_if<Type::Tensor>()) {
            numeric = true;
        }
    }
    if (text && !numeric) return Type::Cell{.length = std::nullopt, .element = Type(Type::String{})};
    if (numeric && !text) return Type::Tensor{};
    return Type::Any{};
}

RuntimeError too_few_arguments(size_t least, size_t given) {
    return new_runtime_error("expected at least " + std::to_string(least) + " args, got " + std::to_string(given));
}

}  // namespace marvex_runtime::builtins::array::sorting_sets
