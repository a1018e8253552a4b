// load: the variables of a MAT-file, selected by name or pattern, as the fields of one struct.
#include <cstdlib>

#include "common/text/utf8.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/mat_file_variables.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/regex.hpp"
#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_file.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::io::load {

namespace {

constexpr std::string_view kName = "load";

constexpr ParamDoc kFilename = {
    .default_value = "\"matlab.mat\"", .name = "filename", .description = "MAT-file path.", .kind = ParamKind::Text};
constexpr ParamDoc kOutputs[] = {{.name = "S", .description = "Struct containing the loaded variables."}};
constexpr ParamDoc kFileOnly[] = {kFilename};
constexpr ParamDoc kFileNames[] = {
    kFilename, {.name = "varName", .description = "Variable names to load.", .kind = ParamKind::Text}};
constexpr ParamDoc kFileRegexp[] = {
    kFilename,
    {.default_value = "\"-regexp\"",
     .name = "option",
     .description = "Regular-expression selection option.",
     .kind = ParamKind::OptionName},
    {.name = "pattern", .description = "Regex patterns matched against variable names.", .kind = ParamKind::Text}};
constexpr ParamDoc kOptions[] = {
    {.name = "option",
     .description = "Compatibility options such as '-mat' and '-regexp'.",
     .kind = ParamKind::OptionName},
    {.name = "value", .description = "Option arguments and variable selectors.", .kind = ParamKind::OptionValue}};
constexpr SignatureForm kForms[] = {
    {.form = "S = load()", .outputs = kOutputs},
    {.form = "S = load(filename)", .inputs = kFileOnly, .outputs = kOutputs},
    {.form = "S = load(filename, varName1, varName2, ...)", .inputs = kFileNames, .outputs = kOutputs},
    {.form = "S = load(filename, \"-regexp\", pattern1, ...)", .inputs = kFileRegexp, .outputs = kOutputs},
    {.form = "S = load(option, value, ...)", .inputs = kOptions, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.LOAD.INVALID_ARGUMENT",
     .condition = "Arguments do not match a supported load invocation form.",
     .message = "load: invalid argument",
     .identifier = "Marvex:load:InvalidArgument"},
    {.code = "MX.LOAD.INVALID_OPTION",
     .condition = "An option token or option argument is invalid.",
     .message = "load: invalid option",
     .identifier = "Marvex:load:InvalidOption"},
    {.code = "MX.LOAD.FILENAME",
     .condition = "Filename is invalid or cannot be normalized.",
     .message = "load: invalid filename",
     .identifier = "Marvex:load:Filename"},
    {.code = "MX.LOAD.SELECTION",
     .condition = "Requested variables are missing or no variables are selected.",
     .message = "load: variable selection failed",
     .identifier = "Marvex:load:Selection"},
    {.code = "MX.LOAD.IO",
     .condition = "MAT-file data cannot be read or decoded.",
     .message = "load: MAT-file I/O failure",
     .identifier = "Marvex:load:Io"},
    {.code = "MX.LOAD.OUTPUT_COUNT",
     .condition = "Caller requests more outputs than supported by load.",
     .message = "load: unsupported output count",
     .identifier = "Marvex:load:OutputCount"},
    {.code = "MX.LOAD.WORKSPACE",
     .condition = "Statement-form load cannot assign values into workspace.",
     .message = "load: workspace assignment failed",
     .identifier = "Marvex:load:Workspace"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// These repeat identifiers from kRows because kErrors.message is given the identifier as text.
// Both places must change together.
constexpr std::string_view kInvalidArgument = "Marvex:load:InvalidArgument";
constexpr std::string_view kInvalidOption = "Marvex:load:InvalidOption";
constexpr std::string_view kSelection = "Marvex:load:Selection";

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io-load"},
    .name = kName,
    .notes =
        "Reads MAT-files on the host and produces CPU-resident values. Providers are not involved until "
        "accelerated code later promotes the results.",
    .marks = {0, 0, 2, 0, 1}};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "File I/O is not eligible for fusion. Registration exists for documentation completeness only."};

// who and whos -file read through the same reader.
[[maybe_unused]] const bool kReaderInstalled = (common::set_mat_file_reader(&mat::read_mat_file), true);

// Turns one argument into a list of names or patterns; load_builtin uses it for both. Strings and
// string arrays are taken as they are, and an array without elements gives an empty list, which
// the caller has to deal with.
qv::Result<std::vector<std::string>, RuntimeError> selection_names(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return std::vector<std::string>{*s};
    if (auto* sa = v.get_if<StringArray>()) return std::vector<std::string>(sa->data.begin(), sa->data.end());
    if (auto* c = v.get_if<CharArray>()) {
        std::vector<std::string> rows;
        // Rows of a char matrix share one width, so shorter names are padded: the rows "ab " and
        // "xyz" must give "ab" and "xyz" or the exact name comparison would miss the first.
        for (uint64_t r = 0; r < c->rows; ++r) rows.push_back(mat::without_trailing_blanks(c->row_text(r)));
        return rows;
    }
    if (auto* cell = v.get_if<CellArray>()) {
        // A cell that cell_texts cannot turn into texts fails as a whole; no partial list is
        // returned.
        if (auto texts = mat::cell_texts(*cell)) return std::move(*texts);
        return qv::fail(kErrors.message("load: cell arrays used for variable selection must contain string scalars",
                                        kInvalidArgument));
    }
    return qv::fail(kErrors.message(
        "load: variable names must be strings, character arrays, string arrays, or cell arrays of strings",
        kInvalidArgument));
}

// Sorts the arguments into file, names and patterns, compiles the patterns, reads the whole file,
// then picks the variables and returns them as struct fields. Argument and pattern errors
// therefore show up before the file is opened.
BuiltinResult load_builtin(BuiltinArgs args) {
    for (Value& a : args) {
        BuiltinResult host = gather_if_needed(a);
        if (!host) return qv::fail(std::move(host).error());
        a = std::move(*host);
    }
    std::optional<Value> file;
    std::vector<std::string> names;
    std::vector<std::string> patterns;
    // Option words are recognised at any position, so "-mat" may stand before the file name. The
    // first argument that is neither an option nor taken by "-regexp" is the file, and later ones
    // are variable names.
    for (size_t i = 0; i < args.size(); ++i) {
        if (auto word = mat::option_token(args[i])) {
            if (*word == "-mat") continue;
            if (*word != "-regexp") {
                return qv::fail(kErrors.message("load: unsupported option '" + *word + "'", kInvalidOption));
            }
            size_t taken = 0;
            // "-regexp" takes every argument up to the next option word. In load("f.mat",
            // "-regexp", "^a", "b", "-mat", "c") the patterns are "^a" and "b", while "c" is a
            // plain name because "-mat" ended the run. A file name placed right after "-regexp"
            // would be taken as a pattern.
            while (i + 1 < args.size() && !mat::option_token(args[i + 1])) {
                std::vector<std::string> texts = QV_TRY(selection_names(args[++i]));
                // Catches an argument that yields no texts at all, such as a string array without
                // elements, which would otherwise count as taken and add no pattern.
                if (texts.empty()) {
                    return qv::fail(
                        kErrors.message("load: '-regexp' requires non-empty pattern strings", kInvalidOption));
                }
                for (std::string& t : texts) patterns.push_back(std::move(t));
                ++taken;
            }
            // Reached when "-regexp" is the last argument or is directly followed by another
            // option.
            if (taken == 0) {
                return qv::fail(kErrors.message("load: '-regexp' requires at least one pattern", kInvalidOption));
            }
            continue;
        }
        if (!file) {
            file = std::move(args[i]);
            continue;
        }
        for (std::string& t : QV_TRY(selection_names(args[i]))) names.push_back(std::move(t));
    }
    // Without a file argument the environment variable names the file. If it is unset or not valid
    // UTF-8, matlab.mat is used instead of raising an error.
    if (!file) {
        auto env = marvex_filesystem::environment::env_var("MARVEX_LOAD_DEFAULT_PATH");
        file = Value::from_str(env && qv::text::is_valid_utf8(*env) ? *env : "matlab.mat");
    }
    // Every pattern is compiled before the file is read, so a bad one costs no file access and is
    // reported even if no variable would have been tested against it.
    std::vector<common::regex::Regex> compiled;
    for (const std::string& p : patterns) {
        auto re = common::regex::Regex::compile(p);
        if (!re) {
            // Kept as its own string because it goes both into the readable message and,
            // separately, into the error as its regex source.
            const std::string engine = re.error().text();
            return qv::fail(marvex_builtins::error_with_regex_source(
                kErrors.message("load: invalid regular expression '" + p + "': " + engine, kInvalidOption), engine));
        }
        compiled.push_back(std::move(*re));
    }
    // The file argument was stored without a type check, so a number or struct passed in its place
    // is refused only here.
    auto text = common::value_as_text(*file);
    if (!text) {
        return qv::fail(
            kErrors.message("load: filename must be a character vector or string scalar", "Marvex:load:Filename"));
    }
    mat::MatVariables vars = QV_TRY(mat::read_mat_file(mat::mat_path(std::move(*text))));

    std::vector<std::pair<std::string, Value>> selected;
    // Keeps each name once, which matters because a variable can be asked for by name and also
    // match a pattern. A repeat replaces the value but keeps the first position. The search is
    // linear, so the cost grows with the square of the number selected.
    auto add = [&](const std::string& name, const Value& v) {
        for (auto& s : selected) {
            if (s.first == name) {
                s.second = v;
                return;
            }
        }
        selected.emplace_back(name, v);
    };
    // Without selectors the whole list is moved over, so nothing is copied and vars must not be
    // read afterwards. The other branch copies each chosen value, because vars is still being
    // searched.
    if (names.empty() && patterns.empty()) {
        selected = std::move(vars);
    } else {
        for (const std::string& name : names) {
            // Points into vars, which stays unchanged throughout this branch. The search does not
            // stop at the first hit, so if the file holds a name twice the later one is used.
            const Value* found = nullptr;
            for (const auto& [n, v] : vars) {
                if (n == name) found = &v;
            }
            // One missing name fails the whole load, even if other names or patterns were found.
            if (!found) {
                return qv::fail(kErrors.message("load: variable '" + name + "' was not found in the file", kSelection));
            }
            add(name, *found);
        }
        bool matched = false;
        // Walks the variables in file order, not pattern order. The break makes one matching
        // pattern enough, so a variable matching several is added once.
        for (const auto& [n, v] : vars) {
            for (const auto& re : compiled) {
                if (re.search(n)) {
                    add(n, v);
                    matched = true;
                    break;
                }
            }
        }
        // Patterns that match nothing are an error only when they are the sole selectors. With
        // names given as well, the named variables are returned and the empty match is let
        // through.
        if (!compiled.empty() && !matched && names.empty()) {
            return qv::fail(kErrors.message("load: no variables matched '-regexp' patterns", kSelection));
        }
    }
    // Checked after reading and selecting, so a missing file or variable is reported ahead of a
    // wrong output count. If no count is known, the call goes on.
    if (auto count = requested_output_count(); count && *count >= 2) {
        return qv::fail(kErrors.message("load supports at most one output argument", "Marvex:load:OutputCount"));
    }
    StructValue s = make_struct_value();
    // Fields follow the order of selected: named variables as listed in the call, then pattern
    // matches in file order, or plain file order when everything is loaded. The values are moved,
    // so selected is spent after this loop.
    for (auto& [name, v] : selected) s.insert(name, std::move(v));
    return Value(std::move(s));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Load variables from a MAT-file.",
    .category = "io/mat",
    .keywords = "load,mat,workspace",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Struct>,
    .implementation = load_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::load
