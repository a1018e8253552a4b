// mfilename: the running source's file name, its full path without extension, or the class of the
// running method.
#include "marvex/marvex-runtime/builtins/introspection/mfilename.hpp"

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace marvex_runtime::builtins::introspection {

namespace {

// The last component of a (Linux) path.
size_t leaf_start(std::string_view path) {
    // In "/a/b.m" the last slash is at 2, so the leaf starts at 3. A path ending in a slash gives
    // its own length, which means an empty leaf.
    const size_t sep = path.rfind('/');
    return sep == std::string_view::npos ? 0 : sep + 1;
}

// The extension of the leaf: a dot after its first character; ".." has none.
size_t extension_dot(std::string_view path) {
    const size_t start = leaf_start(path);
    const std::string_view leaf = path.substr(start);
    const size_t dot = leaf.rfind('.');
    // A leading dot marks a hidden file and not an extension, so ".profile" is kept whole, and
    // "a.tar.gz" loses just ".gz".
    if (dot == std::string_view::npos || dot == 0 || leaf == "..") return std::string_view::npos;
    // Turns the position within the leaf into one within the path: for "/a.b/c.m" the leaf starts
    // at 5 and its dot is at 1, giving 6. The dot in the directory name is not considered.
    return start + dot;
}

}  // namespace

std::string normalise_source_path(std::string_view path) {
    if (path.empty()) return {};
    // When there is no extension the position is npos, and substr then takes the whole path.
    std::string text(path.substr(0, extension_dot(path)));
    text = marvex_builtins::encode_utf8(marvex_builtins::decode_utf8(text));  // invalid sequences replaced
    // This longer prefix must be tested first, because the shorter one below matches it too and
    // would leave "UNC\" in the result. Eight characters are dropped and two backslashes put back,
    // giving "\\server\share".
    if (text.starts_with("\\\\?\\UNC\\")) return "\\\\" + text.substr(8);
    if (text.starts_with("\\\\?\\")) return text.substr(4);
    return text;
}

std::optional<SourceRecord> current_source_snapshot() {
    return current_source();
}

namespace mfilename {

namespace {

constexpr ParamDoc kName[] = {{.name = "name", .description = "Current file name.", .kind = ParamKind::Text}};
constexpr ParamDoc kOption[] = {
    {.name = "option", .description = "`fullpath` for full source path or `class` for current method class.",
     .kind = ParamKind::OptionName}};
constexpr SignatureForm kForms[] = {
    {.form = "name = mfilename()", .outputs = kName},
    {.form = "name = mfilename(option)", .inputs = kOption, .outputs = kName},
};
constexpr ErrorRow kRows[] = {
    {"MX.MFILENAME.TOO_MANY_INPUTS", "More than one option argument is provided.", "mfilename: too many input arguments",
     "Marvex:TooManyInputs"},
};
enum Row { kTooMany };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{"mfilename", kRows};

// For "/src/run.m" the leaf starts at 5 and the dot is at 8, so three characters, "run", are
// taken.
std::string file_stem(std::string_view path) {
    const size_t start = leaf_start(path);
    const size_t dot = extension_dot(path);
    return std::string(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
}

BuiltinResult mfilename_builtin(BuiltinArgs args) {
    if (args.size() > 1) return qv::fail(kErrors.row(kTooMany));
    std::string mode;
    if (!args.empty()) {
        // An option that is not text leaves mode empty. It then acts like no option at all, as
        // does an unknown word, and the plain file name is returned.
        if (auto text = common::value_as_text(args[0])) mode = ascii_lower(trim_unicode_space(*text));
    }
    // Answered before the source is looked up, so it needs no source record. Without a class
    // context the result is empty text.
    if (mode == "class") return Value(current_class_context().value_or(std::string()));
    std::optional<SourceRecord> source = current_source_snapshot();
    if (!source || !source->name) return Value(std::string());
    const std::string& path = *source->name;
    if (mode == "fullpath") return Value(normalise_source_path(path));
    std::string stem = file_stem(path);
    // A path ending in a slash has no stem, so the path itself is returned: "/src/" stays "/src/".
    return Value(stem.empty() ? normalise_source_path(path) : stem);
}

const BuiltinRegistration kRegistration({
    .name = "mfilename",
    .summary = "Return the filename of the currently running source.",
    .category = "introspection",
    .param_types = {Type::Any{}},
    .implementation = mfilename_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace mfilename

}  // namespace marvex_runtime::builtins::introspection
