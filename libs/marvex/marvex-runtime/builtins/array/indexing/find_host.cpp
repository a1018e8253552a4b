// find on the host: the nonzero elements scanned in order, then indices, subscripts and values.
#include <cmath>
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/array/indexing/find.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::indexing::find {

// Finds nonzero elements on the host and shapes the answer to the number of outputs asked for.
// host_find turns its input into a real or complex column-major array, scans it into 1-based
// linear indices and, when wanted, values, then derives rows and columns from those indices. A
// FindResult carries the shape, the indices and the gathered flag between these steps. Real
// outputs of a gathered input go back to the device when a provider accepts the upload, and
// otherwise stay on the host.
RuntimeError error(Row row, std::string text) {
    return kErrors.message(std::move(text), kRows[row].identifier);
}

namespace {

// The searched array on the host: real or complex.
struct FindInput {
    // materialize_find_input sets one of these two, and search relies on that: with real empty it
    // reads complex without a check.
    std::optional<Tensor> real;
    std::optional<ComplexTensor> complex;
    // True when the data came from a device tensor, so the outputs are offered to the provider
    // again.
    bool gathered = false;
};

// The complex flag tells which value vector belongs to the result; both stay empty when values
// were not requested.
struct FindResult {
    Shape shape;
    std::vector<double> indices;  // 1-based, in the order found
    std::vector<double> values;
    std::vector<std::complex<double>> complex_values;
    bool complex = false;
    bool gathered = false;
};

// Integers, logicals and plain numbers all become a real tensor, so one scan serves them. A failed
// conversion is reported as kInternal, a kind that find does not accept as kInvalid.
qv::Result<FindInput, RuntimeError> materialize_find_input(const Value& x) {
    const auto real = [](Tensor t, bool gathered = false) { return FindInput{std::move(t), std::nullopt, gathered}; };
    switch (x.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray:
        case Value::Kind::Tensor: {
            auto t = common::tensor::value_into_tensor(kName, x);
            if (!t) return qv::fail(error(kInternal, t.error()));
            return real(std::move(*t));
        }
        case Value::Kind::Complex:
            return FindInput{std::nullopt,
                             ComplexTensor{.data = std::vector{x.as<std::complex<double>>()}, .shape = {1, 1}}};
        case Value::Kind::ComplexTensor: return FindInput{std::nullopt, x.as<ComplexTensor>()};
        case Value::Kind::CharArray: {
            const CharArray& c = x.as<CharArray>();
            // Characters are stored row by row but the search counts down columns, so the codes
            // are transposed in storage. In a 2-by-3 array the character at r = 0, k = 1 moves
            // from offset 1 to offset 2.
            std::vector<double> codes(c.data.size());
            for (uint64_t r = 0; r < c.rows; ++r) {
                for (uint64_t k = 0; k < c.cols; ++k)
                    codes[r + k * c.rows] = static_cast<double>(c.data[r * c.cols + k]);
            }
            auto t = make_tensor(std::move(codes), Shape{c.rows, c.cols});
            if (!t) return qv::fail(error(kInternal, "find: " + t.error()));
            return real(std::move(*t));
        }
        case Value::Kind::GpuTensor: return real(QV_TRY(common::gather_to_host(x.as<GpuTensorHandle>())), true);
        default:
            return qv::fail(error(kInvalid, "find: unsupported input type " + x.fmt_debug() +
                                                "; expected numeric, logical, or char data"));
    }
}

bool nonzero(double x) {
    return x != 0.0;
}  // NaN counts, -0 does not
// One nonzero part is enough, so 0+1i counts.
bool nonzero(std::complex<double> z) {
    return z.real() != 0.0 || z.imag() != 0.0;
}

// Positions (1-based, as doubles) and values of the nonzero elements, in search order.
template <class T>
void scan_nonzero(std::span<const T> data, const FindOptions& o, std::vector<double>& indices, std::vector<T>& values,
                  bool want_values) {
    const uint64_t n = data.size();
    if (o.limit && *o.limit == 0) return;
    if (!o.limit) {
        // Count, then write branch-free.
        uint64_t count = 0;
        for (uint64_t i = 0; i < n; ++i) count += nonzero(data[i]);
        // The loop below writes before it knows whether the element counts, so after the last hit
        // it still writes at indices[count]. The extra slot keeps that write inside the buffer;
        // resize then drops it. For [0 3 0 5] the slots end as 2, 4 and no third entry is kept.
        indices = marvex_builtins::sized_buffer<double>(count + 1);
        uint64_t k = 0;
        for (uint64_t i = 0; i < n; ++i) {
            indices[k] = static_cast<double>(i + 1);
            k += nonzero(data[i]);
        }
        indices.resize(count);
        if (want_values) {
            values.reserve(count);
            for (uint64_t i = 0; i < n; ++i) {
                if (nonzero(data[i])) values.push_back(data[i]);
            }
        }
        return;
    }
    // The size of indices doubles as the hit counter, so the vector must arrive empty. With o.last
    // the walk runs from the end and the hits come out descending: four ones with limit 2 give 4,
    // 3. Without a limit o.last has no effect here.
    for (uint64_t step = 0; step < n && indices.size() < *o.limit; ++step) {
        const uint64_t i = o.last ? n - 1 - step : step;
        if (!nonzero(data[i])) continue;
        indices.push_back(static_cast<double>(i + 1));
        if (want_values) values.push_back(data[i]);
    }
}

FindResult search(FindInput in, const FindOptions& o, bool want_values) {
    FindResult r;
    r.gathered = in.gathered;
    if (in.real) {
        r.shape = in.real->shape;
        scan_nonzero<double>(in.real->data.vec(), o, r.indices, r.values, want_values);
    } else {
        r.complex = true;
        r.shape = in.complex->shape;
        scan_nonzero<std::complex<double>>(in.complex->data.vec(), o, r.indices, r.complex_values, want_values);
    }
    return r;
}

// Makes an n-by-1 output. The data is moved out only after the upload attempt, so a missing
// provider or a failed upload still leaves it for the host tensor.
BuiltinResult find_output_value(std::vector<double> data, bool gathered) {
    const uint64_t n = data.size();
    if (gathered) {
        if (auto* p = marvex_builtins::current_accel_provider()) {
            const Shape shape{n, 1};
            if (auto up = p->upload({data, shape})) return Value(std::move(*up));
        }
    }
    auto t = make_tensor(std::move(data), Shape{n, 1});
    if (!t) return qv::fail(error(kInternal, "find: " + t.error()));
    return common::tensor::tensor_result_into_value(std::move(*t));
}

// Never returns 0, because the result is used as a divisor. An empty shape or zero rows counts as
// one row.
uint64_t rows_of(const Shape& shape) {
    return shape.empty() || shape[0] == 0 ? 1 : shape[0];
}

// Moves the indices out, so rows and columns can't be derived from the same result afterwards.
BuiltinResult find_index_output(FindResult& r) {
    return find_output_value(std::move(r.indices), r.gathered);
}

BuiltinResult find_row_output(const FindResult& r) {
    const uint64_t rows = rows_of(r.shape);
    std::vector<double> out(r.indices.size());
    // For [0 5 0; 7 0 9] the hits are 2, 3 and 6; with two rows, index 6 gives 5 % 2 + 1 = row 2.
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<double>((static_cast<uint64_t>(r.indices[k]) - 1) % rows + 1);
    return find_output_value(std::move(out), r.gathered);
}

BuiltinResult find_column_output(const FindResult& r) {
    const uint64_t rows = rows_of(r.shape);
    std::vector<double> out(r.indices.size());
    // Index 6 with two rows gives 5 / 2 + 1 = column 3. Trailing dimensions are folded into the
    // columns: index 8 of a 2-by-2-by-2 array gives column 4.
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<double>((static_cast<uint64_t>(r.indices[k]) - 1) / rows + 1);
    return find_output_value(std::move(out), r.gathered);
}

// Complex values have no upload step: a gathered input is always real here.
BuiltinResult find_value_output(FindResult& r) {
    if (!r.complex) return find_output_value(std::move(r.values), r.gathered);
    const uint64_t n = r.complex_values.size();
    auto t = marvex_builtins::make_complex_tensor(std::move(r.complex_values), Shape{n, 1});
    if (!t) return qv::fail(error(kInternal, "find: " + t.error()));
    return common::tensor::complex_tensor_into_value(std::move(*t));
}

}  // namespace

// The count must hold a number, since it is dereferenced unchecked; host_find returns earlier when
// there is none.
BuiltinResult pack(std::optional<size_t> count, std::vector<Value> outputs) {
    auto list = common::make_output_list(*count, std::move(outputs));
    if (!list) return qv::fail(error(kInternal, "find: " + list.error()));
    return std::move(*list);
}

BuiltinResult host_find(const Value& x, const FindOptions& o, std::optional<size_t> count) {
    FindInput in = QV_TRY(materialize_find_input(x));
    // Values are collected just for three or more outputs, which spares the copy otherwise.
    FindResult r = search(std::move(in), o, count && *count >= 3);
    if (!count) return find_index_output(r);
    if (*count == 0) return Value(marvex_builtins::OutputList{});
    // One requested output is still wrapped in a list, unlike the bare array returned without a
    // count.
    if (*count == 1) return Value(marvex_builtins::OutputList{{QV_TRY(find_index_output(r))}});
    Value rows = QV_TRY(find_row_output(r));
    Value cols = QV_TRY(find_column_output(r));
    std::vector<Value> outs{std::move(rows), std::move(cols)};
    if (*count >= 3) outs.push_back(QV_TRY(find_value_output(r)));
    return pack(count, std::move(outs));
}

}  // namespace marvex_runtime::builtins::array::indexing::find
