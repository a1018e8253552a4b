// cell2mat: one array assembled from the blocks of a cell: blocks of a cell row side by side, of a
// cell column one above the other, and likewise along higher dimensions.
#include <algorithm>
#include <complex>

#include "marvex/marvex-runtime/builtins/cells/core/cell2mat.hpp"
#include "marvex/marvex-runtime/builtins/cells/type_resolvers/type_resolvers.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::cells::core::cell2mat {

namespace {

// Joins the elements of a cell into one dense array in three steps. Each element is first read as
// a block, and all blocks must be of one kind. The block sizes are then recorded along every cell
// dimension and summed into offsets, which also give the size of the result. Finally the blocks
// and their starting subscripts go to assembled_value, so disagreements about kind or size are
// reported before any output is built.
constexpr ParamDoc kInputs[] = {{.name = "C", .description = "Input cell array."}};
constexpr ParamDoc kOutputs[] = {{.name = "A", .description = "Dense array assembled from cell contents."}};
constexpr SignatureForm kForms[] = {{.form = "A = cell2mat(C)", .inputs = kInputs, .outputs = kOutputs}};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "cell-flatten"},
                             .name = kName,
                             .precisions = kPrecisions,
                             .notes = "cell2mat gathers GPU-resident tensors before concatenating; providers do not "
                                      "supply custom kernels."};
// Fails whatever it is given, so the fusion template below can never emit code and the planner
// gets this text as the reason.
qv::Result<std::string, std::string> decline(std::span<const std::string>) {
    return qv::fail(std::string("cell2mat terminates fusion; contents are materialised on the host."));
}
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Acts as a fusion sink; fusion planner stops GPU fusion before calling cell2mat.",
    .elementwise = marvex_builtins::FusionTemplate{.precisions = kPrecisions, .emitter = decline}};

BuiltinResult cell2mat_builtin(BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    const CellArray* cell = args[0].get_if<CellArray>();
    if (!cell) return qv::fail(error(kInvalidInput, "cell2mat: expected a cell array input, got " + args[0].fmt_debug()));
    // Besides giving the 0x0 result, this return guarantees at least one block, which the uses of
    // blocks.front() and trailing below depend on.
    if (cell->data.empty()) return Value(*make_tensor({}, {0, 0}));
    const Shape& cshape = cell->shape;
    const size_t n = cshape.size();

    std::vector<Block> blocks;
    blocks.reserve(cell->data.size());
    for (const GcPtr& p : cell->data) {
        // A null handle in the cell stands for the empty matrix, so it is replaced before being
        // read as a block.
        Value e = QV_TRY(common::host_value(p ? *p : empty_matrix_value()));
        blocks.push_back(QV_TRY(block_of(e)));
        // Comparing with the first block is enough to keep all kinds equal. Nothing is converted,
        // so a logical block beside a real one is refused.
        if (blocks.back().kind != blocks.front().kind)
            return qv::fail(error(kInvalidContents, "cell2mat: all cell contents must share the same fundamental type"));
    }
    // Row-major cell subscripts of every block.
    std::vector<Shape> subs(blocks.size(), Shape(n, 0));
    for (size_t p = 0; p < blocks.size(); ++p) {
        uint64_t rest = p;
        // The last dimension varies fastest. In a 2x3 cell, p = 4 gives 4 % 3 = 1 for the column
        // and leaves 1, which is the row, so the block sits at zero-based (1, 1).
        for (size_t d = n; d-- > 0;) {
            if (cshape[d] == 0) continue;
            subs[p][d] = rest % cshape[d];
            rest /= cshape[d];
        }
    }
    // Extents along each cell dimension; 0 means none recorded yet.
    std::vector<std::vector<uint64_t>> extents(n);
    for (size_t d = 0; d < n; ++d) extents[d].assign(cshape[d], 0);
    std::optional<Shape> trailing;
    for (size_t p = 0; p < blocks.size(); ++p) {
        Shape shape = blocks[p].shape;
        // A block of lower rank than the cell gets trailing ones, so the loop below can read n
        // extents from it.
        if (shape.size() < n) shape.resize(n, 1);
        for (size_t d = 0; d < n; ++d) {
            uint64_t& e = extents[d][subs[p][d]];
            if (e == 0) e = shape[d];
            else if (e != shape[d])
                return qv::fail(error(kInvalidContents, "cell2mat: all cells in the same row and column must agree on block sizes"));
        }
        // Dimensions beyond the cell's rank are not joined, so they must match exactly. In a 2-D
        // cell a 2x2x3 block has the tail {3} and a 2x2 block an empty one, and the two cannot be
        // combined.
        Shape tail(shape.begin() + static_cast<std::ptrdiff_t>(n), shape.end());
        if (!trailing) trailing = std::move(tail);
        else if (*trailing != tail)
            return qv::fail(error(kInvalidContents, "cell2mat: higher-dimensional extents must match across all cells"));
    }
    const auto too_large = [] {
        return error(kSizeExceeded, "cell2mat: resulting matrix is too large to represent on this platform");
    };
    Shape dims;
    std::vector<Shape> offsets(n);
    // Each offset is the sum of the extents before it: extents 2 and 3 give offsets 0 and 2 and a
    // total of 5. The overflow test precedes the addition because a wrapped sum would yield a
    // small, wrong size.
    for (size_t d = 0; d < n; ++d) {
        uint64_t sum = 0;
        for (uint64_t e : extents[d]) {
            offsets[d].push_back(sum);
            if (e > UINT64_MAX - sum) return qv::fail(too_large());
            sum += e;
        }
        dims.push_back(sum);
    }
    dims.insert(dims.end(), trailing->begin(), trailing->end());
    const Kind kind = blocks.front().kind;
    // The rank alone is tested, so character blocks in a three-dimensional cell are refused even
    // where the third extent is one.
    if (kind == Kind::Char && dims.size() >= 3)
        return qv::fail(error(kInvalidContents, "cell2mat: character cell contents must form a 2-D character array"));
    uint64_t count = 1;
    for (uint64_t d : dims) {
        if (d != 0 && count > UINT64_MAX / d) return qv::fail(too_large());
        count *= d;
    }
    // Subscripts past the cell's rank stay zero, since every block spans the whole of those
    // trailing dimensions.
    std::vector<Shape> bases(blocks.size(), Shape(dims.size(), 0));
    for (size_t p = 0; p < blocks.size(); ++p)
        for (size_t d = 0; d < n; ++d) bases[p][d] = offsets[d][subs[p][d]];

    return assembled_value(blocks, bases, dims, count, n);
}

// The registration admits any argument type, so the test for a cell has to be made in
// cell2mat_builtin itself.
const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Convert cell arrays of blocks into dense arrays.",
    .category = "cells/core",
    .keywords = "cell2mat,cell,matrix,concatenation",
    .param_types = {Type::Any{}},
    .type_resolver = type_resolvers::cell2mat_type_resolver,
    .implementation = cell2mat_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::cells::core::cell2mat
