/*
 * Holds one table of awkward values and derives from it labels, built values and argument lists.
 * The row number in kEntries ties these together: an index in a list from argument_lists picks the
 * same row in grid_labels and grid_values, and describe turns it back into text. The values are
 * built once and shared by all callers, and renew_handle_values replaces the flagged rows in place
 * between builtins. The lists follow from the builtin's name, a base seed and the table itself, so
 * the same three give the same lists again.
 */
#include "marvex/marvex-runtime/sweep/sweep_grid.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>

#include "marvex/marvex-builtins/nested_test_support.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace marvex_runtime::sweep {

namespace {

using marvex_builtins::Value;

// Starting value of the name hash when the environment gives none; another number here changes the
// sampled lists, not the fixed ones.
constexpr uint64_t kSeed = 0x5eed'2026'0057ULL;
// Lists of two, three and four values drawn for each builtin.
constexpr size_t kSampled[] = {24, 12, 8};
// Used both as the row's label and as the key for index_of, so the lookup can't drift away from
// the table.
constexpr std::string_view kDeepLabel = "cell nested 100000 deep";

// make is a plain function pointer, so the table's lambdas must capture nothing; a row can then be
// made again at any time.
struct Entry {
    const char* label;
    Value (*make)();
    bool handle = false;  // made again for each builtin: builtins may change or delete it
};

Value empty_tensor(marvex_builtins::NumericDType dtype) {
    return Value(*marvex_builtins::make_tensor_with_dtype({}, {0, 0}, dtype));
}

// A value a builtin gives; the empty matrix when it is missing or refuses (the sweep then still runs).
Value made_by(std::string_view builtin, BuiltinArgs args) {
    // A failing builtin leaves the row in place with [] under its usual label, so the indexes of
    // the later rows don't shift.
    auto r = call_builtin(builtin, args);
    return r ? std::move(r).value() : marvex_builtins::empty_matrix_value();
}

Value text(std::string_view s) { return Value(marvex_builtins::make_char_row(s)); }

// Row order is index order. An index is stored in a uint8_t, so the table must stay within 256
// rows. Adding or removing a row changes kCount, and with it what the sample draws for each
// builtin. Tensor data is given column by column: {1, 3, 2, 4} is [1 2; 3 4].
const Entry kEntries[] = {
    {"[]", [] { return empty_tensor(marvex_builtins::NumericDType::F64); }},
    {"single([])", [] { return empty_tensor(marvex_builtins::NumericDType::F32); }},
    {"uint8([])", [] { return empty_tensor(marvex_builtins::NumericDType::U8); }},
    {"logical([])", [] { return Value(*marvex_builtins::make_logical_array({}, {0, 0})); }},
    {"''", [] { return Value(*marvex_builtins::make_char_array({}, 0, 0)); }},
    {"strings(0, 0)", [] { return Value(*marvex_builtins::make_string_array({}, {0, 0})); }},
    {"{}", [] { return Value(*marvex_builtins::make_cell_array_handles({}, {0, 0})); }},
    {"cell(1, 2)", [] { return made_by("cell", {Value(1.0), Value(2.0)}); }},  // null elements
    {"complex([])", [] { return Value(*marvex_builtins::make_complex_tensor({}, {0, 0})); }},
    {"struct([])", [] { return made_by("struct", {marvex_builtins::empty_matrix_value()}); }},
    {"NaN", [] { return Value(std::numeric_limits<double>::quiet_NaN()); }},
    {"Inf", [] { return Value(std::numeric_limits<double>::infinity()); }},
    {"-Inf", [] { return Value(-std::numeric_limits<double>::infinity()); }},
    {"-0", [] { return Value(-0.0); }},
    {"intmax('int64')", [] { return Value(marvex_builtins::IntValue::i64(std::numeric_limits<int64_t>::max())); }},
    {"intmin('int64')", [] { return Value(marvex_builtins::IntValue::i64(std::numeric_limits<int64_t>::min())); }},
    {"intmax('uint64')", [] { return Value(marvex_builtins::IntValue::u64(std::numeric_limits<uint64_t>::max())); }},
    {"uint64(0)", [] { return Value(marvex_builtins::IntValue::u64(0)); }},
    {"1e18", [] { return Value(1e18); }},
    {"-1", [] { return Value(-1.0); }},
    {"2", [] { return Value(2.0); }},
    {"[1 2; 3 4]", [] { return Value(*marvex_builtins::make_tensor({1, 3, 2, 4}, {2, 2})); }},
    {"repmat('a', 1, 100000)", [] { return text(std::string(100000, 'a')); }},
    {kDeepLabel.data(), [] { return marvex_builtins::testing::nested(100000, "c", Value(1.0)); }},
    {"struct('a', {1, 'x'})",
     [] {
         Value pair(*marvex_builtins::make_cell_array_handles({Value(1.0), text("x")}, {1, 2}));
         return made_by("struct", {text("a"), std::move(pair)});
     }},
    {"@sin", [] { return Value(marvex_builtins::FunctionHandle{"sin"}); }},
    {"1+2i", [] { return Value(std::complex<double>(1, 2)); }},
    {"true", [] { return Value(true); }},
    {"[\"x\" <missing>]",
     [] {
         // The missing element is stored as the marker text kMissingString, beside an ordinary
         // string.
         return Value(*marvex_builtins::make_string_array({"x", std::string(marvex_builtins::kMissingString)}, {1, 2}));
     }},
    {"containers.Map()", [] { return made_by("containers.Map", {}); }, true},
    {"datetime(2020, 1, 2)", [] { return made_by("datetime", {Value(2020.0), Value(1.0), Value(2.0)}); }},
};

constexpr size_t kCount = std::size(kEntries);

}  // namespace

// Filled on the first call and not changed afterwards, so the returned reference stays good.
const std::vector<std::string>& grid_labels() {
    static const std::vector<std::string> labels = [] {
        std::vector<std::string> out;
        for (const Entry& e : kEntries) out.emplace_back(e.label);
        return out;
    }();
    return labels;
}

namespace {

// Gives write access for renew_handle_values; outside callers get the same vector as const through
// grid_values. Being a local static, it is built at the first call and not at program start.
std::vector<Value>& values() {
    static std::vector<Value> made = [] {
        std::vector<Value> out;
        out.reserve(kCount);
        for (const Entry& e : kEntries) out.push_back(e.make());
        return out;
    }();
    return made;
}

}  // namespace

const std::vector<Value>& grid_values() { return values(); }

// Assigns into the existing vector, so a reference from grid_values stays valid and shows the new
// values. Nothing locks here: call it while no other thread reads the grid.
void renew_handle_values() {
    for (size_t k = 0; k < kCount; ++k)
        if (kEntries[k].handle) values()[k] = kEntries[k].make();
}

namespace {

// Needs the exact label. An unknown one gives kCount, one past the last valid index.
uint8_t index_of(std::string_view label) {
    const auto* at = std::find_if(std::begin(kEntries), std::end(kEntries), [&](const Entry& e) { return e.label == label; });
    return static_cast<uint8_t>(at - std::begin(kEntries));
}

}  // namespace

// With 31 rows this gives 83 lists: the empty one, 31 single values, 7 with the deep cell and 44
// sampled.
std::vector<ArgumentList> argument_lists(std::string_view builtin) {
    std::vector<ArgumentList> lists{{}};
    for (size_t v = 0; v < kCount; ++v) lists.push_back({static_cast<uint8_t>(v)});
    // The deep cell in every place of two, three and four arguments, and beside a size and a
    // function handle: a builtin that recurses into cells meets it wherever it reads them. Each
    // call with it costs milliseconds (its copies and debug texts), so the sample leaves it out.
    const uint8_t deep = index_of(kDeepLabel), size = index_of("2"), handle = index_of("@sin");
    // With the present table deep is 23, size 20 and handle 25, so {deep, size} is {23, 20}.
    for (const ArgumentList& list : {ArgumentList{deep, deep}, ArgumentList{deep, deep, deep},
                                     ArgumentList{deep, deep, deep, deep}, ArgumentList{deep, size},
                                     ArgumentList{size, deep}, ArgumentList{deep, handle}, ArgumentList{handle, deep}})
        lists.push_back(list);
    // MARVEX_SWEEP_SEED draws another sample (when looking for faults beyond the fixed one).
    static const uint64_t base = [] {
        // Read once per process, so a later change of the variable has no effect. The text is read
        // as decimal; one that doesn't start with a number counts as 0, not as kSeed.
        const char* text = std::getenv("MARVEX_SWEEP_SEED");
        return text ? std::strtoull(text, nullptr, 10) : kSeed;
    }();
    // The hash starts from base instead of the usual FNV offset, so both base and name decide the
    // sample.
    uint64_t seed = base;
    for (const char c : builtin) seed = (seed ^ static_cast<uint8_t>(c)) * 0x100000001b3ULL;  // FNV-1a
    std::mt19937_64 random(seed);
    // kSampled starts at arity 2: 24 pairs, 12 triples, 8 lists of four. Repeated lists are kept.
    for (size_t arity = 2; arity <= 4; ++arity) {
        for (size_t k = 0; k < kSampled[arity - 2]; ++k) {
            ArgumentList list(arity);
            for (uint8_t& v : list) {
                // The standard fixes the output of mt19937_64 but not that of its distributions,
                // so a plain remainder keeps the lists equal across standard libraries. Drawing
                // deep only costs another draw.
                do v = static_cast<uint8_t>(random() % kCount);
                while (v == deep);
            }
            lists.push_back(std::move(list));
        }
    }
    return lists;
}

// Indexes aren't checked and must be below kCount. {20, 25} gives "(2, @sin)", the empty list
// "()".
std::string describe(const ArgumentList& list) {
    std::string out = "(";
    for (size_t k = 0; k < list.size(); ++k) {
        if (k) out += ", ";
        out += grid_labels()[list[k]];
    }
    return out + ")";
}

}  // namespace marvex_runtime::sweep
