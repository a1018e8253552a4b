// cell2mat: one array assembled from the blocks of a cell: blocks of a cell row side by side, of a
// cell column one above the other, and likewise along higher dimensions.
#include <algorithm>
#include <complex>

#include "marvex/marvex-runtime/builtins/cells/type_resolvers/type_resolvers.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::cells::core::cell2mat {

namespace {

constexpr std::string_view kName = "cell2mat";

constexpr ParamDoc kInputs[] = {{.name = "C", .description = "Input cell array."}};
constexpr ParamDoc kOutputs[] = {{.name = "A", .description = "Dense array assembled from cell contents."}};
constexpr SignatureForm kForms[] = {{.form = "A = cell2mat(C)", .inputs = kInputs, .outputs = kOutputs}};
constexpr ErrorRow kRows[] = {
    {"MX.CELL2MAT.INVALID_INPUT", "The input is not a cell array.", "cell2mat: expected a cell array input",
     "Marvex:cell2mat:InvalidInput"},
    {"MX.CELL2MAT.INVALID_CONTENTS", "Cell contents cannot be concatenated to a dense array.",
     "cell2mat: cell contents are not compatible for concatenation", "Marvex:cell2mat:InvalidContents"},
    {"MX.CELL2MAT.SIZE_EXCEEDED", "Resulting output exceeds supported platform limits.",
     "cell2mat: resulting matrix exceeds platform limits", "Marvex:cell2mat:SizeExceeded"},
    {"MX.CELL2MAT.INTERNAL", "Internal cell2mat allocation or conversion failed.", "cell2mat: internal error",
     std::nullopt},
};
enum Row { kInvalidInput, kInvalidContents, kSizeExceeded };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "cell-flatten"},
                             .name = kName,
                             .precisions = kPrecisions,
                             .notes = "cell2mat gathers GPU-resident tensors before concatenating; providers do not "
                                      "supply custom kernels."};
qv::Result<std::string, std::string> decline(std::span<const std::string>) {
    return qv::fail(std::string("cell2mat terminates fusion; contents are materialised on the host."));
}
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Acts as a fusion sink; fusion planner stops GPU fusion before calling cell2mat.",
    .elementwise = marvex_builtins::FusionTemplate{.precisions = kPrecisions, .emitter = decline}};

RuntimeError error(Row row, std::string text) { return kErrors.message(std::move(text), *kRows[row].identifier); }

enum class Kind : uint8_t { Real, Complex, Logical, Char };

struct Block {
    Kind kind;
    Shape shape;
    std::vector<double> re;
    std::vector<std::complex<double>> cx;
    std::vector<uint8_t> bits;
    std::vector<char32_t> chars;
};

Shape or_scalar(const Shape& s) { return s.empty() ? Shape{1, 1} : s; }

qv::Result<Block, RuntimeError> block_of(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return Block{Kind::Real, {1, 1}, {static_cast<double>(v.as<IntValue>().to_i64())}};
        case Value::Kind::Num: return Block{Kind::Real, {1, 1}, {v.as<double>()}};
        case Value::Kind::Complex: return Block{Kind::Complex, {1, 1}, {}, {v.as<std::complex<double>>()}};
        case Value::Kind::Bool: return Block{Kind::Logical, {1, 1}, {}, {}, {uint8_t(v.as<bool>() ? 1 : 0)}};
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            return Block{Kind::Logical, or_scalar(l.shape), {}, {}, {l.data.begin(), l.data.end()}};
        }
        case Value::Kind::CharArray: {
            const CharArray& c = v.as<CharArray>();
            return Block{Kind::Char, {c.rows, c.cols}, {}, {}, {}, {c.data.begin(), c.data.end()}};
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            return Block{Kind::Real, or_scalar(t.shape), {t.data.begin(), t.data.end()}};
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            return Block{Kind::Complex, or_scalar(t.shape), {}, {t.data.begin(), t.data.end()}};
        }
        case Value::Kind::String:
        case Value::Kind::StringArray:
            return qv::fail(error(kInvalidContents, "cell2mat: string inputs are not supported; convert to char arrays first"));
        case Value::Kind::Cell: return qv::fail(error(kInvalidContents, "cell2mat: nested cell arrays are not supported"));
        case Value::Kind::GpuTensor:
            return qv::fail(error(kInvalidContents, "cell2mat: unexpected GPU tensor after gather; please report this issue"));
        default: return qv::fail(error(kInvalidContents, "cell2mat: unsupported cell element type: " + v.fmt_debug()));
    }
}

// Copies each block's column-major data into the result, one run of its first dimension at a time.
template <class T>
std::vector<T> assemble(const std::vector<Block>& blocks, std::vector<T> Block::*data, const std::vector<Shape>& bases,
                        const Shape& dims, uint64_t count) {
    std::vector<T> out(count, T{});
    std::vector<uint64_t> stride(dims.size(), 1);
    for (size_t d = 1; d < dims.size(); ++d) stride[d] = stride[d - 1] * std::max<uint64_t>(dims[d - 1], 1);
    for (size_t b = 0; b < blocks.size(); ++b) {
        const std::vector<T>& src = blocks[b].*data;
        if (src.empty()) continue;
        Shape shape = blocks[b].shape;
        shape.resize(dims.size(), 1);
        const uint64_t run = shape[0];
        const Shape rest(shape.begin() + 1, shape.end());
        for (uint64_t q = 0; q * run < src.size(); ++q) {
            const Shape sub = common::linear_index_to_subscripts(q, rest);
            uint64_t at = bases[b][0];
            for (size_t d = 1; d < dims.size(); ++d) at += (sub[d - 1] + bases[b][d]) * stride[d];
            std::copy_n(src.begin() + q * run, run, out.begin() + at);
        }
    }
    return out;
}

BuiltinResult cell2mat_builtin(std::vector<Value> args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    const CellArray* cell = args[0].get_if<CellArray>();
    if (!cell) return qv::fail(error(kInvalidInput, "cell2mat: expected a cell array input, got " + args[0].fmt_debug()));
    if (cell->data.empty()) return Value(*make_tensor({}, {0, 0}));
    const Shape& cshape = cell->shape;
    const size_t n = cshape.size();

    std::vector<Block> blocks;
    blocks.reserve(cell->data.size());
    for (const GcPtr& p : cell->data) {
        Value e = QV_TRY(common::host_value(p ? *p : empty_matrix_value()));
        blocks.push_back(QV_TRY(block_of(e)));
        if (blocks.back().kind != blocks.front().kind)
            return qv::fail(error(kInvalidContents, "cell2mat: all cell contents must share the same fundamental type"));
    }
    // Row-major cell subscripts of every block.
    std::vector<Shape> subs(blocks.size(), Shape(n, 0));
    for (size_t p = 0; p < blocks.size(); ++p) {
        uint64_t rest = p;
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
        if (shape.size() < n) shape.resize(n, 1);
        for (size_t d = 0; d < n; ++d) {
            uint64_t& e = extents[d][subs[p][d]];
            if (e == 0) e = shape[d];
            else if (e != shape[d])
                return qv::fail(error(kInvalidContents, "cell2mat: all cells in the same row and column must agree on block sizes"));
        }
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
    if (kind == Kind::Char && dims.size() >= 3)
        return qv::fail(error(kInvalidContents, "cell2mat: character cell contents must form a 2-D character array"));
    uint64_t count = 1;
    for (uint64_t d : dims) {
        if (d != 0 && count > UINT64_MAX / d) return qv::fail(too_large());
        count *= d;
    }
    std::vector<Shape> bases(blocks.size(), Shape(dims.size(), 0));
    for (size_t p = 0; p < blocks.size(); ++p)
        for (size_t d = 0; d < n; ++d) bases[p][d] = offsets[d][subs[p][d]];

    const auto built = [](auto r) -> BuiltinResult {
        if (!r) return qv::fail(kErrors.message("cell2mat: " + r.error()));
        return Value(std::move(r).value());
    };
    switch (kind) {
        case Kind::Real: return built(make_tensor(assemble(blocks, &Block::re, bases, dims, count), dims));
        case Kind::Complex:
            return built(marvex_builtins::make_complex_tensor(assemble(blocks, &Block::cx, bases, dims, count), dims));
        case Kind::Logical:
            return built(marvex_builtins::make_logical_array(assemble(blocks, &Block::bits, bases, dims, count), dims));
        case Kind::Char: break;
    }
    const uint64_t rows = dims[0], cols = dims.size() > 1 ? dims[1] : 1;
    std::vector<char32_t> chars(rows * cols, 0);
    for (size_t p = 0; p < blocks.size(); ++p) {
        const Block& b = blocks[p];
        const uint64_t bcols = b.shape[1];
        const uint64_t r0 = bases[p][0], c0 = n > 1 ? bases[p][1] : 0;
        for (uint64_t j = 0; j < b.chars.size(); ++j) chars[(j / bcols + r0) * cols + j % bcols + c0] = b.chars[j];
    }
    return built(marvex_builtins::make_char_array(std::move(chars), rows, cols));
}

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
