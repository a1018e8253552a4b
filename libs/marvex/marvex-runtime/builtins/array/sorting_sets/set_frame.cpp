// Option words, errors, output packing and the type resolver of the set builtins.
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

// Turns the option words of a set builtin into SetOptions, builds its errors, and shapes its
// results for the caller. Errors are found by the tail of their identifier, so one piece of code
// serves several builtins, each with its own table of rows. A parse keeps its conflict state in a
// local Trackers and stops at the first refused word. After evaluation, provider arrays become
// tensors and the results are cut to the requested output count; the type resolver works apart
// from this, on argument types alone.
const ErrorRow* row_for(const BuiltinErrors& errors, std::string_view suffix) {
    for (const ErrorRow& row : errors.rows()) {
        if (!row.identifier) continue;
        const std::string_view id = *row.identifier;
        // The suffix must be a whole last segment: "Internal" matches an identifier ending in
        // ":Internal" but not one ending in ":NotInternal". The strict size test comes first, as
        // it keeps the index of the colon from wrapping below zero.
        if (id.size() > suffix.size() && id.ends_with(suffix) && id[id.size() - suffix.size() - 1] == ':') return &row;
    }
    return nullptr;
}

// The order and occurrence words seen last: 2 none yet, 0 or 1 as the option fields code them.
struct Trackers {
    // Starts at 2 because the conflict test compares with 1 - code, which is 0 or 1, so a first
    // word can never conflict.
    uint8_t order = 2;
    uint8_t occurrence = 2;
};

qv::Status<RuntimeError> apply_word(const std::string& w, SetWords words, SetOptions& o, Trackers& t,
                                    const BuiltinErrors& errors) {
    // Accepted for every word set, and repeating it changes nothing.
    if (w == "rows") {
        o.rows = true;
        return qv::Ok{};
    }
    if (w == "legacy" || w == "r2012a") return qv::fail(set_row_error(errors, "LegacyOptionUnsupported"));
    // Under RowsOnly these words fall through to the unknown-option error at the end.
    if (words != SetWords::RowsOnly && (w == "sorted" || w == "stable")) {
        const uint8_t code = w == "stable";
        // After "sorted" order is 0; "stable" then has code 1, and 1 - 1 equals 0, a conflict.
        // Saying "stable" twice compares 1 with 0 and passes.
        if (t.order == 1 - code) return qv::fail(set_row_error(errors, "ConflictingOrderOptions"));
        t.order = code;
        o.stable = code;
        return qv::Ok{};
    }
    // Only the widest word set reaches this; for Order, "first" and "last" are unknown options.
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

}  // namespace
}  // namespace set_frame

RuntimeError set_error(const BuiltinErrors& errors, std::string_view suffix, std::string text) {
    const ErrorRow* row = set_frame::row_for(errors, suffix);
    // Without a matching row the text is still reported, only with no identifier.
    if (!row) return errors.message(std::move(text));
    return errors.message(std::move(text), row->identifier);
}

RuntimeError set_row_error(const BuiltinErrors& errors, std::string_view suffix) {
    const ErrorRow* row = set_frame::row_for(errors, suffix);
    // There is no row message to borrow here, so the builtin's name alone becomes the text.
    if (!row) return errors.message(std::string(errors.builtin()));
    return errors.message(std::string(row->message), row->identifier);
}

qv::Result<SetOptions, RuntimeError> parse_set_options(std::span<const Value> args, SetWords words,
                                                       const BuiltinErrors& errors) {
    // Tokens are read by the same index as args, so the two must stay parallel.
    const std::vector<marvex_builtins::ArgToken> tokens = common::args_to_option_tokens(args);
    SetOptions o;
    set_frame::Trackers t;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string word;
        const auto* text = std::get_if<std::string>(&tokens[i].v);
        // A text token is taken as it stands; RowsOnly instead always converts the argument
        // itself, trimming and lowering it. Arguments without a text token take that second route
        // for every word set.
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

qv::Result<std::vector<Tensor>, RuntimeError> host_tensors(std::vector<marvex_builtins::HostTensor> arrays,
                                                           size_t count, const BuiltinErrors& errors) {
    // Checked before any tensor is built, so callers may index the returned vector up to count.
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
    // No count and a count of zero differ: the former returns the bare first value, the latter an
    // empty list.
    const OutputCount count = requested_output_count();
    if (!count) return first;
    if (*count == 0) return Value(OutputList{});
    std::vector<Value> results{std::move(first)};
    for (Tensor& t : indices) {
        // With a count of 2 and two index vectors, the list holds the first value and the first
        // vector; the second is never converted.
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
        // One unknown argument settles the answer at once, whatever the others are.
        if (t.get_if<Type::Any>()) return Type::Any{};
        if (t.get_if<Type::String>()) {
            text = true;
        } else if (const auto* c = t.get_if<Type::Cell>()) {
            // A cell whose element type is unknown or not a string sets neither flag.
            if (c->element && (*c->element)->get_if<Type::String>()) text = true;
        } else if (t.get_if<Type::Int>() || t.get_if<Type::Num>() || t.get_if<Type::Bool>() ||
                   t.get_if<Type::Logical>() || t.get_if<Type::Tensor>()) {
            numeric = true;
        }
    }
    // Mixed text and numbers, or neither, end in Any.
    if (text && !numeric) return Type::Cell{.length = std::nullopt, .element = Type(Type::String{})};
    if (numeric && !text) return Type::Tensor{};
    return Type::Any{};
}

RuntimeError too_few_arguments(size_t least, size_t given) {
    return new_runtime_error("expected at least " + std::to_string(least) + " args, got " + std::to_string(given));
}

}  // namespace marvex_runtime::builtins::array::sorting_sets
