// symrcm: the reverse Cuthill-McKee ordering of a square matrix's symmetric nonzero pattern.
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/math/linalg/structure/structure.hpp"
#include "common/logging/log.hpp"

namespace marvex_runtime::builtins::math::linalg::structure::symrcm {

namespace {

// Registers the symrcm builtin and turns a square matrix into a 1-based permutation row. A device
// handle goes first to the current provider's hook; if there is no provider or the hook fails, the
// matrix is gathered and handled like host input. The host path checks shape and element count
// before handing the matrix to the shared ordering routine. Both paths meet in one helper that
// converts the 0-based order to the result tensor.
constexpr std::string_view kName = "symrcm";
constexpr std::string_view kTarget = "marvex_runtime::builtins::math::linalg::structure::symrcm";

constexpr ParamDoc kIn[] = {{.name = "A", .description = "Input matrix."}};
constexpr ParamDoc kOut[] = {
    {.name = "p", .description = "Permutation row vector (1-based indices) from reverse Cuthill-McKee ordering."}};
constexpr SignatureForm kForms[] = {{.form = "p = symrcm(A)", .inputs = kIn, .outputs = kOut}};
constexpr ErrorRow kRows[] = {
    {"MX.SYMRCM.INVALID_INPUT", "Input shape/type cannot be interpreted as a numeric or logical square matrix.",
     "symrcm: invalid input", "Marvex:symrcm:InvalidInput"},
    {"MX.SYMRCM.INTERNAL", "Runtime fails while constructing intermediate tensors or adjacency structures.",
     "symrcm: internal runtime failure", "Marvex:symrcm:Internal"},
};
// Indexes into kRows, so the two must keep the same order. This table has no invalid-argument row,
// which shifts its numbers against the family's Row enum: invalid input is 0 here but 1 there.
enum SymrcmRow : size_t { kInput, kInternalRow };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "symrcm"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "graph-order"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Providers return the symmetric reverse Cuthill-McKee permutation; the device implementation currently "
             "downloads the matrix and reuses the host algorithm.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{.name = kName, .notes = "Structure-analysis builtin; fusion is not applicable."};

BuiltinResult permutation_value(const std::vector<uint64_t>& order) {
    std::vector<double> d;
    d.reserve(order.size());
    // Orders arrive 0-based and leave 1-based: {1, 0} becomes [2 1].
    for (uint64_t v : order) d.push_back(static_cast<double>(v + 1));
    // An empty order gives a 1-by-0 row, which is the result for an empty matrix.
    auto t = make_tensor(std::move(d), {1, order.size()});
    if (!t) return qv::fail(kErrors.row(kInternalRow, t.error()));
    return Value(std::move(t).value());
}

BuiltinResult host_order(const Value& a) {
    // The row is passed explicitly because the default, 1, would select this table's
    // internal-failure entry.
    const StructureOperand m = QV_TRY(structure_operand(kErrors, a, "expected numeric or logical values", kInput));
    const Shape& shape = std::holds_alternative<Tensor>(m) ? std::get<Tensor>(m).shape : std::get<ComplexTensor>(m).shape;
    const auto dims = matrix_dims(shape);
    if (!dims) return qv::fail(kErrors.row(kInput, "input must be a 2-D matrix"));
    if (dims->first != dims->second) return qv::fail(kErrors.row(kInput, "input matrix must be square"));
    const uint64_t n = dims->first;
    // Must come before the overflow test below, which divides by n.
    if (n == 0) return permutation_value({});
    // Tests n * n without computing it. For n = 4294967296 the quotient is 4294967295, which is
    // smaller than n, so the product would not fit in 64 bits.
    if (n > std::numeric_limits<uint64_t>::max() / n)
        return qv::fail(kErrors.row(kInternalRow, "matrix dimensions overflow when computing adjacency"));
    const uint64_t present = std::holds_alternative<Tensor>(m) ? std::get<Tensor>(m).data.size()
                                                               : std::get<ComplexTensor>(m).data.size();
    // The dimensions do not guarantee the data: shape [2 2 0] counts as 2-by-2 yet holds nothing.
    // The ordering needs n * n elements, so shorter data stops here.
    if (present < n * n) return qv::fail(kErrors.row(kInput, "data does not match matrix dimensions"));
    return permutation_value(rcm_order(m, n));
}

BuiltinResult symrcm_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    if (args[0].is<GpuTensorHandle>()) {
        const GpuTensorHandle& h = args[0].as<GpuTensorHandle>();
        if (AccelProvider* p = marvex_builtins::current_accel_provider()) {
            // A hook error is logged at debug level and dropped, since the host can still answer.
            // A failed gather below has no further fallback and is returned to the caller.
            auto order = p->symrcm(h);
            if (order) return permutation_value(*order);
            qv::log::debug(kTarget, "symrcm: provider hook unavailable, falling back to host: {}",
                           order.error().message);
        }
        return host_order(Value(QV_TRY(common::gather_to_host(h))));
    }
    return host_order(args[0]);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute symmetric reverse Cuthill-McKee permutations to reduce matrix bandwidth.",
    .category = "math/linalg/structure",
    .keywords = "symrcm,reverse cuthill-mckee,bandwidth reduction,gpu",
    .param_types = {Type::Any{}},
    .type_resolver = symrcm_result_type,
    .implementation = symrcm_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::math::linalg::structure::symrcm
