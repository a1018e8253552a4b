// Dataset.snapshot: a byte copy of the manifest under .snapshots/<label>.manifest.json.
#include "marvex/marvex-runtime/builtins/io/data/data_handles.hpp"
#include "marvex/marvex-filesystem/provider.hpp"
#include "marvex/marvex-runtime/data/manifest.hpp"

namespace marvex_runtime::builtins::io::data::dataset_snapshot {

namespace {

constexpr ParamDoc kInputs[] = {
    {.name = "obj", .description = "Receiver object.", .kind = ParamKind::Any},
    {.name = "label", .description = "Snapshot label.", .kind = ParamKind::Any},
    {.name = "options", .description = "Reserved name/value options.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOutputs[] = {{.name = "s", .description = "String scalar result.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {
    {.form = "snapshotPath = Dataset.snapshot(ds, label, Name, Value, ...)", .inputs = kInputs, .outputs = kOutputs}};
const BuiltinSignature kSignature{.forms = kForms, .errors = kDataErrorRows};

// Every character other than an ASCII letter, digit or "-" becomes one "_".
std::string mapped_label(std::string_view label) {
    // The label becomes part of a file name. Slashes and dots are replaced too, so the result
    // stays a single path component. Different labels can map to the same name: "a b" and "a.b"
    // both give "a_b".
    std::string out;
    for (std::size_t i = 0; i < label.size();) {
        const unsigned char c = static_cast<unsigned char>(label[i]);
        // The lead byte tells how long a UTF-8 sequence is, so a multi-byte character yields one
        // "_" and not one for each byte. "é" is two bytes, C3 A9, and gives a single "_". A stray
        // continuation byte counts as length 1.
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        out += keep ? static_cast<char>(c) : '_';
        // The cap matters when the label ends in the middle of a sequence: a last byte C3 claims 2
        // bytes but only 1 is left, so i stops exactly at the end.
        i += std::min(len, label.size() - i);
    }
    return out;
}

BuiltinResult dataset_snapshot_builtin(BuiltinArgs args) {
    // Only a lower bound is checked, because name/value options may follow the label. They are
    // accepted but not read.
    if (args.size() < 2)
        return qv::fail(new_runtime_error("expected at least 2 args, got " + std::to_string(args.size())));
    auto path = dataset_path_of(args[0], "Dataset.snapshot");
    if (!path) return qv::fail(std::move(path.error()));
    auto label = data_text_arg(args[1], "Dataset.snapshot label");
    if (!label) return qv::fail(std::move(label.error()));
    const std::filesystem::path dir = std::filesystem::path(*path) / ".snapshots";
    // The folder has to exist before the copy below can put a file in it.
    if (auto st = marvex_filesystem::create_dir_all(dir); !st)
        return qv::fail(data_error("Dataset.snapshot: failed to create snapshots dir: " + st.error().to_string()));
    const std::filesystem::path target = dir / (mapped_label(*label) + ".manifest.json");
    // Only manifest.json is copied; the array files it refers to are not part of the snapshot.
    if (auto st = marvex_runtime::data::copy_file_via_provider(std::filesystem::path(*path) / "manifest.json", target); !st)
        return qv::fail(data_error(st.error().message));
    return Value::from_str(target.string());
}

const BuiltinRegistration kRegistration({
    .name = "Dataset.snapshot",
    .category = "io/data",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::String>,
    .implementation = dataset_snapshot_builtin,
    .signature = &kSignature,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::data::dataset_snapshot
