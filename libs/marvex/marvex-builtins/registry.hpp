// The five process-wide builtin registries and their static registration.
//
// Each builtin source file registers its records before main with StaticRegistration objects;
// each pushes one node onto one lock-free list. Lists are constant-initialised, never shrink and
// never change after start. Lookups by name go through an index built from the lists on first use.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/builtin_args.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/types.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {

using BuiltinResult = qv::Result<Value, RuntimeError>;
// A builtin: the call's arguments (owned copies; a few of them held inline) to a value or a
// runtime error.
using BuiltinImpl = BuiltinResult (*)(BuiltinArgs args);
using TypeResolver = Type (*)(std::span<const Type> args, const ResolverContext& ctx);

// A resolver whose result does not depend on the arguments: `.type_resolver = resolve_as<Type::Num>`.
template <class T>
Type resolve_as(std::span<const Type>, const ResolverContext&) {
    return T{};
}

enum class AccelTag : uint8_t { Unary, Elementwise, Reduction, MatMul, Transpose, ArrayConstruct };

enum class ParamKind : uint8_t {
    Any,
    Number,
    Integer,
    Text,
    Array,
    Logical,
    Dims,
    Prototype,
    AxesHandle,
    LineSpec,
    OptionName,
    OptionValue,
};

struct ParamDoc {
    std::optional<std::string_view> default_value;
    std::string_view name;
    std::string_view description;
    ParamKind kind = ParamKind::Any;
    // The parameter repeats (An..., d1,d2,...); its documented kind code is kind | 0x200.
    bool repeating = false;
    // The parameter may be left out; its documented kind code is kind | 0x100.
    bool optional = false;

    constexpr uint16_t kind_code() const {
        return static_cast<uint16_t>(static_cast<uint16_t>(kind) | (optional ? 0x100 : 0) | (repeating ? 0x200 : 0));
    }
};

struct SignatureForm {
    std::string_view form;
    std::span<const ParamDoc> inputs;
    std::span<const ParamDoc> outputs;
};

// One documented error of a builtin. Code and condition are documentation only; the message and
// the identifier become the RuntimeError (see the builtin error builders of marvex_runtime).
struct ErrorRow {
    std::string_view code;
    std::string_view condition;
    std::string_view message;
    std::optional<std::string_view> identifier;
};

struct BuiltinSignature {
    std::span<const SignatureForm> forms;
    std::span<const ErrorRow> errors;
    uint8_t role = 0;
    bool multi_output = false;
};

struct BuiltinFunction {
    std::string_view name;
    std::string_view summary;
    std::string_view category;
    std::vector<Type> param_types;
    Type return_type;
    TypeResolver type_resolver = nullptr;
    BuiltinImpl implementation = nullptr;
    std::vector<AccelTag> accel_tags;
    const BuiltinSignature* signature = nullptr;
    std::array<bool, 2> marks{};

    // The entry: copies every argument into an owned list (inline for a few) and runs the builtin.
    BuiltinResult invoke(std::span<const Value> args) const;
};

struct BuiltinDoc {
    std::string_view name;
    std::optional<std::string_view> category;
    std::optional<std::string_view> summary;
    std::optional<std::string_view> keywords;
    std::optional<std::string_view> related;
    std::optional<std::string_view> example;
};

enum class GpuOpKindTag : uint8_t { Elementwise, Reduction, MatMul, Transpose, Plot, Custom };

struct GpuOpKind {
    GpuOpKindTag tag = GpuOpKindTag::Custom;
    std::optional<size_t> reduction_size;        // Reduction only
    std::optional<uint32_t> reduction_size_u32;  // Reduction only
    std::string_view custom_label;               // Custom only
};

enum class ProviderHookKind : uint8_t { Unary, Binary, Reduction, Custom };

struct ProviderHook {
    ProviderHookKind kind = ProviderHookKind::Custom;
    std::string_view name;
    bool commutative = false;  // Binary only
};

// Precision codes: 0 single, 1 double (2 and 3 listed by the data-reordering builtins).
struct GpuOpSpec {
    GpuOpKind op_kind;
    std::string_view name;
    std::span<const uint8_t> precisions;
    std::span<const ProviderHook> hooks;
    std::string_view notes;
    std::array<uint8_t, 5> marks{};
};

// Kernel text from the texts of the input expressions, or an error (e.g. wrong input count).
using FusionEmitter = qv::Result<std::string, std::string> (*)(std::span<const std::string> inputs);

struct FusionTemplate {
    std::span<const uint8_t> precisions;
    FusionEmitter emitter = nullptr;
};

struct FusionSpec {
    uint8_t kind = 0;
    std::string_view name;
    std::string_view notes;
    std::optional<FusionTemplate> elementwise;
    std::optional<FusionTemplate> reduction;
    std::array<bool, 2> marks{};
};

struct BuiltinConstant {
    Value value;
    std::string_view name;
};

// Pushes: copy the record into a new node (specs: refer to the static record) at the list head.
void submit_builtin_function(BuiltinFunction record);
void submit_builtin_doc(BuiltinDoc record);
void submit_gpu_spec(const GpuOpSpec* spec);
void submit_fusion_spec(const FusionSpec* spec);
void submit_builtin_constant(BuiltinConstant record);

// Every registered record, the most recently registered first.
std::vector<const BuiltinFunction*> builtin_functions();
std::vector<const BuiltinDoc*> builtin_docs();
std::vector<const GpuOpSpec*> gpu_specs();
std::vector<const FusionSpec*> fusion_specs();
std::vector<const BuiltinConstant*> builtin_constants();

// Records registered under exactly this name, in the order of builtin_functions(). Served from
// the name index; the span stays valid for the life of the process.
std::span<const BuiltinFunction* const> find_builtins(std::string_view name);
// The most recently registered documentation record of that name.
const BuiltinDoc* find_builtin_doc(std::string_view name);
const BuiltinConstant* find_builtin_constant(std::string_view name);

// Runs a registration function during static initialisation:
//   const StaticRegistration kFunction([] { submit_builtin_function(...); });
struct StaticRegistration {
    explicit StaticRegistration(void (*fn)()) { fn(); }
};

// One builtin, written once: its function record, its documentation record and its specs derive
// from this. A text left empty is absent from the documentation record; the function record then
// says "Runtime builtin function" for a missing summary and "general" for a missing category.
struct BuiltinSpec {
    std::string_view name;
    std::string_view summary;
    std::string_view category;
    std::string_view keywords;
    std::string_view related;
    std::string_view example;
    std::initializer_list<Type> param_types;
    Type return_type;
    TypeResolver type_resolver = nullptr;
    BuiltinImpl implementation = nullptr;
    std::initializer_list<AccelTag> accel_tags;
    const BuiltinSignature* signature = nullptr;
    std::array<bool, 2> marks{};
    const GpuOpSpec* gpu = nullptr;
    const FusionSpec* fusion = nullptr;
};

BuiltinFunction builtin_function_record(const BuiltinSpec& spec);
BuiltinDoc builtin_doc_record(const BuiltinSpec& spec);
// Submits the function and documentation records, then the GPU and fusion specs where given.
void submit_builtin(const BuiltinSpec& spec);

// A builtin file's registration, run during static initialisation:
//   const BuiltinRegistration kRegistration({.name = "format", .summary = ..., .implementation = ...});
struct BuiltinRegistration {
    explicit BuiltinRegistration(const BuiltinSpec& spec) { submit_builtin(spec); }
};

}  // namespace marvex_builtins
