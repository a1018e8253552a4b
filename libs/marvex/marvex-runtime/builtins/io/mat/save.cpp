// save: workspace variables to a MAT-file, through the host's workspace hooks.
#include <cstdlib>

#include "common/text/utf8.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-filesystem/environment.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_file.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/save_select.hpp"

namespace marvex_runtime::builtins::io::save {

namespace {

// Implements the save builtin and registers it with its documentation. save_builtin gathers its
// arguments, settles the file name, asks selected_variables for the workspace values, converts
// them to MAT arrays and hands the lot to write_mat_file. Writing comes last, so a failure in
// selection, conversion or the file name is reported before the target file is opened. The
// constant tables ahead of the function describe the call forms, and kRegistration refers to them
// by address.
constexpr ParamDoc kFilename = {.default_value = "\"matlab.mat\"",
                                .name = "filename",
                                .description = "MAT-file output path.",
                                .kind = ParamKind::Text};
// Failures are returned as errors, so a caller that receives a status receives zero.
constexpr ParamDoc kOutputs[] = {
    {.name = "status", .description = "Zero status code on success.", .kind = ParamKind::Number}};
constexpr ParamDoc kFileOnly[] = {kFilename};
constexpr ParamDoc kFileNames[] = {
    kFilename, {.name = "varName", .description = "Workspace variable names to persist.", .kind = ParamKind::Text}};
constexpr ParamDoc kFileStruct[] = {
    kFilename,
    {.default_value = "\"-struct\"",
     .name = "option",
     .description = "Struct field export option.",
     .kind = ParamKind::Text},
    {.name = "structVar", .description = "Workspace struct variable name.", .kind = ParamKind::Text}};
constexpr ParamDoc kFileRegexp[] = {kFilename,
                                    {.default_value = "\"-regexp\"",
                                     .name = "option",
                                     .description = "Regex selection option.",
                                     .kind = ParamKind::Text},
                                    {.name = "pattern",
                                     .description = "Regex patterns matched against workspace variable names.",
                                     .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {
    {.form = "status = save()", .outputs = kOutputs},
    {.form = "status = save(filename)", .inputs = kFileOnly, .outputs = kOutputs},
    {.form = "status = save(filename, varName1, varName2, ...)", .inputs = kFileNames, .outputs = kOutputs},
    {.form = "status = save(filename, \"-struct\", structVar, field1, ...)",
     .inputs = kFileStruct,
     .outputs = kOutputs},
    {.form = "status = save(filename, \"-regexp\", pattern1, ...)", .inputs = kFileRegexp, .outputs = kOutputs},
};
// The error rows come from save_select.hpp, the same table that kErrors is built on.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "io-save"},
                             .name = kName,
                             .notes = "Performs synchronous host I/O; no GPU execution path is involved.",
                             .marks = {0, 0, 2, 0, 2}};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Sink operation that terminates fusion graphs before serialisation."};

BuiltinResult save_builtin(BuiltinArgs args) {
    // Gathering comes first because option_token, the selection and the file name below all read
    // these values.
    for (Value& a : args) a = QV_TRY(host(a));
    Value file = Value::from_str("matlab.mat");
    std::span<const Value> options(args);
    // A leading option token means that no file name was given: save("-struct", "s") keeps the
    // default name and passes both arguments on as options.
    if (!args.empty() && !mat::option_token(args[0])) {
        file = args[0];
        options = options.subspan(1);
    } else {
        auto env = marvex_filesystem::environment::env_var("MARVEX_SAVE_DEFAULT_PATH");
        // The variable replaces matlab.mat if it is set and valid UTF-8; otherwise the built-in
        // name stays.
        if (env && qv::text::is_valid_utf8(*env)) file = Value::from_str(*env);
    }
    Variables vars = QV_TRY(selected_variables(options));
    std::vector<std::pair<std::string, mat::MatArray>> arrays;
    arrays.reserve(vars.size());
    // Converting before write_mat_file matters: that function truncates the file on opening, so a
    // value without a MAT form fails here with an existing file still intact.
    for (auto& [name, v] : vars) arrays.emplace_back(name, QV_TRY(mat::value_to_mat_array(v)));

    auto text = common::value_as_text(file);
    // Checked after the selection, so with both a bad file name and an unknown variable the
    // unknown variable is reported.
    if (!text) {
        return qv::fail(
            kErrors.message("save: filename must be a character vector or string scalar", "Marvex:save:Filename"));
    }
    const std::string path = mat::mat_path(std::move(*text));
    QV_CHECK(mat::write_mat_file(path, arrays, kErrors));
    return Value(0.0);
}

// Built during static initialisation. It holds pointers to kSignature, kGpuSpec and kFusionSpec,
// which therefore need static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Save workspace variables to a MAT-file.",
    .category = "io/mat",
    .keywords = "save,mat,workspace",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Num>,
    .implementation = save_builtin,
    .signature = &kSignature,
    .marks = {true, false},
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::save
