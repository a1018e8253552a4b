// mode: the most frequent value along a dimension (or over all elements), its frequency and every
// tied value; ties go to the smallest value, NaN is never counted, the input class is kept.
#include <cmath>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/reduction_helpers.hpp"
#include "marvex/marvex-runtime/builtins/stats/summary/mode_counting.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::stats::summary::mode {

namespace {

// Runs the mode builtin from raw arguments to packed outputs. mode_builtin reads the optional
// second argument, turns the input into a tensor of doubles and hands its data to mode_of_all or
// mode_along_dimension. Those count plain doubles and know nothing of the input's class, so
// class_of records it up front and class_value and tie_cell put it back on the results. The number
// of outputs requested decides how much of the ModeResult is packed and in what form.
// kRegistration ties the implementation to its documentation, its error table and
// mode_result_type, which predicts the result's type statically.
constexpr std::string_view kName = "mode";

constexpr ParamDoc kX{.name = "X", .description = "Input data array.", .kind = ParamKind::Any};
constexpr ParamDoc kDim{
    .name = "dim_or_all", .description = "Reduction axis (positive integer) or 'all'.", .kind = ParamKind::Any};
constexpr ParamDoc kM{.name = "M", .description = "Most frequent value along the selected dimension.", .kind = ParamKind::Any};
constexpr ParamDoc kF{.name = "F", .description = "Frequency counts for each reported mode.", .kind = ParamKind::Array};
constexpr ParamDoc kC{.name = "C", .description = "Cell array containing all tied modal values per slice.", .kind = ParamKind::Any};
constexpr ParamDoc kIn1[] = {kX};
constexpr ParamDoc kIn2[] = {kX, kDim};
constexpr ParamDoc kOut1[] = {kM};
constexpr ParamDoc kOut2[] = {kM, kF};
constexpr ParamDoc kOut3[] = {kM, kF, kC};
constexpr SignatureForm kForms[] = {
    {.form = "M = mode(X)", .inputs = kIn1, .outputs = kOut1},
    {.form = "M = mode(X, dim_or_all)", .inputs = kIn2, .outputs = kOut1},
    {.form = "[M, F] = mode(X)", .inputs = kIn1, .outputs = kOut2},
    {.form = "[M, F] = mode(X, dim_or_all)", .inputs = kIn2, .outputs = kOut2},
    {.form = "[M, F, C] = mode(X)", .inputs = kIn1, .outputs = kOut3},
    {.form = "[M, F, C] = mode(X, dim_or_all)", .inputs = kIn2, .outputs = kOut3},
};
constexpr ErrorRow kRows[] = {
    {"MX.MODE.INVALID_ARGUMENT", "Arguments are malformed, duplicated, or unrecognised.", "mode: invalid argument",
     "Marvex:mode:InvalidArgument"},
    {"MX.MODE.INVALID_DIMENSION", "Dimension argument is zero or negative.", "mode: dimension must be >= 1",
     "Marvex:mode:InvalidDimension"},
    {"MX.MODE.GPU_UNSUPPORTED", "Input is GPU-resident and mode requires host data.",
     "mode: GPU tensors must be gathered to the host before mode can be computed", "Marvex:mode:GpuUnsupported"},
    {"MX.MODE.COMPLEX_UNSUPPORTED", "Input data is complex-valued.",
     "mode: complex inputs are not supported; gather real data first", "Marvex:mode:ComplexUnsupported"},
    {"MX.MODE.INTERNAL", "Internal conversion/allocation/shape handling fails.", "mode: internal operation failed",
     "Marvex:mode:Internal"},
};
// Indexes into kRows, passed to kErrors.row, so the order here must follow the order of the table;
// inserting a row in only one of them makes the later names report the wrong error.
enum Row : size_t { kInvalid, kInvalidDim, kGpu, kComplex, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};
constexpr std::string_view kInvalidId = "Marvex:mode:InvalidArgument";
constexpr std::string_view kInternalId = "Marvex:mode:Internal";

template <class T>
using Result = qv::Result<T, RuntimeError>;

// The class M and C keep.
struct ModeClass {
    enum class Kind : uint8_t { Integer, Double, Single, U8, U16, Logical } kind = Kind::Double;
    IntClass int_class = IntClass::I32;
};

// With neither member set, mode_builtin falls back to the default reduction dimension; when all is
// set, dim is not looked at.
struct Selection {
    bool all = false;
    std::optional<uint64_t> dim;
};

// Text is tried first and can only mean 'all'; anything else must be a numeric scalar, which
// becomes the dimension. Kinds that fit neither test are rejected with their debug text in the
// message.
Result<Selection> read_option(const Value& v) {
    Selection s;
    const auto k = v.kind();
    // A string array counts as text only with one element and a char array only with one row, so
    // the conversion to a scalar string below has a single string to return.
    const bool text = k == Value::Kind::String || (k == Value::Kind::StringArray && v.as<StringArray>().data.size() == 1) ||
                      (k == Value::Kind::CharArray && v.as<CharArray>().rows == 1);
    if (text) {
        // Trimming and lower-casing come before both tests, so " ALL " selects all elements and a
        // string of blanks is reported as empty rather than as unrecognised.
        const std::string w = ascii_lower(trim_unicode_space(value_to_scalar_string(v).value()));
        if (w.empty()) return qv::fail(kErrors.message("mode: dimension string must not be empty", kInvalidId));
        if (w != "all") return qv::fail(kErrors.message("mode: unrecognised argument '" + w + "'", kInvalidId));
        s.all = true;
        return s;
    }
    const bool numeric = k == Value::Kind::Int || k == Value::Kind::Num || k == Value::Kind::Bool ||
                         (k == Value::Kind::LogicalArray && v.as<LogicalArray>().data.size() == 1) ||
                         (k == Value::Kind::Tensor && v.as<Tensor>().data.size() == 1);
    if (!numeric) return qv::fail(kErrors.message("mode: unrecognised argument " + v.fmt_debug(), kInvalidId));
    auto d = common::tensor::scalar_dimension(kName, v, false);
    // A numeric value that is no valid dimension gets its own identifier, apart from the
    // InvalidArgument used for values of the wrong kind.
    if (!d) return qv::fail(kErrors.message(d.error(), "Marvex:mode:InvalidDimension"));
    s.dim = *d.value();
    return s;
}

// Kinds and dtypes not listed fall back to Double. int_class carries meaning only with
// Kind::Integer, which comes from an integer scalar; uint8 and uint16 tensors have kinds of their
// own because their class lives in the tensor's dtype.
ModeClass class_of(const Value& x) {
    switch (x.kind()) {
        case Value::Kind::Int: return {ModeClass::Kind::Integer, x.as<IntValue>().int_class()};
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: return {ModeClass::Kind::Logical};
        case Value::Kind::Tensor:
            switch (x.as<Tensor>().dtype) {
                case NumericDType::F32: return {ModeClass::Kind::Single};
                case NumericDType::U8: return {ModeClass::Kind::U8};
                case NumericDType::U16: return {ModeClass::Kind::U16};
                default: return {};
            }
        default: return {};
    }
}

// Rounded half away from zero and clamped to the class; NaN gives 0.
IntValue saturating_int_from_f64(IntClass c, double x) {
    // NaN has to be replaced before the cast below, since converting it to an integer type is
    // undefined.
    const double r = std::isnan(x) ? 0.0 : std::round(x);
    auto fit = [r]<class T>(T) {
        const double lo = static_cast<double>(std::numeric_limits<T>::min());
        const double hi = static_cast<double>(std::numeric_limits<T>::max());
        // Both bounds are tested before the cast because casting an out-of-range double is
        // undefined. The upper test needs >= for 64-bit classes: the int64 maximum 2^63 - 1
        // becomes 2^63 as a double, which no longer fits the type. For int8, 127.6 rounds to 128
        // and gives 127.
        if (r <= lo) return IntValue(std::numeric_limits<T>::min());
        if (r >= hi) return IntValue(std::numeric_limits<T>::max());
        return IntValue(static_cast<T>(r));
    };
    switch (c) {
        case IntClass::I8: return fit(int8_t{});
        case IntClass::I16: return fit(int16_t{});
        case IntClass::I32: return fit(int32_t{});
        case IntClass::I64: return fit(int64_t{});
        case IntClass::U8: return fit(uint8_t{});
        case IntClass::U16: return fit(uint16_t{});
        case IntClass::U32: return fit(uint32_t{});
        case IntClass::U64: return fit(uint64_t{});
    }
    return IntValue();
}

// Both M and F are built here, so a mismatch of data and shape is reported under the Internal
// identifier, with the caller's prefix in front of the message.
Result<Tensor> build(std::vector<double> data, Shape shape, const char* prefix) {
    auto t = make_tensor(std::move(data), std::move(shape));
    if (!t) return qv::fail(kErrors.message(prefix + t.error(), kInternalId));
    return std::move(t).value();
}

// A one-element tensor becomes a plain number; other sizes, including empty ones, stay tensors.
Value as_double(Tensor t) {
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

// M (or an element of C when `tie`): the class's value for one element, else its array.
Value class_value(Tensor t, const ModeClass& c, bool tie) {
    // A slice without countable values has NaN as its mode, and the integer and logical classes
    // cannot hold NaN. One such slice is enough to return the whole array as doubles: modes 3 and
    // NaN stay 3 and NaN instead of turning into 3 and 0.
    bool has_nan = false;
    for (double v : t.data) has_nan = has_nan || std::isnan(v);
    const bool one = t.data.size() == 1;
    switch (c.kind) {
        // A tie column in C stays a tensor even with one element, while M collapses to a number.
        case ModeClass::Kind::Double: return tie ? Value(std::move(t)) : as_double(std::move(t));
        case ModeClass::Kind::Single: return Value(math::reduction::apply_tensor_dtype(std::move(t), NumericDType::F32));
        case ModeClass::Kind::Integer:
            if (has_nan) return as_double(std::move(t));
            return one ? Value(saturating_int_from_f64(c.int_class, t.data[0])) : Value(std::move(t));
        case ModeClass::Kind::U8:
        case ModeClass::Kind::U16: {
            if (has_nan) return as_double(std::move(t));
            const bool u8 = c.kind == ModeClass::Kind::U8;
            // A single uint8 or uint16 mode becomes an integer scalar in M, but as a tie it stays
            // a 1-by-1 tensor carrying the dtype.
            if (one && !tie) return Value(saturating_int_from_f64(u8 ? IntClass::U8 : IntClass::U16, t.data[0]));
            return Value(math::reduction::apply_tensor_dtype(std::move(t), u8 ? NumericDType::U8 : NumericDType::U16));
        }
        case ModeClass::Kind::Logical: {
            if (has_nan) return as_double(std::move(t));
            if (one && !tie) return Value(t.data[0] != 0);
            // Any nonzero value maps to 1, with one flag per element so that the length still
            // matches the shape.
            std::vector<uint8_t> bits(t.data.size());
            for (size_t i = 0; i < bits.size(); ++i) bits[i] = t.data[i] != 0;
            return Value(marvex_builtins::make_logical_array(std::move(bits), t.shape).value());
        }
    }
    return Value(std::move(t));
}

// Builds C with one cell per output element, each holding the ties as a column. It moves the tie
// vectors out of r, so r.ties is spent afterwards, while modes, counts and shape stay usable for M
// and F.
Result<Value> tie_cell(ModeResult& r, const ModeClass& c) {
    std::vector<Value> cells;
    cells.reserve(r.ties.size());
    for (auto& ties : r.ties) {
        // The size is read before the move on the next line. A slice of only NaN has no ties and
        // yields a 0-by-1 column.
        const uint64_t t = ties.size();
        auto col = make_tensor(std::move(ties), {t, 1});
        if (!col) return qv::fail(kErrors.message("mode: cell construction failed: " + col.error(), kInternalId));
        // Integer is handled here rather than in class_value: one tie becomes a scalar of the
        // original integer class, and any other number of ties stays a column of doubles.
        if (c.kind == ModeClass::Kind::Integer && t == 1) {
            cells.emplace_back(saturating_int_from_f64(c.int_class, col.value().data[0]));
        } else if (c.kind == ModeClass::Kind::Integer) {
            cells.emplace_back(std::move(col).value());
        } else {
            cells.push_back(class_value(std::move(col).value(), c, true));
        }
    }
    Shape shape = r.shape.empty() ? Shape{1, 1} : Shape(r.shape.begin(), r.shape.end());
    auto cell = make_gc_cell_value(std::move(cells), std::move(shape));
    if (!cell) return qv::fail(kErrors.message(cell.error(), kInternalId));
    return std::move(cell).value();
}

// The option is parsed before the data is examined, so a bad second argument is reported even when
// the input is also of an unsupported kind.
BuiltinResult mode_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    Selection sel;
    if (args.size() > 2)
        return qv::fail(kErrors.message("mode: unexpected extra argument " + args[2].fmt_debug(), kInvalidId));
    if (args.size() == 2) sel = QV_TRY(read_option(args[1]));
    Value& x = args[0];
    // The class must be read now, because x is moved into the conversion below and its kind cannot
    // be relied on after that.
    const ModeClass cls = class_of(x);
    // Complex and GPU inputs are turned away before the conversion so that they get their own
    // error rows instead of a general conversion failure.
    if (x.kind() == Value::Kind::Complex || x.kind() == Value::Kind::ComplexTensor) return qv::fail(kErrors.row(kComplex));
    if (x.kind() == Value::Kind::GpuTensor) return qv::fail(kErrors.row(kGpu));
    auto converted = common::tensor::value_into_tensor(kName, std::move(x));
    if (!converted) return qv::fail(kErrors.message(std::move(converted).error(), kInvalidId));
    const Tensor t = std::move(converted).value();
    ModeResult r;
    if (sel.all) {
        r = mode_of_all(t.data.vec());
    } else {
        const uint64_t dim = sel.dim.value_or(math::reduction::default_reduction_dim(t.shape));
        auto along = mode_along_dimension(t.data.vec(), t.shape, dim);
        if (!along) return qv::fail(kErrors.message("mode: " + along.error(), kInternalId));
        r = std::move(along).value();
    }
    const OutputCount count = requested_output_count();
    // Zero requested outputs still pass through the counting above, so errors in the input surface
    // even when no result is kept.
    if (count && *count == 0) return Value(OutputList{});
    std::optional<Value> c;
    // The tie cells are built only when a third output is requested.
    if (count && *count >= 3) c = QV_TRY(tie_cell(r, cls));
    // Copied once because both build calls below need it.
    const Shape shape(r.shape.begin(), r.shape.end());
    Value m = class_value(QV_TRY(build(std::move(r.modes), shape, "mode: ")), cls, false);
    // No requested count means a plain value is expected, so M is returned bare; with a count of 1
    // the same M is wrapped in an output list.
    if (!count) return m;
    if (*count == 1) return Value(OutputList{std::vector<Value>{std::move(m)}});
    // Frequencies are doubles whatever the input's class, so F skips class_value.
    Value f = as_double(QV_TRY(build(std::move(r.counts), shape, "mode: ")));
    std::vector<Value> outs{std::move(m), std::move(f)};
    if (c) outs.push_back(std::move(*c));
    auto list = common::make_output_list(*count, std::move(outs));
    if (!list) return qv::fail(kErrors.message("mode: " + list.error(), kInternalId));
    return std::move(list).value();
}

// The reduction's type, with the class of integer and logical inputs kept.
Type mode_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    // The general reduction type supplies the shape; only the element class is replaced below,
    // since the first argument decides which class mode keeps.
    if (args.empty()) return Type::Any{};
    Type r = math::reduction::reduction_result_type(args, ctx);
    switch (args[0].kind()) {
        case Type::Kind::Int: return Type::Int{};
        case Type::Kind::Bool: return Type::Bool{};
        case Type::Kind::Logical: {
            // The shape carries over only if the reduction resolved to a tensor; otherwise the
            // logical type is left without a known shape.
            const auto* t = r.get_if<Type::Tensor>();
            return Type::Logical{t ? t->shape : std::nullopt};
        }
        default: return r;
    }
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Most frequent value along a dimension with MATLAB-compatible tie semantics.",
    .category = "stats/summary",
    .keywords = "mode,frequency,statistics,reduction,ties",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = mode_result_type,
    .implementation = mode_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::stats::summary::mode
