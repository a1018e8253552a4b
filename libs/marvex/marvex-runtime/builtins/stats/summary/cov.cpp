// cov: covariance matrix of the columns of one or two datasets, with a normalisation flag or
// observation weights and a rows option. A vector is one variable in either orientation.
#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"
#include "marvex/marvex-runtime/builtins/stats/summary/covariance.hpp"

namespace marvex_runtime::builtins::stats::summary::cov {

namespace {

// Turns the arguments of a cov call into a dataset, picks a device or host route, and passes host
// work to the kernels declared in covariance.hpp. parse_args sorts what follows X into a flag, a
// rows option and up to two arrays, then decides from the shapes whether an array is a second
// dataset or weights. cov_builtin first offers the parsed call to try_device; if nothing comes
// back, it brings the inputs to the host, checks the weights, joins X and Y into one matrix and
// runs the kernel for the rows option. The tables at the top describe the call forms and errors,
// and the registration at the end ties them to the implementation.
constexpr std::string_view kName = "cov";

constexpr ParamDoc kX{.name = "X",
                      .description = "Input observations (rows are observations, columns are variables).",
                      .kind = ParamKind::Any};
constexpr ParamDoc kYw{.name = "Y_or_w",
                       .description = "Second dataset (Y) or weight vector (w), depending on shape/position.",
                       .kind = ParamKind::Any};
constexpr ParamDoc kNorm{.default_value = "0",
                         .name = "normalization",
                         .description = "Normalization flag: 0 (unbiased) or 1 (biased).",
                         .kind = ParamKind::Number};
constexpr ParamDoc kRowsOpt{.default_value = "all",
                            .name = "rows_option",
                            .description = "Rows handling mode: 'all', 'omitrows', or 'partialrows'.",
                            .kind = ParamKind::Text};
constexpr ParamDoc kY{.name = "Y", .description = "Second dataset with matching row count.", .kind = ParamKind::Any};
constexpr ParamDoc kOpt{.name = "opt", .description = "Normalization flag or rows option.", .kind = ParamKind::Any};
constexpr ParamDoc kW{.name = "w", .description = "Weight vector with one weight per observation row.", .kind = ParamKind::Any};
constexpr ParamDoc kC[] = {{.name = "C", .description = "Covariance matrix.", .kind = ParamKind::Array}};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kYw};
constexpr ParamDoc kIn3[] = {kX, kNorm};
constexpr ParamDoc kIn4[] = {kX, kRowsOpt};
constexpr ParamDoc kIn5[] = {kX, kY, kOpt};
constexpr ParamDoc kIn6[] = {kX, kY, kW};
constexpr ParamDoc kIn7[] = {kX, kY, kW, kOpt};
constexpr SignatureForm kForms[] = {
    {.form = "C = cov(X)", .inputs = kIn1, .outputs = kC},
    {.form = "C = cov(X, Y_or_w)", .inputs = kIn2, .outputs = kC},
    {.form = "C = cov(X, normalization)", .inputs = kIn3, .outputs = kC},
    {.form = "C = cov(X, rows_option)", .inputs = kIn4, .outputs = kC},
    {.form = "C = cov(X, Y, opt)", .inputs = kIn5, .outputs = kC},
    {.form = "C = cov(X, Y, w)", .inputs = kIn6, .outputs = kC},
    {.form = "C = cov(X, Y, w, opt)", .inputs = kIn7, .outputs = kC},
};
// The third text is the message and the fourth the identifier. A detail given to kErrors.row()
// follows the message after a colon, as in "cov: normalization flag is invalid: expected 0 or 1,
// received 4".
constexpr ErrorRow kRows[] = {
    {"MX.COV.INVALID_ARGUMENT", "Arguments are malformed or unsupported for cov.", "cov: invalid argument",
     "Marvex:cov:InvalidArgument"},
    {"MX.COV.COMPLEX_UNSUPPORTED", "Any argument is complex-valued.", "cov: complex inputs are not supported yet",
     "Marvex:cov:ComplexUnsupported"},
    {"MX.COV.ROWS_MISMATCH", "Two input datasets do not have the same number of rows.",
     "cov: inputs must have the same number of rows", "Marvex:cov:RowsMismatch"},
    {"MX.COV.NORMALIZATION_INVALID", "Normalization flag is non-finite, non-integer, or not 0/1.",
     "cov: normalization flag is invalid", "Marvex:cov:NormalizationInvalid"},
    {"MX.COV.WEIGHT_VECTOR_LENGTH_MISMATCH", "Weight vector length does not match observation row count.",
     "cov: weight vector length mismatch", "Marvex:cov:WeightVectorLengthMismatch"},
    {"MX.COV.ROWS_OPTION_UNKNOWN", "Rows option is not one of all/omitrows/partialrows.", "cov: unknown rows option",
     "Marvex:cov:RowsOptionUnknown"},
    {"MX.COV.NORMALIZATION_DUPLICATE", "Normalization flag is provided more than once.",
     "cov: normalization flag specified more than once", "Marvex:cov:NormalizationDuplicate"},
    {"MX.COV.TOO_MANY_ARRAY_ARGUMENTS", "More than two data arrays (or Y plus weight) are provided.",
     "cov: too many array arguments", "Marvex:cov:TooManyArrayArguments"},
    {"MX.COV.INTERNAL", "Internal tensor conversion/allocation or covariance computation fails.",
     "cov: internal operation failed", "Marvex:cov:Internal"},
};
// Positions in kRows. The order here must stay that of the table, or errors come out with another
// row's message and identifier.
enum Row : size_t {
    kInvalid,
    kComplex,
    kRowsMismatch,
    kNormInvalid,
    kWeightLength,
    kRowsUnknown,
    kNormDuplicate,
    kTooMany,
    kInternal
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "covariance"}};
constexpr GpuOpSpec kGpu{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "summary-stats"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "GPU execution is available when rows='all' and no weight vector is supplied; other cases fall back to "
             "the CPU path.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusion{.kind = 2,
                             .name = kName,
                             .notes = "The covariance builtin is treated as a fusion boundary and executes via "
                                      "dedicated kernels or the host reference."};

enum class RowsOption : uint8_t { All = 0, Omit = 1, Partial = 2 };

template <class T>
using Result = qv::Result<T, RuntimeError>;

// Carries the given text as the whole message, without the table's "internal operation failed"
// prefix, so a conversion or kernel failure reaches the caller in its own words.
RuntimeError internal(std::string text) { return kErrors.message(std::move(text), "Marvex:cov:Internal"); }

// Accepts 0 or 1 with a tolerance of 1e-12: 1.0000000000001 rounds to 1 with a difference near
// 1e-13 and passes, while 0.5 is half a unit from its rounded value and fails.
Result<bool> read_flag(double x) {
    // Must come before the rounding test: with NaN the comparison against 1e-12 is false, so NaN
    // would slip through to the integer cast.
    if (!std::isfinite(x)) return qv::fail(kErrors.row(kNormInvalid, "value must be finite"));
    const double r = std::round(x);
    if (std::fabs(r - x) > 1e-12) return qv::fail(kErrors.row(kNormInvalid, "value must be an integer"));
    int64_t n = 0;
    // Casting a double outside the int64 range is undefined behaviour, so huge values are pinned
    // to the limits first. They still fail the 0 or 1 test, and 1e300 is reported as
    // 9223372036854775807.
    if (r >= 9.2233720368547758e18) n = std::numeric_limits<int64_t>::max();
    else if (r <= -9.2233720368547758e18) n = std::numeric_limits<int64_t>::min();
    else n = static_cast<int64_t>(r);
    if (n != 0 && n != 1) return qv::fail(kErrors.row(kNormInvalid, "expected 0 or 1, received " + std::to_string(n)));
    return n == 1;
}

// A scalar after the data: Int, Num, Bool, or a one-element real or logical array.
std::optional<double> scalar_flag_value(const Value& v) {
    // An empty result means "not a flag" and is no error; parse_args then tries the value as an
    // array or as text. The number itself is not judged here, so 4 or NaN is returned and left for
    // read_flag to refuse.
    switch (v.kind()) {
        case Value::Kind::Int: return static_cast<double>(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return v.as<double>();
        case Value::Kind::Bool: return v.as<bool>() ? 1.0 : 0.0;
        case Value::Kind::Tensor:
            // A 1-by-1 array counts as a scalar, so it can act as a flag but not as a second
            // dataset or a single weight.
            if (v.as<Tensor>().data.size() == 1) return v.as<Tensor>().data[0];
            return std::nullopt;
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() == 1) return v.as<LogicalArray>().data[0] != 0 ? 1.0 : 0.0;
            return std::nullopt;
        // A device array lands here whatever its size, so even a one-element one is taken as data
        // and not as a flag.
        default: return std::nullopt;
    }
}

// Trims and lower-cases before comparing, so ' OmitRows ' selects Omit. The unknown-option error
// quotes this normalised text, whereas a value that yields no single string gets the plain
// invalid-argument row.
Result<RowsOption> read_rows(const Value& v) {
    auto text = common::value_to_string(v);
    if (!text) return qv::fail(kErrors.row(kInvalid));
    const std::string w = ascii_lower(trim_unicode_space(*text));
    if (w == "all") return RowsOption::All;
    if (w == "omitrows" || w == "omit") return RowsOption::Omit;
    if (w == "partialrows" || w == "partial" || w == "pairwise") return RowsOption::Partial;
    return qv::fail(kErrors.row(kRowsUnknown, "'" + w + "'"));
}

// The default is 1 by 1, the size of a scalar.
struct Dims2 {
    uint64_t rows = 1, cols = 1;
    // True for a scalar as well. An empty 0-by-3 matrix is not a vector by this test, though a
    // 1-by-0 one is.
    bool vector() const { return rows == 1 || cols == 1; }
};

// An empty shape stands for a scalar and a one-dimensional shape for a column. Dimensions past the
// second are ignored, so rank has to be checked elsewhere.
Dims2 dims_of_shape(const Shape& s) {
    if (s.empty()) return {};
    return {s[0], s.size() < 2 ? uint64_t{1} : s[1]};
}

// Sizes used by parse_args to tell data from weights. It reads shapes only, so a device array need
// not be gathered for the decision.
Result<Dims2> matrix_dims_of_value(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool: return Dims2{};
        // Rank is not checked for a host tensor here; tensor_to_observation_matrix refuses more
        // than two dimensions later. Logical and device arrays are refused at once, with a
        // slightly different message.
        case Value::Kind::Tensor: return dims_of_shape(v.as<Tensor>().shape);
        case Value::Kind::LogicalArray:
        case Value::Kind::GpuTensor: {
            const Shape& s = v.kind() == Value::Kind::GpuTensor ? v.as<GpuTensorHandle>().shape : v.as<LogicalArray>().shape;
            if (s.size() > 2) return qv::fail(kErrors.row(kInvalid, "inputs must be 2-D matrices or vectors"));
            return dims_of_shape(s);
        }
        default: return qv::fail(kErrors.row(kInvalid, "unsupported input type for shape inspection: " + v.fmt_debug()));
    }
}

// Takes the value by move so that a host tensor can hand over its storage. Device arrays are
// gathered and logical ones converted; anything else goes through the common conversion, whose
// failure is reported under the Internal identifier.
Result<Tensor> value_to_host_tensor(Value v) {
    if (const auto* h = v.get_if<GpuTensorHandle>()) return common::gather_to_host(*h);
    if (const auto* l = v.get_if<LogicalArray>()) return Tensor::from_logical(*l);
    auto t = common::tensor::value_into_tensor(kName, std::move(v));
    if (!t) return qv::fail(internal(std::move(t).error()));
    return std::move(t).value();
}

// Rows are observations; a row vector is read as a column (one variable).
Result<ObservationMatrix> tensor_to_observation_matrix(Tensor t) {
    if (t.shape.size() > 2) return qv::fail(kErrors.row(kInvalid, "cov: inputs must be 2-D matrices or vectors"));
    Dims2 d = dims_of_shape(t.shape);
    // Swapping the sizes is enough, since a vector has the same element order in either
    // orientation: 1 by 3 becomes 3 observations of one variable. A 1-by-0 input becomes one
    // variable with no observations.
    if (d.rows == 1) std::swap(d.rows, d.cols);
    return ObservationMatrix{std::move(t.data), d.rows, d.cols};
}

// The parsed call. When weights is set, x is not a vector; cov_builtin relies on this when it
// takes the row count from the shape.
struct CovArgs {
    Value x;
    std::optional<Value> y;
    std::optional<Value> weights;
    RowsOption rows = RowsOption::All;
    bool biased = false;
};

// Needs at least one argument, which cov_builtin checks beforehand. X is moved out without looking
// at its type, so an unsupported X is found only by a later size check or conversion.
Result<CovArgs> parse_args(BuiltinArgs& args) {
    CovArgs a{std::move(args[0])};
    std::optional<Value> slot[2];
    bool flag_given = false;
    for (size_t i = 1; i < args.size(); ++i) {
        Value& v = args[i];
        // Tried before the array cases, because a one-element array has to be read as a flag.
        if (auto flag = scalar_flag_value(v)) {
            // A flag is also refused under this row once two arrays have been seen: cov(X, Y, 0,
            // w) is accepted, cov(X, Y, w, 0) is not.
            if (flag_given || slot[1]) return qv::fail(kErrors.row(kNormDuplicate));
            a.biased = QV_TRY(read_flag(*flag));
            flag_given = true;
            continue;
        }
        switch (v.kind()) {
            case Value::Kind::LogicalArray:
            case Value::Kind::Tensor:
            case Value::Kind::GpuTensor:
                // Arrays are only collected here. Their roles depend on how many there are and on
                // their shapes, so they are settled after the loop.
                if (!slot[0]) slot[0] = std::move(v);
                else if (!slot[1]) slot[1] = std::move(v);
                else return qv::fail(kErrors.row(kTooMany));
                break;
            case Value::Kind::String:
            case Value::Kind::StringArray:
            // A later rows option replaces an earlier one without an error.
            case Value::Kind::CharArray: a.rows = QV_TRY(read_rows(v)); break;
            case Value::Kind::ComplexTensor: return qv::fail(kErrors.row(kComplex));
            default: return qv::fail(kErrors.row(kInvalid, v.fmt_debug()));
        }
    }
    if (slot[1]) {
        // Weights come only with a matrix X; a vector X takes a second vector as data only.
        const Dims2 dx = QV_TRY(matrix_dims_of_value(a.x));
        if (dx.vector()) return qv::fail(kErrors.row(kTooMany));
        a.y = std::move(slot[0]);
        a.weights = std::move(slot[1]);
    } else if (slot[0]) {
        const Dims2 dx = QV_TRY(matrix_dims_of_value(a.x));
        const Dims2 db = QV_TRY(matrix_dims_of_value(*slot[0]));
        // An array with no rows counts as a vector whatever its column count, so it can be matched
        // with an X that has no rows.
        const bool vector_b = db.rows == 1 || db.cols == 1 || db.rows == 0;
        const bool matches = db.rows == dx.rows || db.cols == dx.rows;
        // With a 3-by-2 X, a 3-by-1 or 1-by-3 array becomes the weights, and so a single extra
        // column of matching length is not read as data. A 2-by-1 array does not match and is kept
        // as Y, which later fails on the row count. If X is a vector, the array is Y.
        if (!dx.vector() && vector_b && matches) a.weights = std::move(slot[0]);
        else a.y = std::move(slot[0]);
    }
    return a;
}

// Returns nothing when the device cannot take the call. It reads the arguments by const reference,
// so the host route finds them untouched afterwards.
std::optional<Value> try_device(const CovArgs& a) {
    // The provider call below passes neither weights nor a rows option, so such calls have to go
    // to the host.
    if (a.rows != RowsOption::All || a.weights) return std::nullopt;
    const auto* x = a.x.get_if<GpuTensorHandle>();
    // Both datasets must already be on the device; a mixed pair is computed on the host and not
    // uploaded.
    if (!x || (a.y && a.y->kind() != Value::Kind::GpuTensor)) return std::nullopt;
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    if (!provider) return std::nullopt;
    std::optional<GpuTensorHandle> y;
    if (a.y) y = a.y->as<GpuTensorHandle>();
    auto r = provider->covariance(*x, y, std::nullopt, {static_cast<uint8_t>(a.biased ? 1 : 0), 0, 0});
    // A provider error is logged and not returned, so a declined hook costs the caller nothing but
    // the move to the host.
    if (!r) {
        math::reduction::log_device_fallback("marvex_runtime::builtins::stats::summary::cov", kName, "covariance",
                                             r.error().message);
        return std::nullopt;
    }
    return Value(std::move(r).value());
}

// r is the row count of X. Passing this check does not yet prove that there are r weights;
// cov_builtin compares the element count afterwards.
qv::Status<RuntimeError> check_weights(const Tensor& w, uint64_t r) {
    if (w.shape.size() > 2) return qv::fail(kErrors.row(kInvalid, "weight vector must be one-dimensional"));
    const std::string detail = "expected " + std::to_string(r) + " elements";
    // An empty shape is a scalar, which is one weight. Otherwise either of the first two
    // dimensions may equal r, which admits row and column vectors.
    if (w.shape.empty()) {
        if (r != 1) return qv::fail(kErrors.row(kWeightLength, detail));
    } else if (w.shape[0] != r && (w.shape.size() < 2 ? 1 : w.shape[1]) != r) {
        return qv::fail(kErrors.row(kWeightLength, detail));
    }
    // Reached when X has no rows: with a 0-by-2 X, a 1-by-0 weight array agrees in length but
    // holds nothing.
    if (w.data.empty()) return qv::fail(kErrors.row(kInvalid, "weight vector cannot be empty"));
    for (size_t i = 0; i < w.data.size(); ++i) {
        const double x = w.data[i];
        // The finite test is needed for NaN, for which x < 0 is false. The index in the message
        // counts from zero.
        if (!std::isfinite(x) || x < 0)
            return qv::fail(kErrors.row(kInvalid, "weights must be non-negative finite values (index " +
                                                      std::to_string(i) + ")"));
    }
    return qv::Ok{};
}

BuiltinResult cov_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    CovArgs a = QV_TRY(parse_args(args));
    if (auto device = try_device(a)) return std::move(*device);
    Tensor xt = QV_TRY(value_to_host_tensor(std::move(a.x)));
    std::optional<Tensor> yt, wt;
    if (a.y) yt = QV_TRY(value_to_host_tensor(std::move(*a.y)));
    if (a.weights) {
        wt = QV_TRY(value_to_host_tensor(std::move(*a.weights)));
        // Uses the first dimension without the swap made for row vectors. That is correct because
        // parse_args allows weights only beside a matrix X.
        QV_CHECK(check_weights(*wt, xt.shape.empty() ? 1 : xt.shape[0]));
    }
    ObservationMatrix m = QV_TRY(tensor_to_observation_matrix(std::move(xt)));
    if (yt) {
        const ObservationMatrix my = QV_TRY(tensor_to_observation_matrix(std::move(*yt)));
        // Compared after both inputs were oriented, so a 1-by-3 X and a 3-by-1 Y agree on three
        // observations.
        if (my.rows != m.rows) return qv::fail(kErrors.row(kRowsMismatch));
        // Storage is column-major, so with equal row counts appending Y's data places its columns
        // after those of X. The kernels then see one matrix of m.cols + my.cols variables.
        std::vector<double> joined = std::move(m.data).take();
        joined.insert(joined.end(), my.data.begin(), my.data.end());
        m.data = std::move(joined);
        m.cols += my.cols;
    }
    CovWeighting w{a.biased, std::nullopt};
    if (wt) {
        // Catches a matrix that passed the shape check on one dimension: for two rows, a 2-by-3
        // array has a matching side but six elements. The kernels index the weights by row and
        // depend on this equality.
        if (wt->data.size() != m.rows)
            return qv::fail(kErrors.row(kWeightLength, "expected " + std::to_string(m.rows) + " elements"));
        w.weights = std::move(wt->data).take();
    }
    Built<Tensor> c = [&]() -> Built<Tensor> {
        switch (a.rows) {
            case RowsOption::Omit: {
                // Rows and weights are filtered together, so each remaining weight stays with its
                // observation.
                auto [kept, weights] = omit_nonfinite_rows(std::move(m), std::move(w.weights));
                w.weights = std::move(weights);
                return covariance_matrix(kept, w);
            }
            case RowsOption::Partial: return pairwise_covariance_matrix(m, w);
            // No rows are dropped for the All option; a column with NaN or Inf yields NaN in its
            // row and column of the result.
            default: return covariance_matrix(m, w);
        }
    }();
    if (!c) return qv::fail(internal(c.error()));
    return Value(std::move(c).value());
}

// The tables are passed by pointer, which is sound because constants at namespace scope live as
// long as the program. The type resolver is defined beside the kernels.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute covariance matrices.",
    .category = "stats/summary",
    .keywords = "cov,covariance,statistics,weights,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = cov_result_type,
    .implementation = cov_builtin,
    .accel_tags = {AccelTag::Reduction},
    .signature = &kSignature,
    .gpu = &kGpu,
    .fusion = &kFusion,
});

}  // namespace

}  // namespace marvex_runtime::builtins::stats::summary::cov
