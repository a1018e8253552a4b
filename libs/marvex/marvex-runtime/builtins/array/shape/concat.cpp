#include "marvex/marvex-runtime/builtins/array/shape/concat.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape {

using marvex_builtins::CellArray;
using marvex_builtins::CharArray;
using marvex_builtins::ComplexTensor;
using marvex_builtins::GpuTensorHandle;
using marvex_builtins::IntValue;
using marvex_builtins::LogicalArray;
using marvex_builtins::StringArray;
using marvex_builtins::Tensor;

namespace {

// Past this many dimensions the padded extent lists are refused rather than allocated.
constexpr uint64_t kMaxRank = 4096;

RuntimeError cat_error(std::string message) {
    return marvex_builtins::build_runtime_error(std::move(message), "cat");
}

template <class T>
qv::Result<T, RuntimeError> built(marvex_builtins::Built<T> b) {
    if (!b) return qv::fail(cat_error("cat: " + b.error()));
    return std::move(b).value();
}

// The extents of the inputs padded to the output rank.
struct Padded {
    std::vector<uint64_t> extents;  // parts x rank, row by part
    size_t rank = 0;
    std::span<const uint64_t> of(size_t k) const { return {extents.data() + k * rank, rank}; }
};

}  // namespace

bool is_skippable_empty_shape(std::span<const uint64_t> padded) {
    bool zero = false;
    for (uint64_t e : padded) {
        if (e > 1) return false;
        zero |= e == 0;
    }
    return zero;
}

template <class T>
qv::Result<Concatenated<T>, RuntimeError> concat_nd(uint64_t dim, std::span<const ConcatPart<T>> parts) {
    if (parts.empty()) return qv::fail(cat_error("cat: no inputs to concatenate"));
    if (dim >= kMaxRank) {
        return qv::fail(cat_error(
            fmt::format("cat: dimension {} exceeds the supported number of dimensions ({})", dim + 1, kMaxRank)));
    }
    Padded p;
    p.rank = static_cast<size_t>(dim) + 1;
    for (const ConcatPart<T>& part : parts) p.rank = std::max(p.rank, part.shape.size());
    p.extents.assign(parts.size() * p.rank, 1);
    for (size_t k = 0; k < parts.size(); ++k) {
        std::copy(parts[k].shape.begin(), parts[k].shape.end(), p.extents.begin() + k * p.rank);
        const auto n = marvex_builtins::checked_element_count(p.of(k));
        if (!n) return qv::fail(cat_error(fmt::format("cat: input {} exceeds maximum size", k + 1)));
        if (*n != parts[k].data.size()) {
            return qv::fail(cat_error(fmt::format("cat: input {} has {} elements but the shape multiplies to {}", k + 1,
                                                  parts[k].data.size(), *n)));
        }
    }

    std::vector<size_t> kept;
    kept.reserve(parts.size());
    for (size_t k = 0; k < parts.size(); ++k) {
        if (!is_skippable_empty_shape(p.of(k))) kept.push_back(k);
    }
    if (kept.empty()) {
        for (size_t k = 0; k < parts.size(); ++k) kept.push_back(k);
    }

    const auto first = p.of(kept[0]);
    for (size_t j = 0; j < p.rank; ++j) {
        if (j == dim) continue;
        for (size_t i = 1; i < kept.size(); ++i) {
            const uint64_t b = p.of(kept[i])[j];
            if (b != first[j]) {
                return qv::fail(
                    cat_error(fmt::format("cat: dimension {} mismatch between input 1 (size {}) and input {} (size {})",
                                          j + 1, first[j], i + 1, b)));
            }
        }
    }

    Concatenated<T> out;
    out.shape.assign(first.begin(), first.end());
    uint64_t along = 0;
    for (size_t k : kept) {
        if (__builtin_add_overflow(along, p.of(k)[dim], &along)) {
            return qv::fail(cat_error("cat: concatenated dimension exceeds maximum size"));
        }
    }
    out.shape[dim] = along;
    const auto count = marvex_builtins::checked_element_count(out.shape);
    if (!count) return qv::fail(cat_error("cat: resulting array exceeds maximum size"));

    if (*count > 0) {
        out.data.reserve(*count);
        if constexpr (std::is_trivially_copyable_v<T>)
            marvex_builtins::advise_huge_pages(out.data.data(), *count * sizeof(T));
        uint64_t inner = 1, outer = 1;
        for (size_t j = 0; j < dim; ++j) inner *= out.shape[j];
        for (size_t j = dim + 1; j < p.rank; ++j) outer *= out.shape[j];
        for (uint64_t o = 0; o < outer; ++o) {
            for (size_t k : kept) {
                const uint64_t block = inner * p.of(k)[dim];
                const T* src = parts[k].data.data() + o * block;
                out.data.insert(out.data.end(), src, src + block);
            }
        }
    }

    const size_t keep = std::max<size_t>(2, static_cast<size_t>(dim) + 1);
    while (out.shape.size() > keep && out.shape.back() == 1) out.shape.pop_back();
    return out;
}

template qv::Result<Concatenated<double>, RuntimeError> concat_nd(uint64_t, std::span<const ConcatPart<double>>);
template qv::Result<Concatenated<uint8_t>, RuntimeError> concat_nd(uint64_t, std::span<const ConcatPart<uint8_t>>);
template qv::Result<Concatenated<std::complex<double>>, RuntimeError> concat_nd(
    uint64_t, std::span<const ConcatPart<std::complex<double>>>);
template qv::Result<Concatenated<std::string>, RuntimeError> concat_nd(uint64_t,
                                                                       std::span<const ConcatPart<std::string>>);

namespace {

// Column-major records joined by concat_nd: each input converted to the record by `to_record`.
template <class Record, class T, class Convert>
qv::Result<Concatenated<T>, RuntimeError> join_records(uint64_t dim, std::vector<Value>& inputs, Convert to_record) {
    std::vector<Record> records;
    records.reserve(inputs.size());
    for (Value& v : inputs) records.push_back(QV_TRY(to_record(std::move(v))));
    std::vector<ConcatPart<T>> parts;
    parts.reserve(records.size());
    for (const Record& r : records) parts.push_back({r.shape, {r.data.data(), r.data.size()}});
    return concat_nd<T>(dim, parts);
}

qv::Result<Tensor, RuntimeError> numeric_record(Value v) {
    auto t = common::tensor::value_into_tensor("cat", std::move(v));
    if (!t) return qv::fail(cat_error(t.error()));
    return std::move(t).value();
}

qv::Result<LogicalArray, RuntimeError> logical_record(Value v) {
    if (const bool* b = v.get_if<bool>()) {
        return built(marvex_builtins::make_logical_array({static_cast<uint8_t>(*b)}, {1, 1}));
    }
    return std::move(v.as<LogicalArray>());
}

qv::Result<ComplexTensor, RuntimeError> complex_record(Value v) {
    if (const auto* c = v.get_if<std::complex<double>>())
        return built(marvex_builtins::make_complex_tensor({*c}, {1, 1}));
    if (v.is<ComplexTensor>()) return std::move(v.as<ComplexTensor>());
    Tensor t = QV_TRY(numeric_record(std::move(v)));
    std::vector<std::complex<double>> data(t.data.begin(), t.data.end());
    return built(marvex_builtins::make_complex_tensor(std::move(data), t.shape));
}

qv::Result<StringArray, RuntimeError> string_record(Value v) {
    if (auto* s = v.get_if<std::string>()) return built(marvex_builtins::make_string_array({std::move(*s)}, {1, 1}));
    if (const auto* c = v.get_if<CharArray>()) {
        std::vector<std::string> rows;
        rows.reserve(c->rows);
        for (uint64_t r = 0; r < c->rows; ++r) rows.push_back(c->row_text(r));
        return built(marvex_builtins::make_string_array(std::move(rows), {c->rows, 1}));
    }
    return std::move(v.as<StringArray>());
}

}  // namespace

BuiltinResult cat_numeric(uint64_t dim, std::vector<Value> inputs, bool device) {
    Concatenated<double> joined = QV_TRY((join_records<Tensor, double>(dim, inputs, numeric_record)));
    Tensor t = QV_TRY(built(marvex_builtins::make_tensor(std::move(joined.data), std::move(joined.shape))));
    if (device) {
        marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
        if (!provider)
            return qv::fail(cat_error("cat: GPU output requested via 'like' but no acceleration provider is active"));
        auto handle = provider->upload({{t.data.data(), t.data.size()}, t.shape});
        if (!handle) return qv::fail(cat_error("cat: failed to upload concatenated tensor: " + handle.error().message));
        return Value(std::move(handle).value());
    }
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

BuiltinResult cat_logical(uint64_t dim, std::vector<Value> inputs) {
    Concatenated<uint8_t> joined = QV_TRY((join_records<LogicalArray, uint8_t>(dim, inputs, logical_record)));
    return Value(QV_TRY(built(marvex_builtins::make_logical_array(std::move(joined.data), std::move(joined.shape)))));
}

BuiltinResult cat_complex(uint64_t dim, std::vector<Value> inputs) {
    auto joined = QV_TRY((join_records<ComplexTensor, std::complex<double>>(dim, inputs, complex_record)));
    ComplexTensor t =
        QV_TRY(built(marvex_builtins::make_complex_tensor(std::move(joined.data), std::move(joined.shape))));
    if (t.data.size() == 1) return Value(t.data[0]);
    return Value(std::move(t));
}

BuiltinResult cat_string(uint64_t dim, std::vector<Value> inputs) {
    auto joined = QV_TRY((join_records<StringArray, std::string>(dim, inputs, string_record)));
    return Value(QV_TRY(built(marvex_builtins::make_string_array(std::move(joined.data), std::move(joined.shape)))));
}

qv::Result<CharArray, RuntimeError> char_from_code_point(double x) {
    if (!std::isfinite(x) || std::trunc(x) != x) return qv::fail(cat_error("cat: expected integer code point"));
    if (x < 0 || x > 4294967295.0) return qv::fail(cat_error("cat: code point out of range"));
    const auto code = static_cast<uint32_t>(x);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return qv::fail(cat_error("cat: invalid code point"));
    return built(marvex_builtins::make_char_array({static_cast<char32_t>(code)}, 1, 1));
}

namespace {

qv::Result<CharArray, RuntimeError> char_record(Value v) {
    switch (v.kind()) {
        case Value::Kind::CharArray: return std::move(v.as<CharArray>());
        case Value::Kind::Int: return char_from_code_point(static_cast<double>(v.as<IntValue>().to_i64()));
        case Value::Kind::Num: return char_from_code_point(v.as<double>());
        case Value::Kind::Bool: return char_from_code_point(v.as<bool>() ? 1.0 : 0.0);
        default: return qv::fail(cat_error("cat: expected char arrays or scalar code points, got " + v.fmt_debug()));
    }
}

// The row and column counts of the row-major inputs agree along the dimension that is not joined.
template <class Record>
qv::Result<void, RuntimeError> check_row_major(uint64_t dim, const std::vector<Record>& records) {
    for (size_t k = 1; k < records.size(); ++k) {
        const uint64_t a = dim == 1 ? records[0].rows : records[0].cols;
        const uint64_t b = dim == 1 ? records[k].rows : records[k].cols;
        if (a != b) {
            return qv::fail(
                cat_error(fmt::format("cat: dimension {} mismatch between input 1 (size {}) and input {} (size {})",
                                      dim == 1 ? 1 : 2, a, k + 1, b)));
        }
    }
    return qv::Ok{};
}

// Row-major joined elements: along dimension 2 each output row is the inputs' rows in turn,
// along dimension 1 the inputs follow one another.
template <class Record, class T, class Copy>
std::vector<T> join_row_major(uint64_t dim, const std::vector<Record>& records, uint64_t rows, uint64_t cols,
                              Copy copy) {
    std::vector<T> out;
    if (rows == 0 || cols == 0) return out;
    out.reserve(rows * cols);
    if (dim == 0) {
        for (const Record& r : records) copy(out, r.data.data(), r.data.size());
        return out;
    }
    for (uint64_t row = 0; row < rows; ++row) {
        for (const Record& r : records) copy(out, r.data.data() + row * r.cols, r.cols);
    }
    return out;
}

template <class Record>
std::pair<uint64_t, uint64_t> joined_extent(uint64_t dim, const std::vector<Record>& records) {
    uint64_t rows = records.empty() ? 0 : records[0].rows, cols = records.empty() ? 0 : records[0].cols;
    if (dim == 0) {
        rows = 0;
        for (const Record& r : records) rows += r.rows;
    } else {
        cols = 0;
        for (const Record& r : records) cols += r.cols;
    }
    return {rows, cols};
}

}  // namespace

BuiltinResult cat_char(uint64_t dim, std::vector<Value> inputs) {
    if (dim > 1) return qv::fail(cat_error("cat: char arrays only support dimensions 1 or 2"));
    std::vector<CharArray> records;
    records.reserve(inputs.size());
    for (Value& v : inputs) records.push_back(QV_TRY(char_record(std::move(v))));
    QV_CHECK(check_row_major(dim, records));
    const auto [rows, cols] = joined_extent(dim, records);
    auto data = join_row_major<CharArray, char32_t>(
        dim, records, rows, cols,
        [](std::vector<char32_t>& out, const char32_t* src, uint64_t n) { out.insert(out.end(), src, src + n); });
    return Value(QV_TRY(built(marvex_builtins::make_char_array(std::move(data), rows, cols))));
}

BuiltinResult cat_cell(uint64_t dim, std::vector<Value> inputs) {
    if (dim > 1) return qv::fail(cat_error("cat: cell arrays only support concatenation along dimensions 1 or 2"));
    std::vector<CellArray> records;
    records.reserve(inputs.size());
    for (Value& v : inputs) records.push_back(std::move(v.as<CellArray>()));
    QV_CHECK(check_row_major(dim, records));
    const auto [rows, cols] = joined_extent(dim, records);
    auto values = join_row_major<CellArray, Value>(
        dim, records, rows, cols, [](std::vector<Value>& out, const marvex_builtins::GcPtr* src, uint64_t n) {
            for (uint64_t i = 0; i < n; ++i)
                out.push_back(src[i] ? src[i]->clone() : marvex_builtins::empty_matrix_value());
        });
    return Value(QV_TRY(built(marvex_builtins::make_cell_array_handles_2d(std::move(values), rows, cols))));
}

}  // namespace marvex_runtime::builtins::array::shape
