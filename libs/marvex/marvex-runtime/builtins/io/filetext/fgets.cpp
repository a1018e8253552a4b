// fgets: the next line of a file identifier with its terminator, at most nchar - 1 bytes of it, and
// the terminator's bytes; -1 for both at the end of the file.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/io/filetext/line_reading.hpp"

namespace marvex_runtime::builtins::io::filetext::fgets {

namespace {

constexpr std::string_view kName = "fgets";

constexpr ParamDoc kFid = {.name = "fid", .description = "File identifier opened by fopen.", .kind = ParamKind::Number};
constexpr ParamDoc kOne[] = {kFid};
constexpr ParamDoc kTwo[] = {
    kFid, {.name = "nchar", .description = "Maximum number of characters to read.", .kind = ParamKind::Number}};
constexpr ParamDoc kOutputs[] = {
    {.name = "tline", .description = "Next line including terminators, or -1 at end-of-file.", .kind = ParamKind::Any},
    {.default_value = "[]",
     .name = "terminators",
     .description = "Numeric row vector of terminator byte values.",
     .kind = ParamKind::Array},
};
// A view of the first entry of kOutputs alone, so the one-output forms share the tline text with
// the two-output form.
constexpr std::span<const ParamDoc> kLineOnly{kOutputs, 1};
constexpr SignatureForm kForms[] = {
    {.form = "tline = fgets(fid)", .inputs = kOne, .outputs = kLineOnly},
    {.form = "tline = fgets(fid, nchar)", .inputs = kTwo, .outputs = kLineOnly},
    {.form = "[tline, terminators] = fgets(fid, ...)", .inputs = kTwo, .outputs = kOutputs},
};
// Rows are picked by index, as kLineInvalidInput is below, so their order has to match those row
// constants.
constexpr ErrorRow kRows[] = {
    {"MX.FGETS.INVALID_INPUT", "Input argument count or scalar constraints are invalid.",
     "fgets: invalid input arguments", "Marvex:fgets:InvalidInput"},
    {"MX.FGETS.INVALID_IDENTIFIER", "Identifier does not refer to an open readable file.",
     "fgets: invalid file identifier. Use fopen to generate a valid file ID.", "Marvex:fgets:InvalidIdentifier"},
    {"MX.FGETS.IO", "File read or decode operation failed.", "fgets: file I/O failed", "Marvex:fgets:IoFailure"},
    {"MX.FGETS.INTERNAL", "Internal control-flow conversion failed.", "fgets: internal error", std::nullopt},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "file-io"},
    .name = kName,
    .notes = "Host-only file I/O; arguments gathered from the GPU when necessary.",
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "File I/O calls are not eligible for fusion."};

// The byte count nchar allows (absent: no limit). A NaN is refused like a negative count.
qv::Result<std::optional<uint64_t>, std::string> parse_nchar(const Value& v) {
    const std::string bad = "nchar must be a non-negative integer scalar";
    if (auto* i = v.get_if<IntValue>()) {
        const int64_t n = i->to_i64();
        // Checked before the cast, which would turn -1 into the largest uint64_t.
        if (n < 0) return qv::fail(bad);
        return std::optional<uint64_t>(static_cast<uint64_t>(n));
    }
    double x = 0;
    if (auto* d = v.get_if<double>()) {
        x = *d;
    } else if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) {
        x = t->data[0];
    } else {
        return qv::fail(bad);
    }
    // An infinite count is the one input that gives an empty optional. It must be caught here
    // because the isfinite test below refuses infinities, which is what happens to a negative one.
    if (x == std::numeric_limits<double>::infinity()) return std::optional<uint64_t>();
    // The tolerance is the machine epsilon of a double, so only a fraction at rounding-noise level
    // passes: 80.5 is refused, while 1 + 2^-52 is taken as 1. Testing isfinite first is what
    // refuses a NaN, since the comparisons after it are false for one.
    if (!std::isfinite(x) || x < 0 || std::fabs(x - std::trunc(x)) > 2.220446049250313e-16) return qv::fail(bad);
    // Casting a double of 2^64 or more to uint64_t is undefined, so such counts saturate at the
    // largest value.
    if (x >= 18446744073709551616.0) return std::optional<uint64_t>(std::numeric_limits<uint64_t>::max());
    return std::optional<uint64_t>(static_cast<uint64_t>(x));
}

Value terminator_row(std::string_view terminator) {
    // A line that ended without a terminator gives a 0-by-0 array, matching the documented default
    // of [].
    if (terminator.empty()) return Value(marvex_builtins::make_zeros_tensor({0, 0}));
    std::vector<double> bytes(terminator.begin(), terminator.end());
    const uint64_t k = bytes.size();
    // One column per byte: a terminator of "\r\n" gives [13 10].
    return Value(*make_tensor(std::move(bytes), {1, k}));
}

// Resolves the identifier first, then the optional nchar, and reads only after both are accepted,
// so a bad count fails before anything is taken from the file.
BuiltinResult fgets_builtin(BuiltinArgs args) {
    const LineSource& source = *QV_TRY(line_source(kErrors, args, 1));
    std::optional<uint64_t> limit;
    if (args.size() == 2) {
        const Value nchar = QV_TRY(gather_argument(kErrors, args[1]));
        auto n = parse_nchar(nchar);
        if (!n) return qv::fail(kErrors.row(kLineInvalidInput, std::move(n).error()));
        // One less than nchar is read, so 10 allows 9 bytes and 1 allows none. Zero is kept at 0
        // because subtracting from it would wrap to a huge limit. Without a count, limit stays
        // empty and the line is read whole.
        if (*n) limit = **n == 0 ? 0 : **n - 1;
    }
    // Filled in by the read: whether the file was at its end, and the terminator that closed the
    // line.
    LineEnd end;
    Value line = QV_TRY(read_decoded_line(kErrors, source, limit, true, end));
    std::vector<Value> out;
    if (end.at_eof) {
        // Both values become numeric -1 and the line just read is dropped. An empty line with a
        // terminator does not come here, so callers can tell the two apart.
        out = {Value(-1.0), Value(-1.0)};
    } else {
        out.push_back(std::move(line));
        out.push_back(terminator_row(end.terminator));
    }
    return results_by_output_count(std::move(out));
}

// String stands for a line and Num for the -1 at the end of the file, which cannot be told apart
// before the call runs.
Type text_or_number(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    return Type::Union{{Type::String{}, Type::Num{}}};
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Read the next line including newline characters.",
    .category = "io/filetext",
    .keywords = "fgets,file,io,line,newline",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = text_or_number,
    .implementation = fgets_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::filetext::fgets
