// join: the texts of a text array concatenated along one dimension, delimiters in the gaps.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtins/common/broadcast.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_views.hpp"
#include "marvex/marvex-runtime/builtins/strings/transform/text_transform.hpp"

namespace marvex_runtime::builtins::strings::transform::join {

namespace {

// Concatenates the texts of an array along one dimension, with a delimiter between neighbours. The
// builtin gathers its arguments, settles the output kind, sorts out which optional argument is the
// dimension and which the delimiter, and checks the delimiter's shape against the input.
// join_lanes then builds one string for each position outside the joined dimension, and
// build_output wraps them in the container. The delimiter strides must be computed after its shape
// has been padded and before join_lanes runs.
constexpr std::string_view kName = "join";

constexpr ParamDoc kStr{.name = "str", .description = "Input text (string/char/cell)."};
constexpr ParamDoc kDelimiter{.name = "delimiter",
                              .description = "Delimiter scalar or delimiter array matching join shape constraints."};
// The default shown here is documentation only; the value used is the initial scalar_text of
// Delimiters, so the two must agree.
constexpr ParamDoc kDelimiterDefault{
    .default_value = "\" \"",
    .name = "delimiter",
    .description = "Delimiter scalar or delimiter array matching join shape constraints."};
constexpr ParamDoc kDim{.name = "dim", .description = "Positive dimension index to join along.", .kind = ParamKind::Integer};
constexpr ParamDoc kInputs1[] = {kStr};
constexpr ParamDoc kInputs2[] = {kStr, kDelimiterDefault};
constexpr ParamDoc kInputs3[] = {kStr, kDim};
constexpr ParamDoc kInputs4[] = {kStr, kDelimiter, kDim};
constexpr ParamDoc kInputs5[] = {kStr, kDim, kDelimiter};
constexpr ParamDoc kOutputs[] = {
    {.name = "out", .description = "Joined text preserving join output container semantics."}};
constexpr SignatureForm kForms[] = {
    {.form = "out = join(str)", .inputs = kInputs1, .outputs = kOutputs},
    {.form = "out = join(str, delimiter)", .inputs = kInputs2, .outputs = kOutputs},
    {.form = "out = join(str, dim)", .inputs = kInputs3, .outputs = kOutputs},
    {.form = "out = join(str, delimiter, dim)", .inputs = kInputs4, .outputs = kOutputs},
    {.form = "out = join(str, dim, delimiter)", .inputs = kInputs5, .outputs = kOutputs},
};
// Used as indexes into kRows, so the order must follow the table.
enum Row : size_t { kInputType, kDelimiterType, kDelimiterSize, kDimensionType, kArgCount, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.JOIN.INPUT_TYPE",
     "Input text is not a string array/scalar, char array, or cell array of text scalars.",
     "join: input must be a string array, string scalar, character array, or cell array of character vectors",
     "Marvex:join:InputType"},
    {"MX.JOIN.DELIMITER_TYPE", "Delimiter is not a supported text scalar/array/cell value.",
     "join: delimiter must be a string, character vector, string array, or cell array of character vectors",
     "Marvex:join:DelimiterType"},
    {"MX.JOIN.DELIMITER_SIZE", "Delimiter array shape does not match join shape constraints.",
     "join: size of delimiter array must match the size of str, with the join dimension reduced by one",
     "Marvex:join:DelimiterSize"},
    {"MX.JOIN.DIMENSION_TYPE", "Dimension argument is not a positive integer scalar.",
     "join: dimension must be a positive integer scalar", "Marvex:join:DimensionType"},
    {"MX.JOIN.ARG_COUNT", "More than three total arguments are supplied.", "join: too many input arguments",
     "Marvex:join:ArgCount"},
    {"MX.JOIN.INTERNAL", "Internal output container construction failed.", "join: internal error",
     "Marvex:join:InternalError"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "string-transform"},
    .name = kName,
    .notes = "Executes on the host; GPU-resident inputs and delimiters are gathered before concatenation.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Joins operate on CPU-managed text and are ineligible for fusion."};

// A string gives Scalar and a cell gives Cell; both string arrays and char arrays give
// StringArray.
enum class OutputKind : uint8_t { Scalar, StringArray, Cell };

// Decides whether an optional argument is a dimension, and guarantees read_dimension one element
// to read. An empty or longer tensor does not qualify, so as a second argument it is taken for a
// delimiter and refused there.
bool dimension_like(const Value& v) {
    return v.kind() == Value::Kind::Int || v.kind() == Value::Kind::Num ||
           (v.kind() == Value::Kind::Tensor && v.as<Tensor>().data.size() == 1);
}

// Call only after dimension_like has accepted the value: whatever is neither Int nor Num is read
// as a tensor with an element 0.
qv::Result<uint64_t, RuntimeError> read_dimension(const Value& v) {
    const auto refused = [] { return qv::fail(kErrors.row(kDimensionType)); };
    if (v.kind() == Value::Kind::Int) {
        const int64_t n = v.as<IntValue>().to_i64();
        if (n <= 0) return refused();
        return static_cast<uint64_t>(n);
    }
    const double x = v.kind() == Value::Kind::Num ? v.as<double>() : v.as<Tensor>().data[0];
    // The finite test is needed for NaN, which would pass x <= 0 as false.
    if (!std::isfinite(x) || x <= 0) return refused();
    const double rounded = std::round(x);
    // Fractions such as 2.5 are refused. A tiny positive value like 1e-17 is within the tolerance
    // of 0, so the zero test must catch it, or the later *dim - 1 would wrap.
    if (std::abs(rounded - x) > 2.220446049250313e-16 || rounded == 0) return refused();
    // Converting a double of 2^64 or more to uint64_t is undefined, so the value saturates.
    // join_builtin then treats it as a dimension past the shape.
    if (rounded >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<uint64_t>(rounded);
}

// A delimiter: one text for every gap, or one per gap laid out like the input.
struct Delimiters {
    strings::common::TextViews texts;
    // The initial values describe a call without a delimiter: a single space for every gap.
    bool scalar = true;
    std::string scalar_text = " ";
    // shape and strides matter only when scalar is false. read_delimiters sets shape, and
    // join_builtin fills strides once shape has its final form.
    Shape shape;
    std::vector<uint64_t> strides;
};

qv::Result<Delimiters, RuntimeError> read_delimiters(std::optional<Value> given) {
    Delimiters out;
    if (!given) return out;
    const Value::Kind kind = given->kind();
    if (kind != Value::Kind::String && kind != Value::Kind::StringArray && kind != Value::Kind::CharArray &&
        kind != Value::Kind::Cell)
        return qv::fail(kErrors.row(kDelimiterType));
    auto texts = strings::common::collect_text_views(kName, std::move(*given), "delimiter");
    if (!texts) return qv::fail(kErrors.row(kInputType));
    out.texts = std::move(texts).value();
    const size_t n = out.texts.size();
    // One text serves every gap, whatever container it came in. An empty char array counts as an
    // empty delimiter, so the texts are run together; an empty string array or cell does not, and
    // goes on to the shape check as an array.
    if (kind == Value::Kind::String || n == 1 || (kind == Value::Kind::CharArray && n == 0)) {
        out.scalar_text = n == 1 ? std::string(out.texts.texts[0]) : std::string();
        return out;
    }
    out.scalar = false;
    out.shape = out.texts.shape;
    return out;
}

BuiltinResult build_output(OutputKind kind, std::vector<std::string> texts, const Shape& shape) {
    // Keeps the identifier of the internal row but shows the detail from the failed construction
    // instead of the row's fixed message.
    const auto internal = [](const std::string& m) {
        return qv::fail(kErrors.message("join: " + m, kRows[kInternal].identifier));
    };
    switch (kind) {
        // An empty list gives an empty string rather than an access to texts[0].
        case OutputKind::Scalar: return Value(texts.empty() ? std::string() : std::move(texts[0]));
        case OutputKind::StringArray: {
            auto built = marvex_builtins::make_string_array(std::move(texts), shape);
            if (!built) return internal(built.error());
            return Value(std::move(built).value());
        }
        case OutputKind::Cell: break;
    }
    const uint64_t rows = shape.empty() ? 0 : shape[0];
    const uint64_t cols = shape.size() < 2 ? 1 : shape[1];
    std::vector<Value> cells;
    if (rows != 0 && cols != 0 && !texts.empty()) {
        cells.reserve(rows * cols);
        // The texts are stored column by column, but the cells are appended row by row. For 2 rows
        // and 3 columns, the cells take texts 0, 2, 4, 1, 3, 5.
        for (uint64_t i = 0; i < rows; ++i)
            for (uint64_t j = 0; j < cols; ++j) cells.emplace_back(make_char_row(texts[i + rows * j]));
    }
    auto built = marvex_builtins::make_cell_array_handles_2d(std::move(cells), rows, cols);
    if (!built) return internal(built.error());
    return Value(std::move(built).value());
}

// The next output position: the counter over every dimension but d, first dimension fastest.
void advance(std::vector<uint64_t>& counter, const Shape& shape, size_t d) {
    // Works like an odometer: a digit that reaches its extent returns to 0 and carries into the
    // next. For shape 2x3x2 with d 1, the counter goes (0,0,0), (1,0,0), (0,0,1), (1,0,1). Digit d
    // stays 0, so the counter names the first element of a lane.
    for (size_t k = 0; k < shape.size(); ++k) {
        if (k == d) continue;
        if (++counter[k] < shape[k]) break;
        counter[k] = 0;
    }
}

bool is_missing_element(std::string_view text) {
    // Comparing lengths first rejects most texts without the call to is_missing.
    return text.size() == marvex_builtins::kMissingString.size() && text_transform::is_missing(text);
}

// Every output's text: the texts along dimension d (texts[i] is input element i, a string or a
// view of one) with delimiters in the gaps, or the missing string where one of them is missing.
template <class Text>
std::vector<std::string> join_lanes(const Text* texts, const Shape& shape, size_t d, uint64_t count,
                                    const Delimiters& delims) {
    // A lane is the run of elements that goes into one output. It starts at the sum of counter
    // times stride, and its elements are step apart: with shape 2x3, d 1 and strides 1 and 2,
    // output 1 reads elements 1, 3 and 5.
    const std::vector<uint64_t> strides = builtins::common::broadcast_base_strides(shape);
    const uint64_t len = shape[d];
    const uint64_t step = strides[d];
    std::vector<std::string> joined(count);
    std::vector<uint64_t> counter(shape.size(), 0);
    for (uint64_t o = 0; o < count; ++o) {
        uint64_t base = 0, delim_base = 0;
        for (size_t k = 0; k < shape.size(); ++k) {
            base += counter[k] * strides[k];
            // A delimiter extent of 1 adds no offset, so that one delimiter is shared by all
            // positions along the dimension.
            if (!delims.scalar && k != d && delims.shape[k] != 1) delim_base += counter[k] * delims.strides[k];
        }
        // Advancing here, once both offsets are known, means the continue below cannot skip it.
        advance(counter, shape, d);
        const Text* lane = texts + base;
        std::string& out = joined[o];
        // Requiring more than one element also keeps len - 1 from wrapping when the lane is empty.
        // Shorter lanes have no gap and go to the general loop.
        if (delims.scalar && len > 1) {
            // One delimiter for every gap: the texts copied into a result made to size.
            const std::string_view gap = delims.scalar_text;
            // Starts with the gaps, and the scan adds the texts: "a", "bc", "d" with ", " need 4 +
            // 4 = 8 bytes. The scan stops at a missing element, when the size is no longer wanted.
            size_t bytes = (len - 1) * gap.size();
            bool missing = false;
            for (uint64_t t = 0; t < len && !missing; ++t) {
                const std::string_view text = lane[t * step];
                missing = is_missing_element(text);
                bytes += text.size();
            }
            // A lane with a missing element falls through to the loop below, which writes the
            // missing string.
            if (!missing) {
                // The copies below write through a bare pointer with no bounds check, so they must
                // add up to exactly this size.
                out.resize(bytes);
                char* at = out.data();
                for (uint64_t t = 0; t < len; ++t) {
                    const std::string_view text = lane[t * step];
                    if (t >= 1) at = std::copy(gap.begin(), gap.end(), at);
                    at = std::copy(text.begin(), text.end(), at);
                }
                continue;
            }
        }
        for (uint64_t t = 0; t < len; ++t) {
            const std::string_view text = lane[t * step];
            if (is_missing_element(text)) {
                // assign discards whatever was already joined, so a single missing element makes
                // the whole output missing.
                out.assign(marvex_builtins::kMissingString);
                break;
            }
            if (t >= 1) {
                if (delims.scalar) {
                    out += delims.scalar_text;
                } else {
                    // Gap t - 1 sits before element t. For shapes accepted by join_builtin the
                    // delimiter extent is len - 1 and t - 1 is at most len - 2, so the clamp
                    // changes nothing.
                    const uint64_t g = std::min<uint64_t>(t - 1, delims.shape[d] - 1);
                    out += delims.texts.texts[delim_base + g * delims.strides[d]];
                }
            }
            out += text;
        }
    }
    return joined;
}

BuiltinResult join_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    for (Value& v : args) v = QV_TRY(strings::common::host_argument(kName, std::move(v)));
    const Value::Kind kind = args[0].kind();
    OutputKind out_kind = OutputKind::StringArray;
    if (kind == Value::Kind::String) out_kind = OutputKind::Scalar;
    else if (kind == Value::Kind::Cell) out_kind = OutputKind::Cell;
    else if (kind != Value::Kind::StringArray && kind != Value::Kind::CharArray)
        return qv::fail(kErrors.row(kInputType));
    // A string array is read where its texts stand; other inputs through views of their texts.
    const StringArray* direct = args[0].get_if<StringArray>();
    std::optional<strings::common::TextViews> views;
    if (!direct) {
        auto read = strings::common::collect_text_views(kName, std::move(args[0]), "first argument");
        if (!read) return qv::fail(kErrors.row(kInputType));
        views = std::move(read).value();
    }
    const Shape& in_shape = direct ? direct->shape : views->shape;
    const auto text_at = [&](uint64_t i) -> std::string_view {
        return direct ? std::string_view(direct->data[i]) : views->texts[i];
    };
    // Checked after the first argument has been read, so an unusable input is reported before
    // surplus arguments.
    if (args.size() > 3) return qv::fail(kErrors.row(kArgCount));

    std::optional<uint64_t> dim;
    std::optional<Value> delimiter;
    if (args.size() == 2) {
        if (dimension_like(args[1])) dim = QV_TRY(read_dimension(args[1]));
        else delimiter = std::move(args[1]);
    } else if (args.size() == 3) {
        // The last argument is tried first. With two numbers, as in join(str, 5, 2), the 2 becomes
        // the dimension and the 5 is passed on as a delimiter, which read_delimiters refuses.
        if (dimension_like(args[2])) {
            dim = QV_TRY(read_dimension(args[2]));
            delimiter = std::move(args[1]);
        } else if (dimension_like(args[1])) {
            dim = QV_TRY(read_dimension(args[1]));
            delimiter = std::move(args[2]);
        } else {
            return qv::fail(kErrors.row(kDimensionType));
        }
    }
    Shape shape = in_shape.empty() ? Shape{1, 1} : in_shape;
    // The default is the last dimension whose extent is not 1: 2 for 2x3, 1 for 3x1, and 2 when
    // all extents are 1. An extent of 0 counts as not 1.
    if (!dim) {
        dim = 2;
        for (size_t k = shape.size(); k-- > 0;)
            if (shape[k] != 1) {
                dim = k + 1;
                break;
            }
    }
    // Beyond the shape each lane would hold one text, so the input texts come back in their own
    // shape, and the delimiter is not even examined. This exit also bounds the padding loop below,
    // which a saturated dimension would otherwise keep growing.
    if (*dim > std::max<uint64_t>(shape.size(), 2)) {
        std::vector<std::string> same;
        const uint64_t n = direct ? direct->data.size() : views->size();
        same.reserve(n);
        for (uint64_t i = 0; i < n; ++i) same.emplace_back(text_at(i));
        return build_output(out_kind, std::move(same), in_shape);
    }
    while (shape.size() < *dim) shape.push_back(1);
    const size_t d = *dim - 1;
    const uint64_t len = shape[d];

    Delimiters delims = QV_TRY(read_delimiters(std::move(delimiter)));
    if (!delims.scalar) {
        Shape& ds = delims.shape;
        // A delimiter array may have fewer dimensions than the input, and is padded with extents
        // of 1, but not more.
        if (ds.size() > shape.size()) return qv::fail(kErrors.row(kDelimiterSize));
        while (ds.size() < shape.size()) ds.push_back(1);
        for (size_t k = 0; k < shape.size(); ++k) {
            if (k == d) {
                // One delimiter for each gap: a 2x3 input joined along dimension 2 accepts 2x2 or
                // 1x2, but not 2x3.
                if (len >= 2 && ds[k] != len - 1) return qv::fail(kErrors.row(kDelimiterSize));
                // With zero or one element there is no gap and no delimiter is read, so any extent
                // is accepted here.
                if (len <= 1) ds[k] = 1;
            } else if (ds[k] != shape[k] && ds[k] != 1) {
                return qv::fail(kErrors.row(kDelimiterSize));
            }
        }
        delims.strides = builtins::common::broadcast_base_strides(ds);
    }

    Shape out_shape = shape;
    out_shape[d] = 1;
    uint64_t count = 1;
    for (size_t k = 0; k < shape.size(); ++k)
        if (k != d) count *= shape[k];
    // No lanes means no texts, and the joined dimension becomes 0 as well: 0x3 along dimension 2
    // gives 0x0. A 1x0 input differs: it has one empty lane and gives a single empty text.
    if (count == 0) {
        out_shape[d] = 0;
        return build_output(out_kind, {}, out_shape);
    }
    // Both calls run the same algorithm; the template lets a string array be read in place instead
    // of first building views of it.
    std::vector<std::string> joined = direct ? join_lanes(direct->data.data(), shape, d, count, delims)
                                             : join_lanes(views->texts.data(), shape, d, count, delims);
    return build_output(out_kind, std::move(joined), out_shape);
}

// The specs are passed by address and live at namespace scope, so they outlast this object's use
// of them.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Join text elements with delimiters along a dimension.",
    .category = "strings/transform",
    .keywords = "join,string join,concatenate strings,delimiters,cell array join",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = text_transform::text_concat_type_resolver,
    .implementation = join_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::transform::join
