// fprintf: formatted text written to a file identifier or to the captured standard streams.
#include <cmath>

#include "common/text/utf8.hpp"
#include "marvex/marvex-format/format_stream.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/filetext/registry.hpp"
#include "marvex/marvex-runtime/builtins/io/filetext/text_encoder.hpp"
#include "marvex/marvex-runtime/console.hpp"

namespace marvex_runtime::builtins::io::filetext::fprintf_ {

namespace {

namespace format = builtins::common::format;

constexpr std::string_view kName = "fprintf";

constexpr ParamDoc kSpec = {.name = "formatSpec", .description = "Format string or character row vector."};
constexpr ParamDoc kData = {.name = "A", .description = "Values consumed by conversion specifiers.", .repeating = true};
constexpr ParamDoc kForm1[] = {kSpec, kData};
// The documented default of 1 agrees with a default-built OutputTarget, which is standard output.
constexpr ParamDoc kForm2[] = {
    {.default_value = "1",
     .name = "fid_or_stream",
     .description = "Numeric file identifier, or stream label ('stdout'|'stderr')."},
    kSpec,
    kData};
constexpr ParamDoc kOutputs[] = {{.name = "count", .description = "Number of bytes written.", .kind = ParamKind::Number}};
constexpr SignatureForm kForms[] = {
    {.form = "count = fprintf(formatSpec, A...)", .inputs = kForm1, .outputs = kOutputs},
    {.form = "count = fprintf(fid_or_stream, formatSpec, A...)", .inputs = kForm2, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {"MX.FPRINTF.INVALID_INPUT", "Argument count/type does not satisfy fprintf requirements.",
     "fprintf: invalid input arguments", "Marvex:fprintf:InvalidInput"},
    {"MX.FPRINTF.INVALID_IDENTIFIER", "File identifier is invalid or not writable.",
     "fprintf: invalid file identifier. Use fopen to generate a valid file ID.", "Marvex:fprintf:InvalidIdentifier"},
    {"MX.FPRINTF.FORMAT", "Format string parsing or placeholder consumption fails.",
     "fprintf: invalid format specification", "Marvex:fprintf:InvalidFormat"},
    {"MX.FPRINTF.ENCODE", "Rendered text cannot be encoded for destination stream/file encoding.",
     "fprintf: failed to encode output", "Marvex:fprintf:EncodeFailed"},
    {"MX.FPRINTF.IO", "Write to target stream/file fails.", "fprintf: write failed", "Marvex:fprintf:IoFailure"},
    {"MX.FPRINTF.INTERNAL", "Internal runtime control-flow or conversion fails.", "fprintf: internal error",
     std::nullopt},
};
// The enumerators index kRows by position, so a row added or moved among the first five needs the
// same change here.
enum Row { kInvalidInput, kInvalidIdentifier, kFormat, kEncode, kIo };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io-file-write"},
    .name = kName,
    .notes = "Host-only text I/O. Arguments residing on the GPU are gathered before formatting.",
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Formatting is a side-effecting sink and never participates in fusion."};

enum class Target { Stdout, Stderr, File };

// Where the text goes. The default value means standard output, which is what a call without a
// destination uses. The handle and encoding are filled in only for Target::File.
struct OutputTarget {
    Target kind = Target::Stdout;
    SharedFileHandle handle;
    std::string encoding;
};

// Surrounding space and ASCII case are ignored, so " StdOut " is a label. The result is also used
// to keep labels from being mistaken for the format text.
std::optional<Target> parse_stream_label(const Value& v) {
    auto text = common::value_as_text(v);
    if (!text) return std::nullopt;
    const std::string label = ascii_lower(trim_unicode_space(*text));
    if (label == "stdout") return Target::Stdout;
    if (label == "stderr") return Target::Stderr;
    return std::nullopt;
}

// The format text a value stands for: text as it is, a char array row after row, a numeric row of
// two or more character codes; none for any other value.
qv::Result<std::optional<std::string>, RuntimeError> format_text(const Value& v) {
    // An empty optional tells the caller to try the next argument, while an error ends the whole
    // call.
    if (auto* s = v.get_if<std::string>()) return std::optional<std::string>(*s);
    if (auto* a = v.get_if<StringArray>(); a && a->data.size() == 1) return std::optional<std::string>(a->data[0]);
    if (auto* c = v.get_if<CharArray>()) return std::optional<std::string>(marvex_builtins::encode_utf8(c->data.vec()));
    auto* t = v.get_if<Tensor>();
    // A single number is never format text, which leaves a 1 by 1 tensor free to act as a file
    // identifier. A row such as [72 105] does qualify and stands for "Hi".
    if (!t || t->data.size() < 2) return std::optional<std::string>();
    const bool row = (t->shape.size() == 1 && t->shape[0] == t->data.size()) ||
                     (t->shape.size() == 2 && t->shape[0] == 1 && t->shape[1] == t->data.size());
    if (!row) return std::optional<std::string>();
    std::string text;
    for (double x : t->data) {
        if (!std::isfinite(x))
            return qv::fail(
                kErrors.row(kInvalidInput, "fprintf: formatSpec must be a character row vector or string scalar"));
        // Fractions are dropped and negatives become 0, so 65.9 gives 'A'. The upper clamp lies
        // above 0x10FFFF on purpose of the next test: oversized codes are still rejected there, as
        // are surrogates, which are not valid characters on their own.
        const double c = std::trunc(std::clamp(x, 0.0, 4294967295.0));
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return qv::fail(kErrors.row(kInvalidInput, "fprintf: formatSpec contains invalid character code"));
        marvex_builtins::append_utf8(text, static_cast<char32_t>(c));
    }
    return std::optional<std::string>(std::move(text));
}

// A value that can name a file: finite and integral, as a clamped 32-bit identifier.
std::optional<int32_t> qualifying_identifier(const Value& v) {
    double x = 0;
    if (auto* i = v.get_if<IntValue>()) {
        x = static_cast<double>(i->to_i64());
    } else if (auto* d = v.get_if<double>()) {
        x = *d;
    } else if (auto* t = v.get_if<Tensor>(); t && t->shape == Shape{1, 1}) {
        x = t->data[0];
    } else {
        return std::nullopt;
    }
    // The tolerance is the double machine epsilon, so 3.0 qualifies and 3.5 does not.
    if (!std::isfinite(x) || std::fabs(x - std::trunc(x)) > 2.220446049250313e-16) return std::nullopt;
    // Clamping comes before the cast because converting an out-of-range double to int32_t is
    // undefined behaviour. A value of 3e9 becomes 2147483647.
    return static_cast<int32_t>(std::trunc(std::clamp(x, -2147483648.0, 2147483647.0)));
}

// Identifiers 1 and 2 map straight to the console streams and 0 is refused. Anything higher must
// be registered and opened with a permission that allows writing.
qv::Result<OutputTarget, RuntimeError> resolve_output_target(int32_t id) {
    if (id < 0) return qv::fail(kErrors.row(kInvalidInput, "file identifier must be non-negative"));
    if (id == 0) return qv::fail(kErrors.row(kInvalidIdentifier, "file identifier 0 (stdin) is not writable"));
    if (id == 1) return OutputTarget{};
    if (id == 2) return OutputTarget{Target::Stderr, nullptr, {}};
    auto info = lookup_file_info(id);
    if (!info) return qv::fail(kErrors.row(kInvalidIdentifier));
    const std::string permission = ascii_lower(info->permission);
    // A 'w', an 'a' or a '+' each imply write access. "rb" contains none of them and is refused,
    // while "r+" passes.
    if (permission.find_first_of("wa+") == std::string::npos)
        return qv::fail(kErrors.row(kInvalidIdentifier, "file is not open for writing"));
    // This is a separate lookup from the one for the file's details, so its result needs its own
    // check.
    SharedFileHandle handle = lookup_file_handle(id);
    if (!handle) return qv::fail(kErrors.row(kInvalidIdentifier));
    return OutputTarget{Target::File, std::move(handle), std::move(info->encoding)};
}

// Finds the format text first, then looks for a destination only among the arguments before it,
// and treats everything left over as data. In fprintf("stderr", "%d", 5) the format is argument 1,
// the target argument 0, and 5 is the data.
BuiltinResult fprintf_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    for (Value& a : args) a = QV_TRY(gather_argument(kErrors, a));

    // The argument count doubles as the "not found" value here and for consumed below, and the
    // loop conditions rely on it to stop at the first match.
    size_t format_at = args.size();
    std::string spec;
    for (size_t i = 0; i < args.size() && format_at == args.size(); ++i) {
        if (parse_stream_label(args[i])) continue;
        std::optional<std::string> text = QV_TRY(format_text(args[i]));
        if (text) {
            format_at = i;
            spec = std::move(*text);
        }
    }
    if (format_at == args.size()) return qv::fail(kErrors.row(kInvalidInput, "missing format string"));

    OutputTarget target;
    // Index of the argument used up as the destination. Labels are searched before numbers, so a
    // label wins even over an identifier to its left, and that number then becomes data.
    size_t consumed = args.size();
    for (size_t i = 0; i < format_at && consumed == args.size(); ++i)
        if (auto label = parse_stream_label(args[i])) {
            target.kind = *label;
            consumed = i;
        }
    for (size_t i = 0; i < format_at && consumed == args.size(); ++i)
        if (auto id = qualifying_identifier(args[i])) {
            target = QV_TRY(resolve_output_target(*id));
            consumed = i;
        }

    const std::string decoded = format::decode_escape_sequences(kName, spec);
    format::FormatArgumentStream stream;
    for (size_t i = 0; i < args.size(); ++i) {
        // Arguments left of the format that did not name the destination are added as data too.
        // Values are moved out of args, so nothing below may read them again.
        if (i == format_at || i == consumed) continue;
        auto added = stream.add(kName, std::move(args[i]));
        if (!added) return qv::fail(kErrors.wrap(std::move(added).error(), "fprintf: "));
    }
    auto cycled = format::format_cycling(decoded, stream);
    if (!cycled) {
        RuntimeError engine = std::move(cycled).error();
        std::string message = engine.message;
        // The formatting engine names sprintf in its messages. Both names are seven characters
        // long, so stepping by 7 lands just past the replacement. The engine's own error is
        // attached unchanged as the source.
        for (size_t at = 0; (at = message.find("sprintf", at)) != std::string::npos; at += 7)
            message.replace(at, 7, "fprintf");
        return qv::fail(error_with_source(kErrors.message(std::move(message), kRows[kFormat].identifier),
                                          std::move(engine)));
    }
    // Data that no conversion can take is an error, so fprintf("hi", 5) fails before anything is
    // written.
    if (cycled->stalled)
        return qv::fail(kErrors.row(
            kFormat, "formatSpec contains no conversion specifiers but additional arguments were supplied"));

    // Console text is always encoded as UTF-8, a file uses the encoding it was opened with.
    // Encoding happens before the lock and the write, so text that can't be encoded leaves the
    // file untouched.
    auto bytes = encode_output_text(cycled->text, target.kind == Target::File ? target.encoding : "utf-8");
    if (!bytes) return qv::fail(kErrors.row(kEncode, std::move(bytes).error()));
    // Counts encoded bytes, not characters: "é" on standard output gives 2.
    const double count = static_cast<double>(bytes->size());
    if (target.kind != Target::File) {
        if (!bytes->empty())
            record_console_output(target.kind == Target::Stdout ? ConsoleStream::Stdout : ConsoleStream::Stderr,
                                  qv::text::to_utf8_lossy(*bytes));
        return Value(count);
    }
    // Held until the write finishes, so that others taking this lock cannot interleave their
    // output. The file pointer is tested under the lock because holding the slot does not
    // guarantee that it still has a file.
    std::lock_guard guard(target.handle->lock);
    if (!target.handle->file) return qv::fail(kErrors.row(kInvalidIdentifier));
    auto written =
        target.handle->file->write_all({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()});
    if (!written)
        return qv::fail(kErrors.row(kIo, "failed to write to file (" + written.error().to_string() + ")"));
    return Value(count);
}

// The result type is a number for any arguments, as both successful paths return the byte count.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Write formatted text to files or standard streams.",
    .category = "io/filetext",
    .keywords = "fprintf,format,printf,io",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = fprintf_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::filetext::fprintf_
