// isa: whether a value belongs to a class (classdef parents included) or to a category such as
// "numeric", "float" or "handle"; names compared without regard to ASCII case.
#include <unordered_set>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/class_name.hpp"

namespace marvex_runtime::builtins::introspection::isa {

namespace {

constexpr std::string_view kName = "isa";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Input value to inspect."},
    {.name = "type_name", .description = "Class or abstract type name.", .kind = ParamKind::Text},
};
constexpr ParamDoc kOutputs[] = {
    {.name = "tf", .description = "True when input belongs to the requested class/category.", .kind = ParamKind::Logical}};
constexpr SignatureForm kForms[] = {{.form = "tf = isa(A, type_name)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.ISA.TYPE_NAME_INVALID", "Second argument is not a string scalar or row character vector.",
     "isa: TYPE must be a string scalar or character vector", {}},
};
enum Row { kTypeNameInvalid };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "metadata"},
    .name = kName,
    .notes = "Metadata predicate that returns host logical scalars; no GPU kernels or gathers are required."};
constexpr FusionSpec kFusionSpec{
    .name = kName, .notes = "Not eligible for fusion planning; isa executes on the host and produces a logical scalar."};

// Comparing the sizes first avoids lower-casing two strings that cannot match.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The class or one of its registered ancestors is the target; a looping chain ends with false.
bool class_is_a_ignore_case(const std::string& class_name, std::string_view target) {
    if (equal_ignoring_case(class_name, target)) return true;
    // Remembers the names already walked, so a parent cycle cannot loop forever. With A whose
    // parent is B and B whose parent is A, the third insert fails and the answer is false.
    std::unordered_set<std::string> visited;
    std::optional<std::string> current = class_name;
    while (current) {
        if (!visited.insert(*current).second) return false;
        if (equal_ignoring_case(*current, target)) return true;
        auto def = marvex_builtins::get_class(*current);
        // The name was compared before this lookup, so a parent that is named but not registered
        // can still match; the walk just cannot go beyond it.
        if (!def) return false;
        current = def->parent;
    }
    return false;
}

// Answers for the category words. A true or false is final, while nothing means the word is no
// category and isa_builtin should compare class names: "float" on an integer gives false, "double"
// gives nothing. The word must already be in lower case, since the comparisons are exact.
std::optional<bool> category(const Value& v, std::string_view word) {
    using K = Value::Kind;
    const K k = v.kind();
    const bool gpu = k == K::GpuTensor;
    // The kind test must come first, because v.as may be used only once the value is known to hold
    // a GPU handle.
    const bool gpu_logical = gpu && marvex_builtins::handle_is_logical(v.as<GpuTensorHandle>());
    // A GPU tensor counts as floating unless its handle is marked logical. The same flag drives
    // the "logical" test below, so a device array falls under one of the two and not both.
    const bool floating = k == K::Num || k == K::Complex || k == K::Tensor || k == K::ComplexTensor || (gpu && !gpu_logical);
    if (word == "numeric") return floating || k == K::Int;
    if (word == "float") return floating;
    if (word == "integer") return k == K::Int;
    if (word == "logical") return k == K::Bool || k == K::LogicalArray || gpu_logical;
    if (word == "char") return k == K::CharArray;
    if (word == "cell") return k == K::Cell;
    if (word == "string") return k == K::String || k == K::StringArray;
    if (word == "struct") return k == K::Struct;
    if (word == "handle") {
        if (k == K::HandleObject || k == K::Listener) return true;
        // An ordinary object also counts as a handle when its own class or a registered ancestor
        // is named "handle".
        return k == K::Object && class_is_a_ignore_case(v.as<ObjectInstance>().class_name, "handle");
    }
    if (word == "gpuarray") return gpu;
    if (word == "listener" || word == "event.listener") return k == K::Listener;
    if (word == "meta.class") return k == K::ClassRef;
    if (word == "mexception") return k == K::MException;
    if (word == "function_handle") {
        return k == K::FunctionHandle || k == K::ExternalFunctionHandle || k == K::MethodFunctionHandle ||
               k == K::BoundFunctionHandle || k == K::Closure;
    }
    return std::nullopt;
}

// Takes a string scalar, a 1-by-1 string array or a character array with exactly one row. Other
// values, including character matrices of several rows, yield nothing and become the
// TYPE_NAME_INVALID error.
std::optional<std::string> type_text(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    if (auto* sa = v.get_if<StringArray>(); sa && sa->rows == 1 && sa->cols == 1 && sa->data.size() == 1) {
        return sa->data[0];
    }
    if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) return c->row_text(0);
    return std::nullopt;
}

BuiltinResult isa_builtin(BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    std::optional<std::string> text = type_text(args[1]);
    if (!text) return qv::fail(kErrors.row(kTypeNameInvalid));
    // The trimmed name is a view into text, so text has to stay alive and unchanged until the last
    // use of type.
    const std::string_view type = trim_unicode_space(*text);
    // A blank type name is answered with false and is not an error.
    if (type.empty()) return Value(false);
    const std::string lowered = ascii_lower(type);
    const Value& a = args[0];
    // Categories are tried before class names, so a classdef class that shares a category word is
    // judged by the category rule. For isa(5, "Numeric") the word becomes "numeric", the kind is
    // Num and the answer is true.
    if (std::optional<bool> answer = category(a, lowered)) return Value(*answer);
    const std::string class_name = common::class_name_of(a);
    if (equal_ignoring_case(class_name, type)) return Value(true);
    // Just objects and handles that carry a class name have parents to search. For other values
    // the direct name comparison above was the last chance to match.
    const bool classdef = a.is<ObjectInstance>() || (a.is<HandleRef>() && !a.as<HandleRef>().class_name.empty());
    return Value(classdef && class_is_a_ignore_case(class_name, lowered));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Test whether a value belongs to a specified class or category.",
    .category = "introspection",
    .keywords = "isa,type checking,class comparison,numeric category,gpuArray",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Bool>,
    .implementation = isa_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::introspection::isa
