// fread: binary elements of a file identifier as a double matrix or a char array.
#include <cmath>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/filetext/binary_io.hpp"

namespace marvex_runtime::builtins::io::filetext::fread {

namespace {

// Reads binary elements from an open file into a double matrix or char array. The trailing
// arguments are first sorted into size, precision, skip and machine format by their position and
// by whether they are text or numeric, and then each goes through its own parser. The read itself
// runs under the handle's lock, once those options have been accepted, and its result is last
// fitted to an optional prototype. The argument parsers and the prototype step report failures as
// plain strings, which fread_builtin turns into rows of the error table.
constexpr std::string_view kName = "fread";

constexpr ParamDoc kFid = {.name = "fid", .description = "File identifier opened by fopen.", .kind = ParamKind::Number};
constexpr ParamDoc kSize = {.default_value = "\"inf\"",
                            .name = "size",
                            .description = "Element count or size vector ([m n]); supports \"inf\".",
                            .kind = ParamKind::Dims};
constexpr ParamDoc kPrecision = {.default_value = "\"double\"",
                                 .name = "precision",
                                 .description = "Read precision label (for example \"double\", \"uint8\", \"*char\").",
                                 .kind = ParamKind::Text};
constexpr ParamDoc kPrecisionAlone = {.default_value = "\"double\"",
                                      .name = "precision",
                                      .description = "Read precision label when size is omitted.",
                                      .kind = ParamKind::Text};
constexpr ParamDoc kSkip = {
    .default_value = "0", .name = "skip", .description = "Bytes skipped after each element read.", .kind = ParamKind::Number};
constexpr ParamDoc kMachineFmt = {.default_value = "\"native\"",
                                  .name = "machinefmt",
                                  .description = "Machine format label (native/little-endian/big-endian aliases).",
                                  .kind = ParamKind::Text};
constexpr ParamDoc kArg = {.name = "arg", .description = "Positional fread arguments before the like clause."};
constexpr ParamDoc kLike = {.default_value = "\"like\"",
                            .name = "name",
                            .description = "Prototype keyword; currently only 'like'.",
                            .kind = ParamKind::OptionName};
constexpr ParamDoc kPrototype = {
    .name = "prototype", .description = "Prototype value controlling output class/residency.", .kind = ParamKind::Prototype};

constexpr ParamDoc kF1[] = {kFid};
constexpr ParamDoc kF2[] = {kFid, kSize};
constexpr ParamDoc kF3[] = {kFid, kSize, kPrecision};
constexpr ParamDoc kF4[] = {kFid, kSize, kPrecision, kSkip};
constexpr ParamDoc kF5[] = {kFid, kSize, kPrecision, kSkip, kMachineFmt};
constexpr ParamDoc kF6[] = {kFid, kPrecisionAlone};
constexpr ParamDoc kF7[] = {kFid, kPrecisionAlone, kSkip};
constexpr ParamDoc kF8[] = {kFid, kPrecisionAlone, kMachineFmt};
constexpr ParamDoc kF9[] = {kFid, kPrecisionAlone, kSkip, kMachineFmt};
constexpr ParamDoc kF10[] = {kFid, kArg, kLike, kPrototype};
constexpr ParamDoc kOutputs[] = {
    {.name = "data",
     .description = "Read data as numeric tensor or character array depending on precision.",
     .kind = ParamKind::Any}};

// The forms with and without a size differ only in the type of the second argument: text there is
// the precision, so no placeholder is needed for a missing size.
constexpr SignatureForm kForms[] = {
    {.form = "data = fread(fid)", .inputs = kF1, .outputs = kOutputs},
    {.form = "data = fread(fid, size)", .inputs = kF2, .outputs = kOutputs},
    {.form = "data = fread(fid, size, precision)", .inputs = kF3, .outputs = kOutputs},
    {.form = "data = fread(fid, size, precision, skip)", .inputs = kF4, .outputs = kOutputs},
    {.form = "data = fread(fid, size, precision, skip, machinefmt)", .inputs = kF5, .outputs = kOutputs},
    {.form = "data = fread(fid, precision)", .inputs = kF6, .outputs = kOutputs},
    {.form = "data = fread(fid, precision, skip)", .inputs = kF7, .outputs = kOutputs},
    {.form = "data = fread(fid, precision, machinefmt)", .inputs = kF8, .outputs = kOutputs},
    {.form = "data = fread(fid, precision, skip, machinefmt)", .inputs = kF9, .outputs = kOutputs},
    {.form = "data = fread(fid, ..., \"like\", prototype)", .inputs = kF10, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.FREAD.INVALID_INPUT", "Identifier/argument cardinality/type constraints are violated.",
     "fread: invalid input arguments", "Marvex:fread:InvalidInput"},
    {"MX.FREAD.INVALID_IDENTIFIER", "Identifier does not refer to a readable open file.",
     "fread: invalid file identifier. Use fopen to generate a valid file ID.", "Marvex:fread:InvalidIdentifier"},
    {"MX.FREAD.INVALID_OPTION", "Precision, skip, machine format, or like option values are invalid.",
     "fread: invalid option configuration", "Marvex:fread:InvalidOption"},
    {"MX.FREAD.IO", "Read/seek or data-shape materialization fails.", "fread: file read failed",
     "Marvex:fread:IoFailure"},
    {"MX.FREAD.INTERNAL", "Internal runtime control-flow conversion failed.", "fread: internal error", std::nullopt},
};
// The enumerators follow the order of kRows, so a row added or moved there must be matched here.
// The last row, INTERNAL, has no enumerator because nothing in this file raises it.
enum Row { kInvalidInput, kInvalidIdentifier, kInvalidOption, kIo };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "file-io-read"},
    .name = kName,
    .notes = "Host-only operation that reads from the shared file registry; GPU arguments are gathered to the CPU "
             "before I/O.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "File I/O cannot participate in fusion; metadata is registered for completeness."};

// The row's message and the detail, a leading "fread: " dropped from the detail.
RuntimeError fread_error(Row row, std::string detail) {
    // Messages from apply_like_prototype already carry the prefix, while those of the parsers do
    // not. The 7 is its length, counting the colon and the space.
    if (detail.starts_with("fread: ")) detail.erase(0, 7);
    return kErrors.row(row, std::move(detail));
}

// An empty optional means the argument was not given, and its parser then picks the default. The
// options are held as values because fread_builtin replaces them with their gathered versions. The
// prototype is only a pointer into the argument span, so that storage must outlive this struct.
struct FreadArgs {
    std::optional<Value> size, precision, skip, machine_format;
    const Value* prototype = nullptr;
};

enum class Slot { Text, Numeric, Other };

// Text is tested before the switch, so whatever text_argument accepts is never classed by its
// kind. A tensor or logical array counts as numeric whatever its length; the one-element rule for
// a skip is enforced later by scalar_argument.
Slot slot_kind(const Value& v) {
    if (text_argument(v)) return Slot::Text;
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: return Slot::Numeric;
        default: return Slot::Other;
    }
}

// Takes the like clause out first, wherever it stands, and then places what is left by position
// and kind. For the arguments 10, "uint8", 2 the number 10 becomes the size, the text the
// precision and 2 the skip. For "uint8", 2 the text comes first, so there is no size and 2 is
// again the skip.
qv::Result<FreadArgs, std::string> parse_fread_args(std::span<const Value> rest) {
    FreadArgs out;
    std::vector<const Value*> positional;
    for (size_t i = 0; i < rest.size(); ++i) {
        const auto key = common::keyword_from_value(rest[i]);
        if (!key || *key != "like") {
            positional.push_back(&rest[i]);
            continue;
        }
        if (out.prototype) return qv::fail(std::string("multiple 'like' prototypes are not supported"));
        if (i + 1 == rest.size()) return qv::fail(std::string("expected prototype after 'like'"));
        // The increment steps over the prototype, so it is neither tested for the keyword nor
        // counted as positional. In "like", "like" the second text is therefore the prototype.
        out.prototype = &rest[++i];
    }
    if (positional.size() > 4) return qv::fail(std::string("too many input arguments"));
    const std::string combination = "invalid argument combination";
    for (size_t i = 0; i < positional.size(); ++i) {
        const Value& v = *positional[i];
        const Slot kind = slot_kind(v);
        // Whatever is not text counts as a size here, even a value of kind Other such as a tensor
        // still on the GPU. It can be judged only after gathering, which parse_fread_size does.
        if (i == 0) {
            (kind == Slot::Text ? out.precision : out.size) = v;
        } else if (i == 1 && out.size) {
            // After a size, text is the precision and a number is the skip, in which case the
            // precision keeps its default.
            if (kind == Slot::Other) return qv::fail(combination);
            (kind == Slot::Text ? out.precision : out.skip) = v;
        } else if (i == 1) {
            // The first argument was the precision, so a second text can only be the machine
            // format and a number the skip.
            if (kind == Slot::Other) return qv::fail(combination);
            (kind == Slot::Text ? out.machine_format : out.skip) = v;
        } else if (i == 2) {
            // The third argument fills whichever of skip and machine format matches its kind and
            // is still free. A second number after a skip, or a second text after a machine
            // format, is refused instead of overwriting the earlier one.
            if (kind == Slot::Numeric && !out.skip) {
                out.skip = v;
            } else if (kind == Slot::Text && !out.machine_format) {
                out.machine_format = v;
            } else {
                return qv::fail(combination);
            }
        } else {
            // A fourth argument gets through only in the full order size, precision, skip, machine
            // format. In the other orders accepted above, the machine format is already taken by
            // the time three arguments are placed.
            if (kind != Slot::Text || out.machine_format) return qv::fail(std::string("too many input arguments"));
            out.machine_format = v;
        }
    }
    return out;
}

// An integer, double, logical, or one-element logical or real array as a double.
std::optional<double> scalar_argument(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = v.get_if<double>()) return *d;
    if (auto* b = v.get_if<bool>()) return *b ? 1.0 : 0.0;
    if (auto* l = v.get_if<LogicalArray>(); l && l->data.size() == 1) return l->data[0] != 0 ? 1.0 : 0.0;
    if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return t->data[0];
    return std::nullopt;
}

// This is 2^64, the first double too large for a uint64_t. UINT64_MAX itself has no exact double
// and would round up to this value.
constexpr double kTwo64 = 18446744073709551616.0;

// A finite, non-negative value within 2^-52 of an integer (halves away from zero) as that integer.
std::optional<double> whole(double x) {
    // The finiteness test also stops NaN, which the comparison with zero would let through.
    if (!std::isfinite(x) || x < 0) return std::nullopt;
    const double r = std::round(x);
    // From 2 upward neighbouring doubles lie at least 2^-51 apart, so only exact integers pass
    // there. The tolerance matters for small values: 1e-17 is taken as 0, while 0.001 is refused.
    if (std::fabs(r - x) > 2.220446049250313e-16) return std::nullopt;
    return r;
}

// Casting a double of 2^64 or more to uint64_t is undefined, so such a value saturates. The
// callers refuse anything greater than 2^64, which leaves exactly 2^64 as the one input that ends
// up as UINT64_MAX.
uint64_t count_of(double r) { return r >= kTwo64 ? UINT64_MAX : static_cast<uint64_t>(r); }

// Picks the kind of SizeSpec from the argument's form. No argument or a scalar Inf gives the
// default spec, 10 gives Count with 10, [3 Inf] gives Rows with 3, and [2 4] gives Matrix with 2
// and 4.
qv::Result<SizeSpec, std::string> parse_fread_size(const std::optional<Value>& v) {
    using K = SizeSpec::Kind;
    if (!v) return SizeSpec{};
    auto number = [](double x) -> qv::Result<SizeSpec, std::string> {
        // Inf has to be caught before whole, which refuses values that are not finite. Negative
        // infinity is not caught here and so fails as a bad integer.
        if (x == INFINITY) return SizeSpec{};
        auto r = whole(x);
        if (!r) return qv::fail(std::string("size argument must be a non-negative integer"));
        if (*r > kTwo64) return qv::fail(std::string("size argument is too large"));
        return SizeSpec{K::Count, count_of(*r), 0};
    };
    if (auto* t = v->get_if<Tensor>()) {
        // An empty size vector asks for zero elements, unlike an omitted size, which gives the
        // default spec.
        if (t->data.empty()) return SizeSpec{K::Count, 0, 0};
        // A one-element tensor takes the scalar path, so Inf is accepted there too.
        if (t->data.size() == 1) return number(t->data[0]);
        if (t->data.size() > 2) return qv::fail(std::string("size vector must contain at most two elements"));
        const std::string bad = "size vector components must be non-negative integers or Inf";
        auto a = whole(t->data[0]);
        // The row count must be finite, because whole refuses Inf. Only the second component may
        // leave the matrix open-ended.
        if (!a) return qv::fail(bad);
        if (*a > kTwo64) return qv::fail(std::string("size argument is too large"));
        // The last field stays 0 because the kind Rows already says that the column count is not
        // fixed.
        if (t->data[1] == INFINITY) return SizeSpec{K::Rows, count_of(*a), 0};
        auto b = whole(t->data[1]);
        if (!b) return qv::fail(bad);
        if (*b > kTwo64) return qv::fail(std::string("size argument is too large"));
        return SizeSpec{K::Matrix, count_of(*a), count_of(*b)};
    }
    // Values other than tensors come here: integers, doubles, logicals and one-element logical
    // arrays are usable, and anything else has no scalar reading and is refused.
    auto x = scalar_argument(*v);
    if (!x) return qv::fail(std::string("size argument must be numeric or a size vector"));
    return number(*x);
}

// Makes the same checks as whole, but one at a time so that each failure gets its own message.
// Unlike a size, a skip has no infinite form.
qv::Result<uint64_t, std::string> parse_fread_skip(const std::optional<Value>& v) {
    if (!v) return uint64_t{0};
    auto x = scalar_argument(*v);
    if (!x) return qv::fail(std::string("skip value must be numeric"));
    if (!std::isfinite(*x)) return qv::fail(std::string("skip value must be finite"));
    if (*x < 0) return qv::fail(std::string("skip value must be non-negative"));
    const double r = std::round(*x);
    if (std::fabs(r - *x) > 2.220446049250313e-16) return qv::fail(std::string("skip value must be an integer"));
    // The largest value let through is 2^63, which fits in a uint64_t, so the cast below is well
    // defined without the saturation that count_of needs.
    if (r > 9223372036854775808.0) return qv::fail(std::string("skip value is too large"));
    return static_cast<uint64_t>(r);
}

// Converts the result by the prototype's kind alone; the prototype's shape and contents play no
// part. The output class must be the one the data was read with, since it decides whether the
// result is unpacked as a CharArray or as a Tensor.
qv::Result<Value, std::string> apply_like_prototype(Value result, const Value* prototype, OutputClass output) {
    if (!prototype) return result;
    const bool chars = output == OutputClass::Char;
    switch (prototype->kind()) {
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: {
            std::vector<uint8_t> bits;
            Shape shape;
            if (chars) {
                const CharArray& c = result.as<CharArray>();
                bits.resize(c.data.size());
                // Char arrays are stored row by row and the logical array is filled column by
                // column, so the copy has to reorder. In a 2 by 3 array the element at row 0,
                // column 1 moves from index 1 to index 2.
                for (uint64_t r = 0; r < c.rows; ++r)
                    for (uint64_t k = 0; k < c.cols; ++k) bits[k * c.rows + r] = c.data[r * c.cols + k] != 0;
                shape = {c.rows, c.cols};
            } else {
                const Tensor& t = result.as<Tensor>();
                bits.reserve(t.data.size());
                // The tensor's elements keep their order and shape. NaN compares unequal to zero
                // and so becomes true.
                for (double x : t.data) bits.push_back(x != 0);
                shape = t.shape;
            }
            auto l = marvex_builtins::make_logical_array(std::move(bits), std::move(shape));
            if (!l) return qv::fail(l.error());
            return Value(std::move(l).value());
        }
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray:
            // A text prototype changes nothing when characters were read. Numbers are not turned
            // into text for it; that combination is an error.
            if (chars) return result;
            return qv::fail(std::string("fread: character prototypes require a character precision such as '*char'"));
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return qv::fail(std::string("fread: complex prototypes are not supported yet"));
        case Value::Kind::Cell: return qv::fail(std::string("fread: cell prototypes are not supported"));
        case Value::Kind::GpuTensor: {
            if (chars) return qv::fail(std::string("fread: character output cannot be returned on the GPU via 'like'"));
            marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
            // Without an accelerator provider the tensor stays on the host and the call still
            // succeeds.
            if (!provider) return result;
            const Tensor& t = result.as<Tensor>();
            auto device = provider->upload({t.data.vec(), t.shape});
            // A failed upload is not an error either: the data has already been read, and the host
            // tensor is returned in its place. A caller can't take GPU residency for granted.
            if (!device) return result;
            return Value(std::move(device).value());
        }
        // Remaining kinds, such as a plain number or a host tensor, leave the result as it was
        // read.
        default: return result;
    }
}

// Checks run in a fixed order, so the first fault found decides the error: the identifier, then
// the argument layout, then size, precision, skip and machine format. The lock is taken only after
// these, so a call with a bad option neither waits for the file nor touches it.
BuiltinResult fread_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const Value fid = QV_TRY(gather_argument(kErrors, args[0]));
    if (!fid.is<IntValue>() && !fid.is<double>()) return qv::fail(fread_error(kInvalidInput, "file identifier must be numeric"));
    auto id = parse_file_identifier(fid.is<IntValue>() ? static_cast<double>(fid.as<IntValue>().to_i64()) : fid.as<double>());
    if (!id) return qv::fail(fread_error(kInvalidInput, std::move(id).error()));
    if (*id < 0) return qv::fail(fread_error(kInvalidInput, "file identifier must be non-negative"));
    // Identifiers 0, 1 and 2 are the standard streams and are turned away before the registry is
    // consulted.
    if (*id < 3) return qv::fail(fread_error(kInvalidInput, "standard input/output identifiers are not supported yet"));
    auto info = lookup_file_info(*id);
    SharedFileHandle handle = lookup_file_handle(*id);
    // Both lookups must succeed: the info supplies the file's own machine format, and the handle
    // supplies the lock and the file.
    if (!info || !handle) return qv::fail(kErrors.row(kInvalidIdentifier));

    auto parsed = parse_fread_args(std::span<const Value>(args).subspan(1));
    if (!parsed) return qv::fail(fread_error(kInvalidInput, std::move(parsed).error()));
    FreadArgs a = std::move(parsed).value();
    // The prototype is left out of the gathering because apply_like_prototype goes by its kind.
    // Once gathered, a GPU tensor would no longer ask for GPU output.
    for (std::optional<Value>* slot : {&a.size, &a.precision, &a.skip, &a.machine_format})
        if (*slot) **slot = QV_TRY(gather_argument(kErrors, **slot));
    auto size = parse_fread_size(a.size);
    if (!size) return qv::fail(fread_error(kInvalidInput, std::move(size).error()));
    auto precision = parse_read_precision(a.precision ? &*a.precision : nullptr);
    if (!precision) return qv::fail(fread_error(kInvalidOption, std::move(precision).error()));
    auto skip = parse_fread_skip(a.skip);
    if (!skip) return qv::fail(fread_error(kInvalidOption, std::move(skip).error()));
    // The format recorded for the file goes along as well, to serve when the call names none.
    auto order = parse_read_machine_format(a.machine_format ? &*a.machine_format : nullptr, info->machine_format);
    if (!order) return qv::fail(fread_error(kInvalidOption, std::move(order).error()));

    std::lock_guard guard(handle->lock);
    // A handle can outlast its file, so having found one is not enough. The file is tested under
    // the lock, just before it is used.
    if (!handle->file) return qv::fail(kErrors.row(kInvalidIdentifier));
    auto data = read_elements(*handle->file, *size, *precision, *skip, *order);
    if (!data) return qv::fail(fread_error(kIo, std::move(data).error()));
    // The conversion gets the output class from the same parsed precision that drove the read,
    // which keeps the two in step.
    auto result = apply_like_prototype(std::move(data).value(), a.prototype, precision->output);
    if (!result) return qv::fail(fread_error(kInvalidOption, std::move(result).error()));
    return std::move(result).value();
}

// The class depends on the precision and the prototype, and the argument types are not looked at
// here, so the answer is the union of text, numeric and logical.
Type fread_result_type(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    return Type::Union{{Type::String{}, Type::Tensor{}, Type::Logical{}}};
}

// This object is built during static initialization. The tables it points to are constants with
// static storage, so the pointers stay valid for the life of the program.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Read binary data from file identifiers.",
    .category = "io/filetext",
    .keywords = "fread,file,io,binary,precision",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = fread_result_type,
    .implementation = fread_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::filetext::fread
