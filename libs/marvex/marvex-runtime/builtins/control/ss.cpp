// ss: a state-space model object from A, B, C and D with an optional sample time. It validates and
// stores; no builtin reads it back.
#include <cmath>
#include <mutex>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/control/tf_model.hpp"

namespace marvex_runtime::builtins::control::ss {

namespace {

constexpr std::string_view kName = "ss";

constexpr ParamDoc kA{.name = "A", .description = "State matrix with shape n-by-n."};
constexpr ParamDoc kB{.name = "B", .description = "Input matrix with shape n-by-nu."};
constexpr ParamDoc kC{.name = "C", .description = "Output matrix with shape ny-by-n."};
constexpr ParamDoc kD{.name = "D", .description = "Feedthrough matrix with shape ny-by-nu."};
constexpr ParamDoc kInputs1[] = {kA, kB, kC, kD};
// Designated initialisers must follow the order in which the members are declared, so
// .default_value has to stand before .name.
constexpr ParamDoc kInputs2[] = {
    kA, kB, kC, kD, {.default_value = "0.0", .name = "Ts", .description = "Sample time (0 for continuous-time model)."}};
constexpr ParamDoc kInputs3[] = {kA, kB, kC, kD, {.name = "name", .description = "Option name ('Ts' or 'SampleTime')."},
                                 {.name = "value", .description = "Option value."}};
constexpr ParamDoc kOutputs[] = {{.name = "sys", .description = "State-space model object."}};
constexpr SignatureForm kForms[] = {
    {.form = "sys = ss(A, B, C, D)", .inputs = kInputs1, .outputs = kOutputs},
    {.form = "sys = ss(A, B, C, D, Ts)", .inputs = kInputs2, .outputs = kOutputs},
    {.form = "sys = ss(A, B, C, D, \"Ts\", Ts)", .inputs = kInputs3, .outputs = kOutputs},
    {.form = "sys = ss(A, B, C, D, name, value, ...)", .inputs = kInputs3, .outputs = kOutputs},
};
// These enumerators choose the error row passed to kErrors.row and stand in the same order as
// kRows, one for each entry. Adding or moving a row means changing both, or failures would carry
// the wrong identifier.
enum Row { kInvalidArgument, kInvalidOption, kInvalidSampleTime, kInvalidDimensions, kUnsupportedInput, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.SS.INVALID_ARGUMENT", "Arguments do not match supported ss invocation forms.", "ss: invalid argument",
     "Marvex:ss:InvalidArgument"},
    {"MX.SS.INVALID_OPTION", "A name/value option token is unsupported or malformed.", "ss: invalid option",
     "Marvex:ss:InvalidOption"},
    {"MX.SS.INVALID_SAMPLE_TIME", "Sample time is not a finite non-negative scalar.",
     "ss: sample time must be a finite non-negative scalar", "Marvex:ss:InvalidSampleTime"},
    {"MX.SS.INVALID_DIMENSIONS", "A, B, C, and D dimensions do not define a consistent state-space model.",
     "ss: invalid state-space matrix dimensions", "Marvex:ss:InvalidDimensions"},
    {"MX.SS.UNSUPPORTED_INPUT", "An input is complex, sparse, logical, or another unsupported model form.",
     "ss: unsupported input", "Marvex:ss:UnsupportedInput"},
    {"MX.SS.INTERNAL", "Internal tensor/object construction failed.", "ss: internal error", "Marvex:ss:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

// The gathering described in the notes happens in matrix(), through gather_if_needed, before any
// type or size is looked at.
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "state-space-model-constructor"},
    .name = kName,
    .notes = "Object construction runs on the host. gpuArray matrix inputs are gathered before validating and "
             "storing the state-space metadata.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "State-space construction is metadata-only and terminates numeric fusion chains.",
};

// The same ten names are inserted in ss_builtin and listed again, in alphabetical order, in
// ss_result_type. A property added in one place must be added in all three, or the registered
// class, the objects and the inferred type would disagree.
constexpr std::string_view kProperties[] = {"A",          "B",           "C",         "D",         "Ts",
                                            "InputDelay", "OutputDelay", "StateName", "InputName", "OutputName"};

std::string dims(const Tensor& t) { return std::to_string(t.rows) + "x" + std::to_string(t.cols); }

// Turns one argument into a real, finite tensor of at most two dimensions, or fails with a message
// that starts with the matrix letter. Sizes are not compared here, since that needs all four
// matrices. An empty tensor passes, because the finiteness loop has nothing to reject.
qv::Result<Tensor, RuntimeError> matrix(const Value& arg, std::string_view letter) {
    const Value v = QV_TRY(gather_if_needed(arg));
    const std::string name(letter);
    Tensor t;
    if (const auto* i = v.get_if<IntValue>()) {
        // An integer scalar becomes a 1x1 double matrix. Magnitudes above 2^53 may be rounded by
        // the conversion.
        t = *make_tensor({static_cast<double>(i->to_i64())}, {1, 1});
    } else if (const auto* d = v.get_if<double>()) {
        t = *make_tensor({*d}, {1, 1});
    } else if (const auto* x = v.get_if<Tensor>()) {
        t = *x;
    } else if (v.is<Complex>() || v.is<ComplexTensor>()) {
        return qv::fail(
            kErrors.row(kUnsupportedInput, name + " must be finite real numeric data; complex input is unsupported"));
    } else {
        // Whatever is not an integer or double scalar, a real tensor or complex ends here,
        // including text, and the debug form shows the user what was passed.
        return qv::fail(
            kErrors.row(kUnsupportedInput, name + " must be a finite real numeric matrix, got " + v.fmt_debug()));
    }
    // The dimension checks in ss_builtin look at rows and cols only, so an array with more
    // dimensions has to be stopped here. A 2x3x4 array is reported as shape [2, 3, 4].
    if (t.shape.size() > 2) {
        std::string shape;
        for (uint64_t e : t.shape) shape += (shape.empty() ? "" : ", ") + std::to_string(e);
        return qv::fail(kErrors.row(kInvalidDimensions, name + " must be a 2-D matrix, got shape [" + shape + "]"));
    }
    for (double x : t.data)
        if (!std::isfinite(x)) return qv::fail(kErrors.row(kUnsupportedInput, name + " must contain only finite real values"));
    return t;
}

// Builds a count-by-1 column of zeros for the delay properties, one entry for each input or
// output.
qv::Result<Value, RuntimeError> zeros_column(uint64_t count) {
    auto t = make_tensor(std::vector<double>(count, 0.0), {count, 1});
    if (!t) return qv::fail(kErrors.row(kInternal, "failed to build tensor: " + t.error()));
    return Value(std::move(t).value());
}

// Each cell starts as an empty 1-by-0 character array, so a name is present as text even before
// one is assigned.
qv::Result<Value, RuntimeError> empty_name_cells(uint64_t count) {
    const Value empty(*marvex_builtins::make_char_array({}, 1, 0));
    auto c = marvex_builtins::make_cell_array_handles_2d(std::vector<Value>(count, empty), count, 1);
    if (!c) return qv::fail(kErrors.row(kInternal, "failed to build cell array: " + c.error()));
    return Value(std::move(c).value());
}

BuiltinResult ss_builtin(BuiltinArgs args) {
    // This guard must come first: subspan(4) and args[0] to args[3] below are valid only with at
    // least four arguments.
    if (args.size() < 4) return qv::fail(too_few_arguments(4, args.size()));
    // Options are read before the matrices, so a call with both a bad option and a bad matrix
    // reports the option.
    const ModelOptions options = QV_TRY(read_model_options(std::span(args).subspan(4), kErrors, false));
    Tensor a = QV_TRY(matrix(args[0], "A"));
    Tensor b = QV_TRY(matrix(args[1], "B"));
    Tensor c = QV_TRY(matrix(args[2], "C"));
    Tensor d = QV_TRY(matrix(args[3], "D"));
    // The counts of states, inputs and outputs come from A, B and C, and D is then checked against
    // them. They are copied out before the tensors are moved into the object, because they are
    // needed again for the delay and name columns.
    const uint64_t n = a.rows, m = b.cols, p = c.rows;
    if (a.cols != n) return qv::fail(kErrors.row(kInvalidDimensions, "A must be square, got " + dims(a)));
    if (b.rows != n)
        return qv::fail(
            kErrors.row(kInvalidDimensions, "B must have " + std::to_string(n) + " rows to match A, got " + dims(b)));
    if (c.cols != n)
        return qv::fail(
            kErrors.row(kInvalidDimensions, "C must have " + std::to_string(n) + " columns to match A, got " + dims(c)));
    // D maps inputs to outputs, so its shape is fixed by the other matrices. With A 2x2, B 2x1 and
    // C 3x2, D must be 3x1.
    if (d.rows != p || d.cols != m)
        return qv::fail(kErrors.row(kInvalidDimensions, "D must have shape " + std::to_string(p) + "x" +
                                                            std::to_string(m) + " to match C outputs and B inputs, got " +
                                                            dims(d)));

    static std::once_flag registered;
    // The class is registered on the first call that passes validation, and call_once keeps
    // concurrent first calls from registering it twice.
    std::call_once(registered, [] { register_model_class(kName, kProperties); });
    ObjectInstance o = marvex_builtins::make_object_instance(std::string(kName));
    o.properties.reserve(10);
    o.properties.insert("A", Value(std::move(a)));
    o.properties.insert("B", Value(std::move(b)));
    o.properties.insert("C", Value(std::move(c)));
    o.properties.insert("D", Value(std::move(d)));
    o.properties.insert("Ts", Value(options.sample_time));
    // From here on a failed allocation returns early through QV_TRY and the half-filled object is
    // simply destroyed, so callers get either all ten properties or an error.
    o.properties.insert("InputDelay", QV_TRY(zeros_column(m)));
    o.properties.insert("OutputDelay", QV_TRY(zeros_column(p)));
    o.properties.insert("StateName", QV_TRY(empty_name_cells(n)));
    o.properties.insert("InputName", QV_TRY(empty_name_cells(m)));
    o.properties.insert("OutputName", QV_TRY(empty_name_cells(p)));
    return Value(std::move(o));
}

// Rows and columns a static argument type fixes (absent: open); none for a type ss refuses.
using Dim = marvex_builtins::Dim;
std::optional<std::pair<Dim, Dim>> matrix_type_dims(const Type& t) {
    if (t.get_if<Type::Int>() || t.get_if<Type::Num>()) return std::pair<Dim, Dim>{1, 1};
    const auto* tensor = t.get_if<Type::Tensor>();
    if (!tensor) return std::nullopt;
    // A tensor of unknown shape is still acceptable, so it returns a pair with both sizes open.
    // That differs from nullopt, which makes the resolver give up.
    if (!tensor->shape) return std::pair<Dim, Dim>{};
    const auto& s = *tensor->shape;
    if (s.empty()) return std::pair<Dim, Dim>{1, 1};
    // A one-dimensional shape is read as a row: [3] means 1x3.
    if (s.size() == 1) return std::pair<Dim, Dim>{1, s[0]};
    if (s.size() == 2) return std::pair<Dim, Dim>{s[0], s[1]};
    return std::nullopt;
}

// An open size agrees with any other, so only two known and different sizes count as a conflict.
bool agree(Dim a, Dim b) { return !a || !b || *a == *b; }

bool is_text_type(const Type& t) {
    if (t.get_if<Type::String>()) return true;
    const auto* cell = t.get_if<Type::Cell>();
    // A cell counts as text only when its element type is known and is exactly String.
    return cell && cell->element && **cell->element == Type(Type::String{});
}

bool is_time_type(const Type& t) {
    // Any is accepted because the actual value is checked when the call runs. The matrix arguments
    // are treated more strictly: an Any there makes the whole result Any.
    return t.get_if<Type::Int>() || t.get_if<Type::Num>() || t.get_if<Type::Any>();
}

// Infers the result type from static argument types, following the checks of ss_builtin as far as
// types allow. It does not report errors: wherever the call looks invalid or a matrix type is not
// recognised, it answers Any and leaves the diagnosis to run time.
Type ss_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.size() < 4) return Type::Any{};
    std::pair<Dim, Dim> d[4];
    for (int i = 0; i < 4; ++i) {
        auto got = matrix_type_dims(args[i]);
        if (!got) return Type::Any{};
        d[i] = *got;
    }
    const auto &[ar, ac] = d[0];
    const auto &[br, bc] = d[1];
    const auto &[cr, cc] = d[2];
    const auto &[dr, dc] = d[3];
    // These are the run-time dimension rules on static sizes: A square, B rows and C columns equal
    // to A rows, and D shaped C rows by B columns. A 2x2 with B 3x1 conflicts and gives Any.
    if (!agree(ar, ac) || !agree(ar, br) || !agree(ar, cc) || !agree(dr, cr) || !agree(dc, bc)) return Type::Any{};
    const auto trailing = args.subspan(4);
    if (trailing.size() == 1 && !is_time_type(trailing[0])) return Type::Any{};
    if (trailing.size() > 1) {
        // After the single-Ts form only name and value pairs remain, so an odd count cannot be
        // valid.
        if (trailing.size() % 2 != 0) return Type::Any{};
        for (size_t i = 0; i < trailing.size(); i += 2) {
            if (!is_text_type(trailing[i]) || !is_time_type(trailing[i + 1])) return Type::Any{};
            // The option name can be checked only when its text is known from the call's tokens.
            // The index is 4 + i because trailing starts after the four matrices. With no text
            // available, the pair is accepted on its types alone.
            if (auto text = marvex_builtins::arg_text_at(ctx.tokens, 4 + i)) {
                const std::string_view key = trim_unicode_space(*text);
                if (key != "sampletime" && key != "ts") return Type::Any{};
            }
        }
    }
    return Type::Struct{std::vector<std::string>{"A", "B", "C", "D", "InputDelay", "InputName", "OutputDelay",
                                                 "OutputName", "StateName", "Ts"}};
}

// Constructing this namespace-scope object performs the registration. It is given pointers to the
// signature, GPU and fusion descriptions, which therefore have to keep static storage.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create state-space model objects from A, B, C, and D matrices.",
    .category = "control",
    .keywords = "ss,state space,control system,model,matrices",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = ss_result_type,
    .implementation = ss_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::control::ss
