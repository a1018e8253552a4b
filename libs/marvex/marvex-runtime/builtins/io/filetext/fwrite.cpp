// fwrite: the elements of a value written to a file identifier as binary numbers of one precision.
#include <cmath>

#include "marvex/marvex-runtime/builtins/io/filetext/binary_io.hpp"

namespace marvex_runtime::builtins::io::filetext::fwrite {

namespace {

// Writes the elements of a value to an open file as binary numbers of one precision. The data is
// first reduced to a flat run of doubles in column order, whatever its type, and write_elements
// then encodes these with the chosen element type, skip and byte order. The trailing arguments are
// sorted by count and type before they are parsed, and the later steps rely on the checks made
// while sorting. The write runs under the handle's lock, and the result is the number of elements.
constexpr std::string_view kName = "fwrite";

constexpr ParamDoc kFid = {.name = "fid", .description = "File identifier opened by fopen.", .kind = ParamKind::Number};
constexpr ParamDoc kData = {.name = "data", .description = "Numeric/logical/text payload to write."};
constexpr ParamDoc kPrecision = {.default_value = "\"uint8\"",
                                 .name = "precision",
                                 .description = "Write precision label (for example \"uint8\", \"double\").",
                                 .kind = ParamKind::Text};
constexpr ParamDoc kSkip = {.default_value = "0",
                            .name = "skip",
                            .description = "Bytes skipped after each element written.",
                            .kind = ParamKind::Number};
constexpr ParamDoc kMachineFmt = {.default_value = "\"native\"",
                                  .name = "machinefmt",
                                  .description = "Machine format label (native/little-endian/big-endian aliases).",
                                  .kind = ParamKind::Text};
constexpr ParamDoc kF2[] = {kFid, kData};
constexpr ParamDoc kF3[] = {kFid, kData, kPrecision};
constexpr ParamDoc kF4[] = {kFid, kData, kPrecision, kSkip};
constexpr ParamDoc kF4m[] = {kFid, kData, kPrecision, kMachineFmt};
constexpr ParamDoc kF5[] = {kFid, kData, kPrecision, kSkip, kMachineFmt};
constexpr ParamDoc kOutputs[] = {
    {.name = "count", .description = "Number of elements successfully written.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "count = fwrite(fid, data)", .inputs = kF2, .outputs = kOutputs},
    {.form = "count = fwrite(fid, data, precision)", .inputs = kF3, .outputs = kOutputs},
    {.form = "count = fwrite(fid, data, precision, skip)", .inputs = kF4, .outputs = kOutputs},
    {.form = "count = fwrite(fid, data, precision, machinefmt)", .inputs = kF4m, .outputs = kOutputs},
    {.form = "count = fwrite(fid, data, precision, skip, machinefmt)", .inputs = kF5, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.FWRITE.INVALID_INPUT", "Identifier, payload, or argument cardinality/type constraints are violated.",
     "fwrite: invalid input arguments", "Marvex:fwrite:InvalidInput"},
    {"MX.FWRITE.INVALID_IDENTIFIER", "Identifier does not refer to a writable open file.",
     "fwrite: invalid file identifier. Use fopen to generate a valid file ID.", "Marvex:fwrite:InvalidIdentifier"},
    {"MX.FWRITE.INVALID_OPTION", "Precision, skip, or machine format options are invalid.",
     "fwrite: invalid option configuration", "Marvex:fwrite:InvalidOption"},
    {"MX.FWRITE.IO", "Write/seek operation fails.", "fwrite: file write failed", "Marvex:fwrite:IoFailure"},
    {"MX.FWRITE.INTERNAL", "Internal runtime control-flow conversion fails.", "fwrite: internal error", std::nullopt},
};
// The enumerators follow the order of kRows, so the two must change together. INTERNAL has no
// enumerator because it is not raised here.
enum Row { kInvalidInput, kInvalidIdentifier, kInvalidOption, kIo };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "file-io-write"},
    .name = kName,
    .notes = "Host-only binary file I/O; GPU arguments are gathered to the CPU prior to writing.",
};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "File I/O is never fused; metadata recorded for completeness."};

RuntimeError fwrite_error(Row row, std::string detail) {
    // Drops a prefix the detail may already carry; 8 is its length with the colon and the space.
    if (detail.starts_with("fwrite: ")) detail.erase(0, 8);
    return kErrors.row(row, std::move(detail));
}

// Accepts only an integer or double scalar, and returns an identifier of 3 or more. Whether a file
// is open under it is left to the lookups in fwrite_builtin.
qv::Result<int32_t, std::string> fwrite_identifier(const Value& v) {
    double x = 0;
    if (auto* i = v.get_if<IntValue>()) {
        x = static_cast<double>(i->to_i64());
    } else if (auto* d = v.get_if<double>()) {
        x = *d;
    } else {
        return qv::fail(std::string("file identifier must be numeric"));
    }
    if (!std::isfinite(x)) return qv::fail(std::string("file identifier must be finite"));
    if (std::fabs(x - std::trunc(x)) > 2.220446049250313e-16)
        return qv::fail(std::string("file identifier must be an integer"));
    // The clamp comes before the cast because converting an out-of-range double to int32_t is
    // undefined. An input of 1e12 becomes 2147483647 and goes on to the lookup, while -1e12
    // becomes the lowest int32_t and is refused as negative.
    const int32_t id = static_cast<int32_t>(std::trunc(std::clamp(x, -2147483648.0, 2147483647.0)));
    if (id < 0) return qv::fail(std::string("file identifier must be non-negative"));
    if (id < 3) return qv::fail(std::string("standard input/output identifiers are not supported yet"));
    return id;
}

// Tells whether a value can serve as a skip. parse_write_skip depends on this check, since it
// reads the first element of an array without looking at its length.
bool numeric_scalar(const Value& v) {
    if (v.is<IntValue>() || v.is<double>() || v.is<bool>()) return true;
    if (auto* l = v.get_if<LogicalArray>()) return l->data.size() == 1;
    if (auto* t = v.get_if<Tensor>()) return t->data.size() == 1;
    return false;
}

// The pointers lead into the argument list, so that list must stay in place while they are used.
// Null means the argument was not given.
struct Slots {
    const Value* precision = nullptr;
    const Value* skip = nullptr;
    const Value* machine_format = nullptr;
};

// Unlike in fread, the precision must come first whenever anything follows the data. With two
// arguments the type of the second decides: "uint8", 4 sets a skip of 4, while a second text is
// the machine format. With three the order is fixed.
qv::Result<Slots, std::string> sort_trailing(std::span<const Value> t) {
    const std::string precision_text = "precision argument must be a string scalar or character vector";
    auto text = [](const Value& v) { return text_argument(v).has_value(); };
    Slots s;
    switch (t.size()) {
        case 0: return s;
        case 1:
            if (!text(t[0])) return qv::fail(precision_text);
            s.precision = &t[0];
            return s;
        case 2:
            if (!text(t[0])) return qv::fail(precision_text);
            s.precision = &t[0];
            if (numeric_scalar(t[1])) {
                s.skip = &t[1];
            } else if (text(t[1])) {
                s.machine_format = &t[1];
            } else {
                return qv::fail(std::string("invalid argument combination (expected numeric skip or machine format string)"));
            }
            return s;
        case 3:
            // All three are checked before any slot is filled, because the code that reads the
            // slots dereferences the text and the first element without testing again.
            if (!text(t[0]) || !numeric_scalar(t[1]) || !text(t[2]))
                return qv::fail(std::string("expected arguments (precision, skip, machinefmt)"));
            return Slots{&t[0], &t[1], &t[2]};
        default: return qv::fail(std::string("too many input arguments"));
    }
}

// Expects either null or a value that numeric_scalar accepted. Null gives a skip of 0.
qv::Result<uint64_t, std::string> parse_write_skip(const Value* v) {
    if (!v) return uint64_t{0};
    double x = 0;
    if (auto* i = v->get_if<IntValue>()) {
        x = static_cast<double>(i->to_i64());
    } else if (auto* d = v->get_if<double>()) {
        x = *d;
    } else if (auto* b = v->get_if<bool>()) {
        x = *b ? 1 : 0;
    } else if (auto* l = v->get_if<LogicalArray>()) {
        x = l->data[0] != 0 ? 1 : 0;
    } else {
        // Only a one-element tensor is left at this point, given the check made in sort_trailing.
        x = v->as<Tensor>().data[0];
    }
    // Finiteness is tested first because NaN would pass both the sign test and the limit below.
    if (!std::isfinite(x)) return qv::fail(std::string("skip value must be finite"));
    if (x < 0) return qv::fail(std::string("skip value must be non-negative"));
    const double r = std::round(x);
    if (std::fabs(r - x) > 2.220446049250313e-16) return qv::fail(std::string("skip value must be an integer"));
    // The limit is 2^63, so the rounded value fits in a uint64_t when it is cast.
    if (r > 9223372036854775808.0) return qv::fail(std::string("skip value is too large"));
    return static_cast<uint64_t>(r);
}

void append_code_points(std::string_view text, std::vector<double>& out) {
    // The decoder reports through len how many bytes it used, and the loop advances by that
    // amount. An "é" stored as two UTF-8 bytes therefore adds one value, 233.
    for (size_t i = 0, len = 0; i < text.size(); i += len) out.push_back(marvex_builtins::decode_utf8_at(text, i, len));
}

// The data as doubles: a tensor's own elements, or the values built into `owned`.
qv::Result<std::span<const double>, std::string> fwrite_element_values(const Value& data, std::vector<double>& owned) {
    switch (data.kind()) {
        // No copy is made here, so the span is valid only while the data value lives. The other
        // branches fill the caller's vector, which must outlive the span in the same way.
        case Value::Kind::Tensor: return std::span<const double>(data.as<Tensor>().data.vec());
        case Value::Kind::Int: owned.push_back(static_cast<double>(data.as<IntValue>().to_i64())); break;
        case Value::Kind::Num: owned.push_back(data.as<double>()); break;
        case Value::Kind::Bool: owned.push_back(data.as<bool>() ? 1 : 0); break;
        case Value::Kind::LogicalArray:
            // Any nonzero byte counts as true and is written as 1, so the stored byte itself does
            // not reach the file.
            for (uint8_t b : data.as<LogicalArray>().data) owned.push_back(b != 0 ? 1 : 0);
            break;
        case Value::Kind::String: append_code_points(data.as<std::string>(), owned); break;
        case Value::Kind::StringArray: {
            const auto& texts = data.as<StringArray>().data;
            for (size_t i = 0; i < texts.size(); ++i) {
                // A line feed, code point 10, goes between strings but not after the last. The
                // strings "ab" and "c" give 97, 98, 10, 99.
                if (i > 0) owned.push_back(10);
                append_code_points(texts[i], owned);
            }
            break;
        }
        case Value::Kind::CharArray: {
            const CharArray& c = data.as<CharArray>();
            owned.reserve(c.data.size());
            for (uint64_t col = 0; col < c.cols; ++col)
                for (uint64_t r = 0; r < c.rows; ++r) owned.push_back(static_cast<double>(c.data[r * c.cols + col]));
            break;
        }
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return qv::fail(std::string("complex values are not supported yet"));
        default: return qv::fail("unsupported data type " + data.fmt_debug());
    }
    return std::span<const double>(owned);
}

// Settles the identifier first, then gathers and parses the remaining arguments, and takes the
// lock last. A bad option is thus reported before the file is touched.
BuiltinResult fwrite_builtin(BuiltinArgs args) {
    if (args.size() < 2) return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    const Value fid = QV_TRY(gather_argument(kErrors, args[0]));
    auto id = fwrite_identifier(fid);
    if (!id) return qv::fail(fwrite_error(kInvalidInput, std::move(id).error()));
    auto info = lookup_file_info(*id);
    SharedFileHandle handle = lookup_file_handle(*id);
    if (!info || !handle) return qv::fail(kErrors.row(kInvalidIdentifier));
    // Gathering replaces the arguments in place and has to come before sorting: the slots point at
    // these elements, and the type checks and the conversion to doubles have no case for GPU
    // tensors.
    for (size_t i = 1; i < args.size(); ++i) args[i] = QV_TRY(gather_argument(kErrors, args[i]));

    auto slots = sort_trailing(std::span<const Value>(args).subspan(2));
    if (!slots) return qv::fail(fwrite_error(kInvalidInput, std::move(slots).error()));
    // The text can be dereferenced without a test because sort_trailing only fills this slot with
    // a value that has text. Without a precision the elements are written as unsigned bytes.
    auto type = slots->precision ? parse_write_precision_text(*text_argument(*slots->precision))
                                 : qv::Result<ElementType, std::string>(ElementType::U8);
    if (!type) return qv::fail(fwrite_error(kInvalidOption, std::move(type).error()));
    auto skip = parse_write_skip(slots->skip);
    if (!skip) return qv::fail(fwrite_error(kInvalidOption, std::move(skip).error()));
    // A call that names no machine format uses the one recorded for the file.
    auto order = parse_machine_format_text(slots->machine_format ? *text_argument(*slots->machine_format)
                                                                 : info->machine_format);
    if (!order) return qv::fail(fwrite_error(kInvalidOption, std::move(order).error()));

    std::lock_guard guard(handle->lock);
    // The file may be gone although the handle was found, so it is tested again under the lock.
    if (!handle->file) return qv::fail(kErrors.row(kInvalidIdentifier));
    // Declared outside the conversion because the returned span may point into it until the write
    // is done.
    std::vector<double> owned;
    auto values = fwrite_element_values(args[1], owned);
    if (!values) return qv::fail(fwrite_error(kInvalidInput, std::move(values).error()));
    auto written = write_elements(*handle->file, *values, *type, *skip, *order);
    if (!written) return qv::fail(fwrite_error(kIo, std::move(written).error()));
    // Reached only when the write succeeded, so the count is that of the values handed over. For
    // text it counts code points and separators, not bytes: "ab" and "c" give 4.
    return Value(static_cast<double>(values->size()));
}

// Built during static initialization, with pointers to constants that live as long as the program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Write binary data to file identifiers.",
    .category = "io/filetext",
    .keywords = "fwrite,file,io,binary,precision",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = fwrite_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::filetext::fwrite
