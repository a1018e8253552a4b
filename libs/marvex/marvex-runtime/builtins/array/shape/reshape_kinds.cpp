// reshape's kinds: column-major records over their own buffer, char and cell arrays re-stored,
// scalars as one-element arrays, device arrays through the provider.
#include <algorithm>
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/reshape.hpp"
#include "marvex/marvex-runtime/builtins/common/array_records.hpp"
#include "marvex/marvex-runtime/builtins/common/strided_gather.hpp"

namespace marvex_runtime::builtins::array::shape::reshape {

namespace {

// Raised errors name the builtin and carry no identifier.
constexpr BuiltinErrors kErrors{"reshape"};

// The elements of a row-major cell array (any rank, the last dimension fastest) in column-major order.
std::vector<GcPtr> cell_column_major(const CellArray& c) {
    // A cell array without a shape list is described by its rows and columns alone.
    const Shape shape = c.shape.empty() ? Shape{c.rows, c.cols} : c.shape;
    std::vector<common::GatherDim> dims(shape.size());
    uint64_t stride = 1;
    // Strides grow from the last dimension, which is adjacent in storage, while dims keeps
    // first-to-last order so that the gather varies the first dimension fastest. For a 2x3 cell
    // array the dimensions are (2, stride 3) and (3, stride 1), reading positions 0 3 1 4 2 5.
    for (size_t k = shape.size(); k-- > 0;) {
        dims[k] = {.extent = shape[k], .stride = stride, .table = {}};
        stride *= shape[k];
    }
    std::vector<GcPtr> out(c.data.size());
    if (!out.empty()) common::gather_elements(c.data.data(), out.data(), std::move(dims));
    return out;
}

// Char and cell arrays keep the column-major element order too: their row-major storage is
// re-stored for the new two-dimensional shape.
qv::Result<std::pair<uint64_t, uint64_t>, RuntimeError> matrix_size(const Shape& shape, std::string_view what) {
    // The length of the list is what counts, so {2, 3, 1} is refused even though its last extent
    // is 1.
    if (shape.size() > 2) {
        return qv::fail(fail_with(what == "char" ? "char arrays currently support at most two dimensions"
                                                 : "cell arrays currently support at most two dimensions"));
    }
    // A single size means a column: {6} becomes 6x1. The shape has at least one entry, because
    // resolve rejects an empty size list.
    return std::pair{shape[0], shape.size() == 2 ? shape[1] : uint64_t{1}};
}

// Takes the record by value so that a caller can move its buffer in and through to the result.
template <class Record>
BuiltinResult reshape_record(Record a, Shape shape) {
    auto built = common::reshaped(std::move(a), std::move(shape));
    if (!built) return qv::fail(fail_with(built.error()));
    return Value(std::move(*built));
}

// Wraps the scalar as a one-element record and leaves the shape to reshape_record. The default
// case reads a string, so another scalar kind sent here by reshape_value needs its own case.
BuiltinResult scalar_array(const Value& a, Shape shape) {
    switch (a.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num: {
            // Integers become doubles on this path, so one beyond 2^53 in magnitude may be
            // rounded.
            const double x = a.is<double>() ? a.as<double>() : static_cast<double>(a.as<IntValue>().to_i64());
            return reshape_record(Tensor{.data = std::vector<double>{x}}, std::move(shape));
        }
        case Value::Kind::Complex:
            return reshape_record(ComplexTensor{.data = std::vector{a.as<std::complex<double>>()}}, std::move(shape));
        case Value::Kind::Bool:
            return reshape_record(LogicalArray{.data = std::vector<uint8_t>{a.as<bool>()}}, std::move(shape));
        default: return reshape_record(StringArray{.data = std::vector{a.as<std::string>()}}, std::move(shape));
    }
}

BuiltinResult reshape_device(const GpuTensorHandle& h, Shape shape) {
    if (auto* p = marvex_builtins::current_accel_provider()) {
        auto moved = p->reshape(h, shape);
        // A provider's refusal ends the call; unlike repmat_device, there is no fallback through
        // the host.
        if (!moved) return qv::fail(fail_with(moved.error().message));
        return Value(std::move(*moved));
    }
    // Without a provider the new handle names the same device buffer under the new shape, so both
    // handles refer to the same elements.
    return Value(GpuTensorHandle{std::move(shape), h.device_id, h.buffer_id});
}

}  // namespace

// Adds the "reshape: " prefix, so callers pass the bare text.
RuntimeError fail_with(std::string text) {
    return kErrors.message("reshape: " + std::move(text));
}

BuiltinResult reshape_value(Value a, Shape shape) {
    switch (a.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Complex:
        case Value::Kind::Bool:
        case Value::Kind::String:
            // A scalar asked for as {1} or {1, 1} is returned as it is. A longer shape such as {1,
            // 1, 1} must keep its rank and therefore becomes an array.
            if (shape.size() <= 2 && std::ranges::all_of(shape, [](uint64_t e) { return e == 1; })) return a;
            return scalar_array(a, std::move(shape));
        case Value::Kind::Tensor: return reshape_record(a.take<Tensor>(), std::move(shape));
        case Value::Kind::ComplexTensor: return reshape_record(a.take<ComplexTensor>(), std::move(shape));
        case Value::Kind::LogicalArray: return reshape_record(std::move(a.as<LogicalArray>()), std::move(shape));
        case Value::Kind::StringArray: return reshape_record(a.take<StringArray>(), std::move(shape));
        case Value::Kind::CharArray: {
            const auto [rows, cols] = QV_TRY(matrix_size(shape, "char"));
            const CharArray& c = a.as<CharArray>();
            // Two transposes change the shape while keeping column-major order. The 2x3 rows "abc"
            // and "def" are read by columns as adbecf; taken as two columns of three and stored by
            // rows for 3x2, that gives "ae", "dc", "bf".
            std::vector<char32_t> column_major = common::transpose_storage<char32_t>(c.data.vec(), c.rows, c.cols);
            auto built = marvex_builtins::make_char_array(common::transpose_storage<char32_t>(column_major, cols, rows),
                                                          rows, cols);
            if (!built) return qv::fail(fail_with(built.error()));
            return Value(std::move(*built));
        }
        case Value::Kind::Cell: {
            const auto [rows, cols] = QV_TRY(matrix_size(shape, "cell"));
            // The source may have more than two dimensions, so a plain transpose is not enough for
            // the first step. The second step is the same as for char arrays and passes on the
            // existing handles without cloning the cells.
            const std::vector<GcPtr> column_major = cell_column_major(a.as<CellArray>());
            auto built = marvex_builtins::make_cell_array_2d(common::transpose_storage<GcPtr>(column_major, cols, rows),
                                                             rows, cols);
            if (!built) return qv::fail(fail_with(built.error()));
            return Value(std::move(*built));
        }
        case Value::Kind::GpuTensor: return reshape_device(a.as<GpuTensorHandle>(), std::move(shape));
        default:
            return qv::fail(fail_with("unsupported input type " + a.fmt_debug() +
                                      "; expected numeric, logical, char, string, cell, or gpu array"));
    }
}

}  // namespace marvex_runtime::builtins::array::shape::reshape
