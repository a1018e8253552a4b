// randperm: the first k entries of a random permutation of 1..n as a double row, by a forward
// Fisher-Yates shuffle stopped after k steps, one draw per step.
#include <unordered_map>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"
#include "marvex/marvex-runtime/builtins/common/rng_state.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::array::creation::randperm {

namespace {

namespace ra = common::random_args;
namespace rng = common::rng;

constexpr std::string_view kName = "randperm";

constexpr ParamDoc kOut[] = {
    {.name = "p", .description = "Row vector containing permutation values.", .kind = ParamKind::Array}};
constexpr ParamDoc kN = {.name = "n", .description = "Population size.", .kind = ParamKind::Number};
constexpr ParamDoc kK = {
    .name = "k", .description = "Number of selected elements.", .kind = ParamKind::Number};
constexpr ParamDoc kTypename = {
                                .default_value = "\"double\"",
                                .name = "typename",
                                .description = "Class override ('double').",
                                .kind = ParamKind::Text};
constexpr ParamDoc kLikeKw = {
    .default_value = "\"like\"", .name = "like_kw", .description = "Like keyword.", .kind = ParamKind::Text};
constexpr ParamDoc kPrototype = {
    .name = "prototype", .description = "Prototype array used for class/device.", .kind = ParamKind::Prototype};
// Each array lists the parameters of one call form in the order they are passed, and kForms pairs
// it with the text of that form.
constexpr ParamDoc kNOnly[] = {kN};
constexpr ParamDoc kNK[] = {kN, kK};
constexpr ParamDoc kNType[] = {kN, kTypename};
constexpr ParamDoc kNKType[] = {kN, kK, kTypename};
constexpr ParamDoc kNLike[] = {kN, kLikeKw, kPrototype};
constexpr ParamDoc kNKLike[] = {kN, kK, kLikeKw, kPrototype};
constexpr SignatureForm kForms[] = {
    {.form = "p = randperm(n)", .inputs = kNOnly, .outputs = kOut},
    {.form = "p = randperm(n, k)", .inputs = kNK, .outputs = kOut},
    {.form = "p = randperm(n, \"double\")", .inputs = kNType, .outputs = kOut},
    {.form = "p = randperm(n, k, \"double\")", .inputs = kNKType, .outputs = kOut},
    {.form = "p = randperm(n, \"like\", prototype)", .inputs = kNLike, .outputs = kOut},
    {.form = "p = randperm(n, k, \"like\", prototype)", .inputs = kNKLike, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.RANDPERM.MISSING_N",
     .condition = "No N argument is provided.",
     .message = "randperm: requires at least one input argument"},
    {.code = "MX.RANDPERM.INVALID_SIZE_ARG",
     .condition = "N or K is not a supported non-negative integer scalar.",
     .message = "randperm: N/K must be non-negative integers"},
    {.code = "MX.RANDPERM.INVALID_K",
     .condition = "K is larger than N.",
     .message = "randperm: K must satisfy 0 <= K <= N"},
    {.code = "MX.RANDPERM.LIKE_EXPECTED_PROTOTYPE",
     .condition = "The 'like' keyword is provided without a prototype argument.",
     .message = "randperm: expected prototype after 'like'"},
    {.code = "MX.RANDPERM.MULTIPLE_LIKE",
     .condition = "The 'like' keyword is provided multiple times.",
     .message = "randperm: duplicate 'like' prototype specified"},
    {.code = "MX.RANDPERM.CLASS_CONFLICT",
     .condition = "A class keyword and a 'like' prototype are both provided.",
     .message = "randperm: cannot combine 'double' with a 'like' prototype"},
    {.code = "MX.RANDPERM.UNSUPPORTED_CLASS",
     .condition = "An unsupported output class is requested.",
     .message = "randperm: single precision output is not implemented yet"},
    {.code = "MX.RANDPERM.UNRECOGNIZED_OPTION",
     .condition = "A trailing option string is not recognized.",
     .message = "randperm: unrecognised option"},
};
// The enumerators number the rows of kRows from zero in the same order, and kErrors.row takes one
// to pick its row. A row added or moved there has to be added or moved here too, or calls report
// the wrong error.
enum Row {
    kMissingN,
    kInvalidSizeArg,
    kInvalidK,
    kLikeExpectedPrototype,
    kMultipleLike,
    kClassConflict,
    kUnsupportedClass,
    kUnrecognizedOption,
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "random_permutation"},
                                                   {.name = "random_permutation_like"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "permutation"},
    .name = kName,
    .hooks = kHooks,
    .notes = "Uses the provider's permutation hooks when available; falls back to host generation plus upload.",
};
constexpr FusionSpec kFusionSpec{
    .name = kName,
    .notes = "Random permutation generation is treated as a sink and is not eligible for fusion.",
};

// A template because callers pass literals, std::string and std::string_view alike, and a
// string_view turns into a std::string only by an explicit conversion.
template <class T>
qv::Failure<RuntimeError> fail(T text) {
    return qv::fail(kErrors.message(std::string(text)));
}

// Up to 2^53 every integer has an exact double, so the permutation values and the counts
// multiplied in the shuffle convert without loss; 2^53 + 1 would not.
constexpr uint64_t kMaxCount = 1ULL << 53;

// The limit is inclusive: 2^53 passes and 2^53 + 2 fails. Both ways of reading a count end here.
qv::Result<uint64_t, RuntimeError> checked(uint64_t count) {
    if (count > kMaxCount) return fail("randperm: values larger than 2^53 are not supported");
    return count;
}

// N or K: a scalar dimension, else a one-extent dimension list.
qv::Result<uint64_t, RuntimeError> read_count(const Value& v, std::string_view reader_message) {
    // An error or an empty answer from the scalar reader is not reported. The value gets a second
    // reading as a dimension list, and that one decides the message.
    auto scalar = common::tensor::scalar_dimension(kName, v, true);
    if (scalar && *scalar) return checked(**scalar);
    // Worked out before the second reading so that a tensor of the wrong size is reported as not
    // scalar, whatever that reader objected to. An empty tensor counts too, since it has 0
    // elements and not 1.
    const bool non_scalar = (v.kind() == Value::Kind::Tensor && v.as<Tensor>().data.size() != 1) ||
                            (v.kind() == Value::Kind::GpuTensor &&
                             marvex_builtins::element_count(v.as<GpuTensorHandle>().shape) != 1);
    auto dims = common::tensor::dimensions_from_value(v);
    if (!dims) return fail(non_scalar ? "randperm: size arguments must be scalar" : reader_message);
    if (!*dims) {
        if (non_scalar) return fail("randperm: size arguments must be scalar");
        return fail("randperm: size arguments must be numeric scalars, got " + v.fmt_debug());
    }
    if ((*dims)->size() != 1) return fail("randperm: size arguments must be scalar");
    return checked((**dims)[0]);
}

// The forward shuffle over 1..n, stopped after k steps. For k far below n only the displaced
// positions are kept, in a map, so memory follows k; both give the same values.
std::vector<double> shuffle(uint64_t n, const std::vector<double>& draws) {
    // The number of draws is the number of steps. It must not exceed n, or n - i would wrap
    // around; randperm_builtin checks k against n before anything is drawn.
    const uint64_t k = draws.size();
    // Turns a draw u into an offset among the e positions still open: e = 4 and u = 0.6 give 2.4,
    // cut to 2. The clamp to e - 1 keeps the index inside the range if the product comes out as e.
    auto pick = [](uint64_t e, double u) {
        const uint64_t j = static_cast<uint64_t>(static_cast<double>(e) * u);
        return j >= e ? e - 1 : j;
    };
    // Dense once k reaches a quarter of n: n = 10, k = 3 gives 12 >= 10, while n = 1000, k = 5
    // gives 20 and goes to the map. With k <= n <= 2^53 the product cannot overflow.
    if (k * 4 >= n) {
        std::vector<double> a(n);
        for (uint64_t i = 0; i < n; ++i) a[i] = static_cast<double>(i + 1);
        // Step i swaps position i with one from i to n - 1 and no later step touches it again,
        // which is why stopping after k steps leaves the first k entries final. For n = 4 and
        // draws 0.6, 0.2 the array goes from 1 2 3 4 to 3 2 1 4, then stays, and the result is 3
        // 2.
        for (uint64_t i = 0; i < k; ++i) std::swap(a[i], a[i + pick(n - i, draws[i])]);
        a.resize(k);
        return a;
    }
    std::unordered_map<uint64_t, uint64_t> moved;  // position -> value there, when not its own
    // Each step writes one key, so the map holds at most k entries and never has to rehash.
    moved.reserve(2 * k);
    // Looks up with find, because operator[] would insert a zero for each untouched position. A
    // position not in the map still holds its starting value, pos + 1.
    auto at = [&](uint64_t pos) {
        auto it = moved.find(pos);
        return it == moved.end() ? pos + 1 : it->second;
    };
    std::vector<double> out(k);
    for (uint64_t i = 0; i < k; ++i) {
        const uint64_t j = i + pick(n - i, draws[i]);
        // Both values are read before the map is written, since j may equal i or an already
        // displaced position. With n = 1000 and two draws of 0.5, step 0 takes 501 from position
        // 500 and leaves 1 there; step 1 lands on 500 again and takes that 1. Position i needs no
        // update because later steps look only beyond it.
        const uint64_t vi = at(i), vj = at(j);
        out[i] = static_cast<double>(vj);
        moved[j] = vi;
    }
    return out;
}

// Draws first and shuffles after, always giving a 1-by-k tensor; turning a single element into a
// scalar is left to the callers, as the device route may still upload the tensor.
BuiltinResult host_permutation(uint64_t n, uint64_t k) {
    std::vector<double> draws;
    // For k = 0 the generator is not called, so its state stays put and the result is a 1-by-0
    // row.
    if (k > 0) draws = QV_TRY(rng::rng_uniform_vec(k, kName));
    auto t = make_tensor(shuffle(n, draws), {1, k});
    if (!t) return fail(ra::join_text({"randperm: ", t.error()}));
    return Value(std::move(t).value());
}

// A one-element tensor becomes a plain number; an empty or longer row and a device value pass
// through unchanged.
Value scalar_if_one(Value v) {
    if (v.kind() == Value::Kind::Tensor && v.as<Tensor>().data.size() == 1) return Value(v.as<Tensor>().data.vec()[0]);
    return v;
}

// Tries three routes in order: the provider's own permutation, a host permutation uploaded, and
// the host value itself. The host generator advances only when the first route gives nothing, so
// the same seed need not give the same values on both.
BuiltinResult device_permutation(const GpuTensorHandle& h, uint64_t n, uint64_t k) {
    if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
        if (auto made = p->random_permutation_like(h, n, k)) return Value(std::move(made).value());
    }
    Value host = QV_TRY(host_permutation(n, k));
    if (marvex_builtins::AccelProvider* p = marvex_builtins::current_accel_provider()) {
        if (std::optional<Value> up = ra::upload_tensor(*p, host)) return std::move(*up);
    }
    return scalar_if_one(std::move(host));
}

// The prototype decides only where the result lives and whether the call is allowed; its values
// are not read. An integer prototype still gives doubles.
BuiltinResult permutation_like(const std::optional<Value>& prototype, uint64_t n, uint64_t k) {
    if (!prototype) return scalar_if_one(QV_TRY(host_permutation(n, k)));
    switch (prototype->kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Tensor: return scalar_if_one(QV_TRY(host_permutation(n, k)));
        case Value::Kind::GpuTensor: return device_permutation(prototype->as<GpuTensorHandle>(), n, k);
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor: return fail("randperm: complex prototypes are not supported");
        case Value::Kind::Bool:
        case Value::Kind::String:
        case Value::Kind::StringArray:
        case Value::Kind::CharArray: return fail("randperm: prototypes must be numeric");
        case Value::Kind::LogicalArray:
            return fail("randperm: logical prototypes cannot represent permutation values (requires numeric output)");
        case Value::Kind::Cell: return fail("randperm: cell prototypes are not supported");
        default: return fail("randperm: unsupported prototype " + prototype->fmt_debug());
    }
}

// Reads N first, then walks the rest from left to right. K is the first argument after N that is
// not a word, wherever it stands, so (4, "double", 2) selects two values.
BuiltinResult randperm_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(kErrors.row(kMissingN));
    const uint64_t n = QV_TRY(read_count(args[0], "randperm: N must be a non-negative integer (and <= 2^53)"));
    std::optional<uint64_t> k;
    std::optional<Value> prototype;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::optional<std::string> word = common::keyword_from_value(args[i]);
        if (!word) {
            if (k) return fail("randperm: too many input arguments");
            k = QV_TRY(read_count(args[i], "randperm: K must be a non-negative integer (and <= N)"));
        } else if (*word == "like") {
            if (prototype) return qv::fail(kErrors.row(kMultipleLike));
            if (i + 1 >= args.size()) return qv::fail(kErrors.row(kLikeExpectedPrototype));
            // The extra step past the prototype keeps it from being read as K or as an option word
            // on the next turn.
            prototype = args[++i];
        } else if (*word == "double") {
            if (prototype) return qv::fail(kErrors.row(kClassConflict));
        } else if (*word == "single") {
            return qv::fail(kErrors.row(kUnsupportedClass));
        } else {
            return fail(ra::join_text({"randperm: unrecognised option '", *word, "'"}));
        }
    }
    // Without K the whole permutation is asked for, and K equal to N is allowed. The check waits
    // for the end of the walk, so option errors come first, and it runs before any draw.
    if (k.value_or(n) > n) return qv::fail(kErrors.row(kInvalidK));
    return permutation_like(prototype, n, k.value_or(n));
}

// A string argument may be an option such as "like", whose prototype can put the result on the
// device, so the type is then left open as Any. Otherwise the size tokens of the call decide.
Type randperm_type(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx) {
    if (args.empty()) return Type::Any{};
    for (const Type& t : args) {
        if (t.kind() == Type::Kind::String) return Type::Any{};
    }
    return common::dims_from_size_argument(ctx.tokens);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Random permutations of 1:n.",
    .category = "array/creation",
    .keywords = "randperm,permutation,random,indices,gpu,like",
    .param_types = {Type::Any{}},
    .type_resolver = randperm_type,
    .implementation = randperm_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::creation::randperm
