// whos: one struct per selected workspace or MAT-file variable: name, size, bytes, class and flags.
#include <limits>
#include <unordered_set>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/class_name.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/introspection/who_selection.hpp"

namespace marvex_runtime::builtins::introspection::whos {

namespace {

constexpr std::string_view kName = "whos";

constexpr ParamDoc kOutputs[] = {{.name = "vars", .description = "Cell array of structs describing matching variables."}};
constexpr SignatureForm kForms[] = {
    {.form = "vars = whos()", .outputs = kOutputs},
    {.form = "vars = whos(selector, ...)", .inputs = kWhoSelector, .outputs = kOutputs},
    {.form = "vars = whos(\"-file\", filename, selector, ...)", .inputs = kWhoFile, .outputs = kOutputs},
    {.form = "vars = whos(\"-regexp\", pattern, ...)", .inputs = kWhoRegexp, .outputs = kOutputs},
};
// The macro lays these rows out in the order of WhoRow, with codes such as MX.WHOS.FILE_DUPLICATE
// and texts that start with "whos:". The shared selection code gets them through kErrors, which is
// how its failures carry this builtin's name.
constexpr ErrorRow kRows[] = {MARVEX_WHO_ERROR_ROWS("WHOS", "whos")};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "introspection"},
    .name = kName,
    .notes = "Host-only builtin. Arguments are gathered from the GPU if necessary; gpuArray metadata is derived from "
             "provider precision without launching kernels."};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Introspection builtin; not eligible for fusion. Registration is for diagnostics only."};

// describe_variable inserts its fields in this same order by hand, and the tests compare the order
// too, so a change here needs the matching change there.
constexpr std::string_view kFields[] = {"name", "size", "bytes", "class", "global", "sparse", "complex", "nesting",
                                        "persistent"};

// The argument types are ignored because the field names do not depend on what is selected.
Type resolve_struct(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    return Type::Struct{std::vector<std::string>(std::begin(kFields), std::end(kFields))};
}

// The test compares b with the room left above a before adding, so the sum cannot wrap. With a one
// below the maximum and b = 3 the result is the maximum.
uint64_t saturating_add(uint64_t a, uint64_t b) {
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}
// The check for a == 0 keeps the division defined; a zero factor then falls through and gives 0.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
    return a * b;
}

// Counts the text as UTF-16 although it is stored as UTF-8: two bytes for a code point up to
// 0xFFFF and four for one above it, which needs a surrogate pair. "ab" gives 4, and so does a
// single emoji.
uint64_t utf16_bytes(std::string_view text) {
    uint64_t bytes = 0;
    for (char32_t c : marvex_builtins::decode_utf8(text)) bytes += c > 0xFFFF ? 4 : 2;
    return bytes;
}

// Works from the handle's shape alone and reads no device data. A {2, 3} handle has 6 elements,
// which makes 6 bytes if marked logical, 24 with a single-precision provider and 48 otherwise. An
// empty shape counts as one element.
uint64_t gpu_bytes(const GpuTensorHandle& h) {
    uint64_t count = 1;
    for (uint64_t d : h.shape) count = saturating_mul(count, d);
    uint64_t element = 8;
    if (marvex_builtins::handle_is_logical(h)) {
        element = 1;
    } else if (auto* provider = marvex_builtins::current_accel_provider()) {
        // The logical mark is tested first, so the provider's precision does not affect logical
        // arrays. Without a provider the element size stays 8.
        element = provider->precision() == marvex_builtins::ProviderPrecision::F32 ? 4 : 8;
    }
    return saturating_mul(count, element);
}

// The footprint of one variable. Heap cells met twice (shared cell elements, handle targets,
// listener parts, cycles through handles) count once; the walk keeps its own stack.
uint64_t value_bytes(const Value& root) {
    // Holds the addresses of heap cells already queued. Values stored inline in structs, objects
    // and closures are not recorded, since they are reached through their one owner.
    std::unordered_set<uintptr_t> visited;
    // These are borrowed pointers into the root and its heap cells, so nothing may modify those
    // values while the walk runs.
    std::vector<const Value*> pending{&root};
    uint64_t total = 0;
    auto visit_cell = [&](const GcPtr& p) {
        // A cell is marked when it is queued, not when it is measured, so two references met
        // before the first is popped still queue it once. Null pointers are skipped.
        if (p && visited.insert(p.address()).second) pending.push_back(p.get());
    };
    while (!pending.empty()) {
        const Value& v = *pending.back();
        pending.pop_back();
        uint64_t own = 0;
        switch (v.kind()) {
            case Value::Kind::Int: {
                // Indexed by the value of int_class, so the table has to keep that enum's order;
                // an int16 gives 2.
                static constexpr uint64_t kSizes[] = {1, 2, 4, 8, 1, 2, 4, 8};
                own = kSizes[static_cast<size_t>(v.as<IntValue>().int_class())];
                break;
            }
            case Value::Kind::Num: own = 8; break;
            case Value::Kind::Complex: own = 16; break;
            case Value::Kind::Bool: own = 1; break;
            case Value::Kind::LogicalArray: own = v.as<LogicalArray>().data.size(); break;
            case Value::Kind::String: own = utf16_bytes(v.as<std::string>()); break;
            case Value::Kind::StringArray:
                for (const std::string& s : v.as<StringArray>().data) own = saturating_add(own, utf16_bytes(s));
                break;
            case Value::Kind::CharArray: own = saturating_mul(v.as<CharArray>().data.size(), 2); break;
            // The element size is 8 whatever the tensor's dtype, so two elements of class single
            // still report 16 bytes.
            case Value::Kind::Tensor: own = saturating_mul(v.as<Tensor>().data.size(), 8); break;
            case Value::Kind::ComplexTensor: own = saturating_mul(v.as<ComplexTensor>().data.size(), 16); break;
            // Containers add nothing for themselves, only for what they hold: a cell of two
            // separate numbers reports 16 bytes. Struct field names and object property names are
            // not counted either.
            case Value::Kind::Cell:
                for (const GcPtr& p : v.as<CellArray>().data) visit_cell(p);
                break;
            case Value::Kind::Struct:
                for (const auto& [field, value] : v.as<StructValue>().fields) pending.push_back(&value);
                break;
            case Value::Kind::GpuTensor: own = gpu_bytes(v.as<GpuTensorHandle>()); break;
            case Value::Kind::Object:
                for (const auto& [prop, value] : v.as<ObjectInstance>().properties) pending.push_back(&value);
                break;
            // The handle itself has no size of its own. Going through visit_cell is what ends the
            // walk when an object's property refers back to the object.
            case Value::Kind::HandleObject: visit_cell(v.as<HandleRef>().target); break;
            case Value::Kind::Listener:
                visit_cell(v.as<Listener>().target);
                visit_cell(v.as<Listener>().callback);
                break;
            case Value::Kind::OutputList:
                for (const Value& x : v.as<OutputList>().values) pending.push_back(&x);
                break;
            case Value::Kind::Closure:
                for (const Value& x : v.as<Closure>().captures) pending.push_back(&x);
                break;
            case Value::Kind::ClassRef: own = saturating_mul(v.as<ClassRef>().name.size(), 2); break;
            case Value::Kind::MException: {
                const MException& e = v.as<MException>();
                // Identifier, message and stack lines count two bytes per stored char: "a:b",
                // "msg" and one line "l1" give 2 * (3 + 3 + 2) = 16.
                own = saturating_add(saturating_mul(e.identifier.size(), 2), saturating_mul(e.message.size(), 2));
                for (const std::string& line : e.stack) own = saturating_add(own, saturating_mul(line.size(), 2));
                break;
            }
            default: break;  // function handles
        }
        total = saturating_add(total, own);
    }
    return total;
}

qv::Result<Value, RuntimeError> describe_variable(std::string name, const Value& value, bool global) {
    marvex_builtins::Shape dims = QV_TRY(common::value_dims(value));
    // A value that reports no dimensions is shown as 1-by-1, so the size field is never an empty
    // vector.
    if (dims.empty()) dims = {1, 1};
    std::vector<double> extents(dims.begin(), dims.end());
    // Taken before extents is moved into make_tensor, where its size could no longer be relied on.
    const uint64_t n = extents.size();
    auto size = make_tensor(std::move(extents), {1, n});
    if (!size) return qv::fail(kErrors.message("whos: failed to materialize size vector: " + size.error()));
    // Decided by the value's type, not by its numbers, so a complex value with a zero imaginary
    // part still counts as complex.
    const bool complex = value.is<std::complex<double>>() || value.is<ComplexTensor>();
    StructValue s = make_struct_value();
    s.insert("name", Value(std::move(name)));
    s.insert("size", Value(std::move(*size)));
    // The conversion to double is exact up to 2^53 bytes; larger totals are rounded.
    s.insert("bytes", Value(static_cast<double>(value_bytes(value))));
    s.insert("class", Value(common::class_name_of(value)));
    s.insert("global", Value(global));
    s.insert("sparse", Value(false));
    s.insert("complex", Value(complex));
    s.insert("nesting", Value(std::string()));
    s.insert("persistent", Value(false));
    return Value(std::move(s));
}

BuiltinResult whos_builtin(BuiltinArgs args) {
    WhoSelection selected = QV_TRY(select_who_variables(kErrors, std::move(args)));
    std::vector<Value> records;
    records.reserve(selected.variables.size());
    for (auto& [name, value] : selected.variables) {
        // The global flag is looked up before the name is moved into the record. The records keep
        // the order of the selection, which is sorted by name.
        const bool global = selected.is_global(name);
        records.push_back(QV_TRY(describe_variable(std::move(name), value, global)));
    }
    // Read before records is moved. With nothing selected it is 0, and the result is a 0-by-1 cell
    // instead of an error.
    const uint64_t n = records.size();
    auto cell = make_gc_cell_value(std::move(records), {n, 1});
    if (!cell) return qv::fail(kErrors.message(std::move(cell).error()));
    return std::move(*cell);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "List workspace or MAT-file variables with metadata.",
    .category = "introspection",
    .keywords = "whos,workspace variables,memory usage,struct array",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_struct,
    .implementation = whos_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::whos
