// sprintf: data formatted into a character row, the format run again while arguments remain.
#include <algorithm>

#include "marvex/marvex-format/format.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/strings/common/text_inputs.hpp"

namespace marvex_runtime::builtins::strings::core::sprintf_ {

namespace {

namespace format = builtins::common::format;

constexpr std::string_view kName = "sprintf";

constexpr ParamDoc kInputs[] = {
    {.name = "formatSpec", .description = "Format template text."},
    {.name = "A...", .description = "Values substituted by conversion specifiers."},
};
constexpr ParamDoc kOutputs[] = {{.name = "txt", .description = "Formatted character row vector output."}};
constexpr SignatureForm kForms[] = {
    {.form = "txt = sprintf(formatSpec, A...)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.SPRINTF.INVALID_FORMAT_SPEC", "formatSpec is invalid or unsupported.", "sprintf: invalid formatSpec",
     "Marvex:sprintf:InvalidFormatSpec"},
    {"MX.SPRINTF.ARGUMENT_MISMATCH", "Conversion specifier count does not match provided arguments.",
     "sprintf: format arguments do not match conversion specifiers", "Marvex:sprintf:ArgumentMismatch"},
    {"MX.SPRINTF.INTERNAL", "Internal char-array construction failed.", "sprintf: internal error",
     "Marvex:sprintf:InternalError"},
};
enum Row { kInvalidFormatSpec, kArgumentMismatch, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "format"},
    .name = kName,
    .notes = "Formatting runs on the CPU; GPU tensors are gathered before substitution.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Formatting is a residency sink and is not fused; callers should treat sprintf as a CPU-only builtin."};

RuntimeError with_defaults(RuntimeError err) {
    return marvex_builtins::error_with_builtin_defaults(std::move(err), kName);
}

// The format arguments in order, handed to the engine a window at a time: real and logical
// arrays are read element by element as they are reached, every other argument is flattened
// (and checked) before the first pass, so failures come in argument order.
class ArgumentStream {
public:
    static qv::Result<ArgumentStream, RuntimeError> open(std::vector<Value> args) {
        ArgumentStream s;
        for (Value& arg : args) {
            Value host = QV_TRY(strings::common::host_argument(kName, std::move(arg)));
            if (host.is<Tensor>() || host.is<LogicalArray>()) {
                s.sources_.push_back({std::move(host), {}});
                continue;
            }
            std::vector<Value> one;
            one.push_back(std::move(host));
            auto flat = format::flatten_format_arguments(kName, std::move(one));
            if (!flat) return qv::fail(with_defaults(std::move(flat).error()));
            s.sources_.push_back({Value(), std::move(flat).value()});
        }
        return s;
    }

    // Refills the window so that it holds at least `want` arguments not yet taken, or all of them.
    void refill(size_t want) {
        if (window_.size() - taken_ >= want || done()) return;
        window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(taken_));
        taken_ = 0;
        const size_t target = std::max(want, kWindow);
        while (window_.size() < target && source_ < sources_.size()) {
            Source& src = sources_[source_];
            const size_t n = src.size();
            while (window_.size() < target && position_ < n) window_.push_back(src.at(position_++));
            if (position_ == n) ++source_, position_ = 0;
        }
    }

    std::span<const Value> window() const { return window_; }
    size_t& taken() { return taken_; }
    bool exhausted() const { return taken_ >= window_.size() && done(); }

private:
    static constexpr size_t kWindow = 4096;

    struct Source {
        Value array;              // a real or logical array read in place
        std::vector<Value> flat;  // any other argument, flattened
        size_t size() const {
            if (auto* t = array.get_if<Tensor>()) return t->data.size();
            if (auto* l = array.get_if<LogicalArray>()) return l->data.size();
            return flat.size();
        }
        Value at(size_t i) const {
            if (auto* t = array.get_if<Tensor>()) return Value(t->data[i]);
            if (auto* l = array.get_if<LogicalArray>()) return Value(l->data[i] != 0);
            return flat[i];
        }
    };

    bool done() const { return source_ >= sources_.size(); }

    std::vector<Source> sources_;
    size_t source_ = 0;
    size_t position_ = 0;
    std::vector<Value> window_;
    size_t taken_ = 0;
};

BuiltinResult sprintf_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    const Value spec = QV_TRY(strings::common::host_argument(kName, std::move(args[0])));
    auto text = builtins::common::value_as_text(spec);
    if (!text)
        return qv::fail(
            with_defaults(new_runtime_error("sprintf: formatSpec must be a character row vector or string scalar")));
    const std::string fmt = format::decode_escape_sequences(kName, *text);
    args.erase(args.begin());
    ArgumentStream stream = QV_TRY(ArgumentStream::open(std::move(args)));
    // One pass takes at most three arguments per conversion: a width, a precision and a value.
    const size_t per_pass = 3 * static_cast<size_t>(std::count(fmt.begin(), fmt.end(), '%')) + 1;
    std::string out;
    while (true) {
        stream.refill(per_pass);
        format::ArgCursor cursor{stream.window(), stream.taken()};
        auto pass = format::format_with_spec(fmt, cursor);
        if (!pass) return qv::fail(with_defaults(std::move(pass).error()));
        stream.taken() = cursor.index;
        out += pass->text;
        if (stream.exhausted()) break;
        if (pass->consumed == 0)
            return qv::fail(kErrors.message(
                "sprintf: formatSpec contains no conversion specifiers but additional arguments were supplied",
                kRows[kArgumentMismatch].identifier));
    }
    std::vector<char32_t> chars;
    chars.reserve(out.size());
    for (size_t i = 0, len = 0; i < out.size(); i += len) chars.push_back(marvex_builtins::decode_utf8_at(out, i, len));
    const uint64_t n = chars.size();
    auto result = marvex_builtins::make_char_array(std::move(chars), 1, n);
    if (!result) return qv::fail(kErrors.row(kInternal));
    return Value(std::move(result).value());
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Format data into a character vector using printf-style specifiers.",
    .category = "strings/core",
    .keywords = "sprintf,format,printf,text",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = sprintf_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::strings::core::sprintf_
