// format: chooses the number display format of the calling thread.
#include "marvex/marvex-builtins/display.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::io::format {

namespace {

constexpr std::string_view kName = "format";

// Lists compact and loose too, which are absent from kKeywords because format_builtin handles them
// separately.
constexpr ParamDoc kModeInput[] = {
    {.name = "mode",
     .description = "Format mode keyword (short, long, shortE, longE, shortG, longG, rat, hex, compact, loose).",
     .kind = ParamKind::Text},
};
constexpr ParamDoc kAnsOutput[] = {
    {.name = "ans", .description = "Empty matrix placeholder returned by sink invocation.", .kind = ParamKind::Any},
};
constexpr SignatureForm kForms[] = {
    {.form = "format()", .inputs = {}, .outputs = kAnsOutput},
    {.form = "format(mode)", .inputs = kModeInput, .outputs = kAnsOutput},
};
// Registration data; the messages raised are the ones below.
constexpr ErrorRow kRows[] = {
    {.code = "MX.FORMAT.ARG_CONFIG",
     .condition = "Input arguments do not match supported format call forms.",
     .message = "format: invalid argument configuration"},
    {.code = "MX.FORMAT.UNKNOWN_MODE",
     .condition = "Mode string is not a supported numeric display mode keyword.",
     .message = "format: unknown format mode"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
// Shares kRows with the signature, so the documented errors and those used for raising come from
// one table.
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr std::string_view kUnrecognized =
    "format: unrecognized argument; expected a format name such as 'short' or 'long'";

using marvex_builtins::DisplayFormat;

struct Keyword {
    std::string_view text;
    DisplayFormat format;
};
// Entries must be lower case, because the argument is lower-cased before the comparison: shortE
// arrives as "shorte".
constexpr Keyword kKeywords[] = {
    {"short", DisplayFormat::Short}, {"long", DisplayFormat::Long},     {"shorte", DisplayFormat::ShortE},
    {"longe", DisplayFormat::LongE}, {"shortg", DisplayFormat::ShortG}, {"longg", DisplayFormat::LongG},
    {"rat", DisplayFormat::Rat},     {"rational", DisplayFormat::Rat},  {"hex", DisplayFormat::Hex},
};

// The text of the one argument: a String, or every row of a CharArray after a line feed and two
// blanks (which trimming removes again for a single row).
std::optional<std::string> mode_text(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* c = v.get_if<CharArray>()) {
        std::string out;
        // Two rows 'lo' and 'ng' give "lo", a line feed, two blanks and "ng" after trimming, which
        // matches no keyword; a single row 'long' comes out as "long".
        for (uint64_t r = 0; r < c->rows; ++r) out += "\n  " + c->row_text(r);
        return out;
    }
    return std::nullopt;
}

// Handles the empty call first, then reduces the one argument to a lower-case keyword and looks it
// up. The display format changes only on success, so a refused call leaves the previous one in
// force.
BuiltinResult format_builtin(BuiltinArgs args) {
    if (args.empty()) {
        marvex_builtins::set_display_format(DisplayFormat::Short);
        return empty_matrix_value();
    }
    if (args.size() > 1) return qv::fail(kErrors.message(std::string(kUnrecognized)));
    auto text = mode_text(args[0]);
    if (!text) return qv::fail(kErrors.message(std::string(kUnrecognized)));
    // Copied into a string of its own, since a view of the lower-cased temporary would dangle
    // after this statement.
    const std::string mode(trim_unicode_space(unicode_lower(*text)));
    // Accepted as valid, but the number format stays as it was.
    if (mode == "loose" || mode == "compact") return empty_matrix_value();
    for (const Keyword& k : kKeywords) {
        if (mode == k.text) {
            marvex_builtins::set_display_format(k.format);
            return empty_matrix_value();
        }
    }
    // The message shows the trimmed, lower-cased word: ' Foo ' is reported as 'foo'.
    return qv::fail(kErrors.message("format: unknown format '" + mode +
                                    "'; numeric modes: short, long, shortE, longE, shortG, longG, rat, hex"));
}

// Ties the name to format_builtin, which nothing else here refers to; param_types places no
// restriction on the argument, so mode_text has to reject what is not text.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Set numeric display format for console output.",
    .category = "io",
    .keywords = "format,display,precision,numeric,short,long,scientific",
    .param_types = {Type::Any{}},
    .implementation = format_builtin,
    .signature = &kSignature,
    .marks = {true, true},
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::format
