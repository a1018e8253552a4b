// find: the 1-based linear indices (or row and column subscripts and values) of the nonzero
// elements of an array, optionally only the first or last K of them.
#include <cmath>
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/indexing/find.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::array::indexing::find {

namespace {

constexpr ParamDoc kX{.name = "X", .description = "Input array to search."};
constexpr ParamDoc kK{.name = "K", .description = "Maximum number of indices to return.", .kind = ParamKind::Number};
constexpr ParamDoc kDirection{.default_value = "\"first\"",
                              .name = "direction",
                              .description = "Direction selector: `\"first\"` or `\"last\"`.",
                              .kind = ParamKind::Text};
constexpr ParamDoc kIdx{.name = "idx", .description = "Linear indices of non-zero elements.", .kind = ParamKind::Array};
constexpr ParamDoc kRow{.name = "row", .description = "Row subscripts of non-zero elements.", .kind = ParamKind::Array};
constexpr ParamDoc kCol{
    .name = "col", .description = "Column subscripts of non-zero elements.", .kind = ParamKind::Array};
constexpr ParamDoc kV{.name = "v", .description = "Values at the reported row/column locations."};
constexpr ParamDoc kInX[] = {kX};
constexpr ParamDoc kInXK[] = {kX, kK};
constexpr ParamDoc kInAll[] = {kX, kK, kDirection};
constexpr ParamDoc kOutIdx[] = {kIdx};
constexpr ParamDoc kOutRC[] = {kRow, kCol};
constexpr ParamDoc kOutRCV[] = {kRow, kCol, kV};
constexpr SignatureForm kForms[] = {
    {.form = "idx = find(X)", .inputs = kInX, .outputs = kOutIdx},
    {.form = "idx = find(X, K)", .inputs = kInXK, .outputs = kOutIdx},
    {.form = "idx = find(X, K, direction)", .inputs = kInAll, .outputs = kOutIdx},
    {.form = "[row, col] = find(X)", .inputs = kInX, .outputs = kOutRC},
    {.form = "[row, col] = find(X, K, direction)", .inputs = kInAll, .outputs = kOutRC},
    {.form = "[row, col, v] = find(X)", .inputs = kInX, .outputs = kOutRCV},
    {.form = "[row, col, v] = find(X, K, direction)", .inputs = kInAll, .outputs = kOutRCV},
};
// The listed forms differ in their number of outputs, hence the multi-output mark.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "find"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "find"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "The graphics-device provider executes find directly on the device; other providers fall back to the "
        "host and re-upload the results to preserve residency.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Find drives control flow and currently bypasses fusion; metadata is present for completeness only."};

// Absent for a token that is not text.
qv::Result<std::optional<bool>, RuntimeError> parse_find_direction(const marvex_builtins::ArgToken& t) {
    // Three outcomes: an empty optional for a token that is not text, a flag that is true for
    // "last", and an error for other text. The empty case lets parse_options try the token as a
    // count.
    const std::string* text = t.as_text();
    if (!text) return std::optional<bool>();
    if (*text == "first") return std::optional<bool>(false);
    if (*text == "last") return std::optional<bool>(true);
    return qv::fail(error(kInvalid, "find: direction must be 'first' or 'last'"));
}

qv::Result<uint64_t, RuntimeError> parse_find_limit(const marvex_builtins::ArgToken& t) {
    const double* x = t.as_number();
    if (!x) return qv::fail(error(kInvalid, "find: second argument must be a scalar"));
    const double r = std::round(*x);
    // NaN and infinities are refused by the first test; the second allows a rounding error of one
    // double epsilon. For 2.5 the rounded value is 3 and the difference 0.5, so it fails.
    if (!std::isfinite(*x) || std::fabs(r - *x) > 2.220446049250313e-16) {
        return qv::fail(error(kInvalid, "find: K must be a finite, non-negative integer"));
    }
    // Whole negative numbers such as -1 pass the test above and are caught here. Zero is accepted.
    if (r < 0) return qv::fail(error(kInvalid, "find: K must be >= 0"));
    // The constant is 2 to the power 64. Converting a double that large to uint64_t is undefined
    // in C++, so a K such as 1e20 is capped at the maximum instead.
    return r >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(r);
}

// Takes the arguments after X. A single option may be a direction or a count; with two, the count
// must come first.
qv::Result<FindOptions, RuntimeError> parse_options(std::span<const Value> options) {
    if (options.size() >= 3) return qv::fail(error(kInvalid, "find: too many input arguments"));
    const std::vector<marvex_builtins::ArgToken> tokens = common::args_to_option_tokens(options);
    FindOptions o;
    if (tokens.size() == 1) {
        if (auto last = QV_TRY(parse_find_direction(tokens[0]))) {
            o.last = *last;
            // find(X, 'last') means the one last element, whereas a lone 'first' leaves the limit
            // at its default.
            if (o.last) o.limit = 1;
        } else {
            o.limit = QV_TRY(parse_find_limit(tokens[0]));
        }
    } else if (tokens.size() == 2) {
        // The count is parsed before the direction, so when both are bad the count's error is the
        // one reported.
        o.limit = QV_TRY(parse_find_limit(tokens[0]));
        auto last = QV_TRY(parse_find_direction(tokens[1]));
        // A second option that is not text, such as a number, comes back as an empty optional and
        // is turned into an error here.
        if (!last) return qv::fail(error(kInvalid, "find: third argument must be 'first' or 'last'"));
        o.last = *last;
    }
    return o;
}

// Owns the handles in d: those not returned to the caller must be freed here, or their device
// memory stays in use. An absent count means the caller stated no number of outputs.
BuiltinResult device_outputs(marvex_builtins::DeviceFindResult d, std::optional<size_t> count) {
    // Called straight after this provider's find succeeded, so the handles belong to it.
    auto* p = marvex_builtins::current_accel_provider();
    const auto release = [p](const std::vector<GpuTensorHandle>& unused) {
        // A failure to free is ignored on purpose of the cast, since the result itself is already
        // complete.
        for (const GpuTensorHandle& h : unused) (void)p->free(h);
    };
    std::vector<GpuTensorHandle> spare;
    // Values are the third output, so they are spare when fewer than three are wanted.
    if (d.values && (!count || *count < 3)) spare.push_back(*d.values);
    // With at most one output the linear indices are the answer, and the subscripts are spare.
    if (!count || *count <= 1) {
        spare.push_back(d.rows);
        spare.push_back(d.cols);
        release(spare);
        // Without a count the bare value is returned; a count of 1 gives a list holding that same
        // value.
        if (!count) return Value(d.indices);
        if (*count == 0) {
            // Zero outputs were asked for, so the indices are freed too and nothing stays on the
            // device.
            release({d.indices});
            return Value(marvex_builtins::OutputList{});
        }
        return Value(marvex_builtins::OutputList{{Value(d.indices)}});
    }
    // Three outputs need the values. If the provider gave none, the other handles are released
    // before failing so that the error does not leak them.
    if (*count >= 3 && !d.values) {
        release({d.indices, d.rows, d.cols});
        return qv::fail(kErrors.row(kProviderOutput));
    }
    // From two outputs on, row and column subscripts replace the linear indices.
    spare.push_back(d.indices);
    release(spare);
    std::vector<Value> outs{Value(d.rows), Value(d.cols)};
    if (*count >= 3) outs.push_back(Value(*d.values));
    return pack(count, std::move(outs));
}

BuiltinResult find_builtin(BuiltinArgs args) {
    // Must stay first: taking a subspan from 1 and reading args[0] both need at least one
    // argument.
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // Options are parsed before the device or host path is chosen, so bad options give the same
    // error on both.
    const FindOptions o = QV_TRY(parse_options(std::span<const Value>(args).subspan(1)));
    if (const auto* h = args[0].get_if<GpuTensorHandle>()) {
        if (auto* p = marvex_builtins::current_accel_provider()) {
            // A failed device find is not reported; control drops to host_find, which then handles
            // the same input and options.
            if (auto d = p->find(*h, o.limit, o.last)) return device_outputs(std::move(*d), requested_output_count());
        }
    }
    return host_find(args[0], o, requested_output_count());
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Locate nonzero indices and values.",
    .category = "array/indexing",
    .keywords = "find,nonzero,indices,row,column,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = [](std::span<const Type>, const marvex_builtins::ResolverContext&) -> Type {
        // The result type is a column: the number of rows depends on the data and is left open,
        // while the second dimension is 1.
        return Type::Tensor{marvex_builtins::Dims{std::nullopt, uint64_t{1}}};
    },
    .implementation = find_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::indexing::find
