// corrcoef: Pearson correlation coefficients of the columns of one or two datasets, with a
// normalisation flag and a rows mode. A vector is one variable in either orientation.
#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"
#include "marvex/marvex-runtime/builtins/stats/summary/covariance.hpp"

namespace marvex_runtime::builtins::stats::summary::corrcoef {

namespace {

constexpr std::string_view kName = "corrcoef";

constexpr ParamDoc kX{.name = "X",
                      .description = "Input observations (rows are observations, columns are variables).",
                      .kind = ParamKind::Any};
constexpr ParamDoc kY{.name = "Y", .description = "Second dataset with matching row count.", .kind = ParamKind::Any};
constexpr ParamDoc kNorm{.default_value = "0",
                         .name = "normalization",
                         .description = "Normalization flag: 0 (unbiased) or 1 (biased).",
                         .kind = ParamKind::Number};
constexpr ParamDoc kKey{
    .default_value = "\"rows\"", .name = "name", .description = "Rows option keyword.", .kind = ParamKind::Text};
constexpr ParamDoc kRowsOpt{.default_value = "\"all\"",
                            .name = "rows_option",
                            .description = "Rows handling mode: 'all', 'complete', or 'pairwise'.",
                            .kind = ParamKind::Text};
constexpr ParamDoc kR[] = {{.name = "R", .description = "Correlation coefficient matrix.", .kind = ParamKind::Array}};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kY};
constexpr ParamDoc kIn3[] = {kX, kNorm};
constexpr ParamDoc kIn4[] = {kX, kKey, kRowsOpt};
constexpr ParamDoc kIn5[] = {kX, kY, kNorm};
constexpr ParamDoc kIn6[] = {kX, kY, kKey, kRowsOpt};
constexpr ParamDoc kIn7[] = {kX, kNorm, kKey, kRowsOpt};
constexpr SignatureForm kForms[] = {
    {.form = "R = corrcoef(X)", .inputs = kIn1, .outputs = kR},
    {.form = "R = corrcoef(X, Y)", .inputs = kIn2, .outputs = kR},
    {.form = "R = corrcoef(X, normalization)", .inputs = kIn3, .outputs = kR},
    {.form = "R = corrcoef(X, \"rows\", rows_option)", .inputs = kIn4, .outputs = kR},
    {.form = "R = corrcoef(X, Y, normalization)", .inputs = kIn5, .outputs = kR},
    {.form = "R = corrcoef(X, Y, \"rows\", rows_option)", .inputs = kIn6, .outputs = kR},
    {.form = "R = corrcoef(X, normalization, \"rows\", rows_option)", .inputs = kIn7, .outputs = kR},
};
// Entries are looked up by position through Row below, so both lists must keep the same order;
// inserting an entry in only one would attach wrong identifiers to errors.
constexpr ErrorRow kRows[] = {
    {"MX.CORRCOEF.INVALID_ARGUMENT", "Arguments are malformed or unsupported for corrcoef.",
     "corrcoef: invalid argument", "Marvex:corrcoef:InvalidArgument"},
    {"MX.CORRCOEF.COMPLEX_UNSUPPORTED", "Any input argument is complex-valued.",
     "corrcoef: complex inputs are not supported yet", "Marvex:corrcoef:ComplexUnsupported"},
    {"MX.CORRCOEF.ROWS_MISMATCH", "Two input datasets do not have the same number of rows.",
     "corrcoef: inputs must have the same number of rows", "Marvex:corrcoef:RowsMismatch"},
    {"MX.CORRCOEF.NORMALIZATION_INVALID", "Normalization flag is non-finite, non-integer, or not 0/1.",
     "corrcoef: normalization flag is invalid", "Marvex:corrcoef:NormalizationInvalid"},
    {"MX.CORRCOEF.ROWS_OPTION_UNKNOWN", "Rows option value is not supported.", "corrcoef: unknown rows option",
     "Marvex:corrcoef:RowsOptionUnknown"},
    {"MX.CORRCOEF.NORMALIZATION_DUPLICATE", "Normalization flag is provided more than once.",
     "corrcoef: normalization flag specified more than once", "Marvex:corrcoef:NormalizationDuplicate"},
    {"MX.CORRCOEF.ROWS_OPTION_MALFORMED", "Rows keyword is not followed by a valid string option.",
     "corrcoef: rows option is malformed", "Marvex:corrcoef:RowsOptionMalformed"},
    {"MX.CORRCOEF.OPTION_UNKNOWN", "An unknown option keyword is provided.", "corrcoef: unknown option",
     "Marvex:corrcoef:OptionUnknown"},
    {"MX.CORRCOEF.TOO_MANY_INPUT_ARRAYS", "More than two data arrays are provided.", "corrcoef: too many input arrays",
     "Marvex:corrcoef:TooManyInputArrays"},
    {"MX.CORRCOEF.INTERNAL", "Internal tensor conversion/allocation or corrcoef computation fails.",
     "corrcoef: internal operation failed", "Marvex:corrcoef:Internal"},
};
enum Row : size_t {
    kInvalid,
    kComplex,
    kRowsMismatch,
    kNormInvalid,
    kRowsUnknown,
    kNormDuplicate,
    kRowsMalformed,
    kOptionUnknown,
    kTooMany,
    kInternal
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "corrcoef"}};
constexpr GpuOpSpec kGpu{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "summary-stats"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Uses provider-side corrcoef kernels when rows='all'; other cases fall back to host execution.",
};
constexpr FusionSpec kFusion{.kind = 2,
                             .name = kName,
                             .notes = "Fusion planner treats corrcoef as a non-fusible boundary; GPU execution is "
                                      "provided via a custom provider hook."};

// Only All may run on the device. On the host, Complete filters the rows and then shares the
// calculation of All, while Pairwise has a calculation of its own.
enum class RowsMode : uint8_t { All = 0, Complete = 1, Pairwise = 2 };

template <class T>
using Result = qv::Result<T, RuntimeError>;

// What the arguments after X amount to. An empty biased means no flag was given, which differs
// from an explicit 0 while parsing and is read as false afterwards.
struct Options {
    std::optional<Value> y;
    std::optional<bool> biased;
    RowsMode rows = RowsMode::All;
};

// Accepts a logical directly and brings integers and doubles to an int64_t, so one range check
// serves both. The caller passes only Bool, Int and Num values, which is why the last branch can
// read a double unconditionally.
Result<bool> read_flag(const Value& v) {
    int64_t n = 0;
    if (const auto* b = v.get_if<bool>()) return *b;
    if (const auto* i = v.get_if<IntValue>()) {
        n = i->to_i64();
    } else {
        const double x = v.as<double>();
        // Must come before the rounding test: a NaN difference compares false against the
        // tolerance and would slip through.
        if (!std::isfinite(x)) return qv::fail(kErrors.row(kNormInvalid, "value must be finite"));
        const double r = std::round(x);
        // Tiny rounding noise is forgiven: 1 + 1e-13 counts as 1, while 0.5 rounds to 1, differs
        // by 0.5 and is refused.
        if (std::fabs(r - x) > 1e-12) return qv::fail(kErrors.row(kNormInvalid, "value must be an integer"));
        // Converting a double outside the int64_t range is undefined behaviour, so large values
        // are clamped first. 1e300 becomes the int64_t maximum and is then refused as neither 0
        // nor 1.
        n = r >= 9.2233720368547758e18    ? std::numeric_limits<int64_t>::max()
            : r <= -9.2233720368547758e18 ? std::numeric_limits<int64_t>::min()
                                          : static_cast<int64_t>(r);
    }
    if (n != 0 && n != 1) return qv::fail(kErrors.row(kNormInvalid, "expected 0 or 1, received " + std::to_string(n)));
    return n == 1;
}

// Matches exact lower-case spellings; the caller lowers the text first, so "Complete" works and
// the error quotes the lowered form.
Result<RowsMode> rows_mode(const std::string& t) {
    if (t == "all") return RowsMode::All;
    if (t == "complete" || t == "completecase" || t == "completecases") return RowsMode::Complete;
    if (t == "pairwise" || t == "pairwisecomplete" || t == "pairwisecompletecase" || t == "pairwisecompletecases")
        return RowsMode::Pairwise;
    return qv::fail(kErrors.row(kRowsUnknown, "'" + t + "'"));
}

// Each argument is recognised by its kind, not its position, so the flag, the second dataset and
// the rows pair may come in any order after X: both (X, Y, 1) and (X, 1, Y) are valid. The second
// dataset is moved out of args, so its slot must not be read afterwards. X in args[0] is left
// untouched.
Result<Options> parse_options(BuiltinArgs& args) {
    Options o;
    for (size_t i = 1; i < args.size(); ++i) {
        Value& v = args[i];
        switch (v.kind()) {
            case Value::Kind::Int:
            case Value::Kind::Num:
            case Value::Kind::Bool:
                // Tests whether a flag is present, not its value, so 0 followed by 1 is a
                // duplicate too. Plain numbers always land here and never become a second dataset.
                if (o.biased) return qv::fail(kErrors.row(kNormDuplicate));
                o.biased = QV_TRY(read_flag(v));
                break;
            case Value::Kind::LogicalArray:
            case Value::Kind::Tensor:
            case Value::Kind::GpuTensor:
                // X already counts as the first array, so a second one found here is the third in
                // all.
                if (o.y) return qv::fail(kErrors.row(kTooMany));
                o.y = std::move(v);
                break;
            case Value::Kind::String:
            case Value::Kind::StringArray:
            case Value::Kind::CharArray: {
                auto key = common::value_to_string(v);
                if (!key) return qv::fail(kErrors.row(kInvalid));
                // Keywords ignore letter case, and the error message shows the lowered text.
                const std::string k = ascii_lower(*key);
                if (k != "rows") return qv::fail(kErrors.row(kOptionUnknown, "'" + k + "'"));
                // Steps onto the option value so the loop does not take it for another keyword.
                // For (X, "rows") the index reaches 2, the argument count, and the call fails here
                // instead of reading past the end.
                if (++i >= args.size())
                    return qv::fail(kErrors.row(kRowsMalformed, "expected a rows option after 'rows'"));
                auto text = common::value_to_string(args[i]);
                if (!text) return qv::fail(kErrors.row(kRowsMalformed, "rows option must be a string value"));
                // A later rows pair replaces an earlier one; unlike the flag, it is not counted as
                // a duplicate.
                o.rows = QV_TRY(rows_mode(ascii_lower(*text)));
                break;
            }
            case Value::Kind::ComplexTensor: return qv::fail(kErrors.row(kComplex));
            default: return qv::fail(kErrors.row(kInvalid, v.fmt_debug()));
        }
    }
    return o;
}

constexpr std::string_view kTarget = "marvex_runtime::builtins::stats::summary::corrcoef";

// The provider's coefficients, for "all" rows with every array on the device.
std::optional<Value> try_device(const Value& x, const Options& o) {
    const auto* hx = x.get_if<GpuTensorHandle>();
    // An empty result means "compute on the host", not an error. That covers mixed inputs as well:
    // with X on the device and Y on the host, nothing is uploaded.
    if (o.rows != RowsMode::All || !hx || (o.y && o.y->kind() != Value::Kind::GpuTensor)) return std::nullopt;
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    if (!provider) return std::nullopt;
    GpuTensorHandle input = *hx;
    if (o.y) {
        const GpuTensorHandle both[] = {*hx, o.y->as<GpuTensorHandle>()};
        // Joins along dimension 2, placing the columns of Y after those of X, in the same variable
        // order as the host path.
        auto joined = provider->cat(both, 2);
        if (!joined) {
            // A failed join is only logged, since the host can still compute the result from the
            // untouched inputs.
            math::reduction::log_device_fallback(kTarget, kName, "cat", joined.error().message);
            return std::nullopt;
        }
        input = std::move(joined).value();
    }
    auto r = provider->corrcoef(input, {static_cast<uint8_t>(o.biased.value_or(false) ? 1 : 0), 0});
    // Only the joined array was created here; without Y, input is the caller's own X and must not
    // be freed. Freeing before the result is tested covers the failure path too.
    if (o.y) (void)provider->free(input);
    if (!r) {
        math::reduction::log_device_fallback(kTarget, kName, "corrcoef", r.error().message);
        return std::nullopt;
    }
    return Value(std::move(r).value());
}

// Brings a device array back to the host or converts a host value to a tensor. A gather error
// passes through as it is, while a conversion error gets the corrcoef internal identifier.
Result<Tensor> host_matrix_of(Value v) {
    if (const auto* h = v.get_if<GpuTensorHandle>()) return common::gather_to_host(*h);
    auto t = common::tensor::value_into_tensor(kName, std::move(v));
    if (!t) return qv::fail(kErrors.message(std::move(t).error(), "Marvex:corrcoef:Internal"));
    return std::move(t).value();
}

// Rows are observations; a row vector is read as a column (one variable).
Result<ObservationMatrix> input_matrix(Tensor t) {
    // Missing dimensions count as 1, so an empty shape is a 1x1 matrix and a one-dimensional shape
    // a single column.
    if (t.shape.size() > 2) return qv::fail(kErrors.row(kInvalid, "inputs must be 2-D matrices or vectors"));
    uint64_t rows = t.shape.empty() ? 1 : t.shape[0];
    uint64_t cols = t.shape.size() < 2 ? 1 : t.shape[1];
    // Swapping the extents is enough, because a vector's elements lie in the same order either
    // way: 1x5 becomes 5x1 with its data unchanged.
    if (rows == 1) std::swap(rows, cols);
    return ObservationMatrix{std::move(t.data), rows, cols};
}

BuiltinResult corrcoef_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    Options o = QV_TRY(parse_options(args));
    // Has to run before the moves below, since it reads X and Y in place and leaves both intact
    // when it declines.
    if (auto device = try_device(args[0], o)) return std::move(*device);
    Tensor xt = QV_TRY(host_matrix_of(std::move(args[0])));
    std::optional<Tensor> yt;
    if (o.y) yt = QV_TRY(host_matrix_of(std::move(*o.y)));
    // Each input goes through the vector rule before the row counts are compared, so a 1x5 X and a
    // 5x1 Y both have five observations and match.
    ObservationMatrix m = QV_TRY(input_matrix(std::move(xt)));
    if (yt) {
        const ObservationMatrix my = QV_TRY(input_matrix(std::move(*yt)));
        // The join below relies on equal row counts; otherwise values of Y would fall into the
        // wrong columns.
        if (my.rows != m.rows) return qv::fail(kErrors.row(kRowsMismatch));
        std::vector<double> joined = std::move(m.data).take();
        // Data is stored column by column, so appending Y's values adds its columns on the right.
        // A 3x2 X and a 3x1 Y give nine values and three columns, hence a 3x3 result.
        joined.insert(joined.end(), my.data.begin(), my.data.end());
        m.data = std::move(joined);
        m.cols += my.cols;
    }
    const bool biased = o.biased.value_or(false);
    // All also arrives here when the device declined or failed, so the host must handle each mode.
    Built<Tensor> r = o.rows == RowsMode::All        ? correlation_matrix(m, biased)
                      : o.rows == RowsMode::Complete ? correlation_matrix(complete_rows(m), biased)
                                                     : pairwise_correlation(m, biased);
    // Failures in the calculation keep their own message but are reported under the internal
    // identifier.
    if (!r) return qv::fail(kErrors.message(r.error(), "Marvex:corrcoef:Internal"));
    return Value(std::move(r).value());
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute Pearson correlation coefficients.",
    .category = "stats/summary",
    .keywords = "corrcoef,correlation,statistics,rows,normalization,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = cov_result_type,
    .implementation = corrcoef_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpu,
    .fusion = &kFusion,
});

}  // namespace

}  // namespace marvex_runtime::builtins::stats::summary::corrcoef
