// meshgrid's axes: each argument as a vector of real or complex coordinates, or a device vector.
#include <complex>

#include "marvex/marvex-runtime/builtins/array/creation/meshgrid.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

namespace marvex_runtime::builtins::array::creation::meshgrid {

namespace {

using Cplx = std::complex<double>;

// Leaves im empty and is_complex false. host_grid reads an empty im as imaginary parts that are
// all zero. The length is taken before re is moved from.
Axis real_axis(std::vector<double> re) {
    Axis a;
    a.len = re.size();
    a.re = std::move(re);
    return a;
}

std::string shape_text(std::span<const uint64_t> shape) {
    return marvex_builtins::debug_shape(shape);
}

// The vector rule: a vector as stored; a matrix whose rows (position 1) or columns (2, 3) all equal
// the first; else an error naming the shape.
template <class T>
qv::Result<std::vector<T>, RuntimeError> vector_of(std::span<const T> data, const Shape& shape, size_t k) {
    // Counts dimensions longer than one. 1-by-1-by-3 counts one and passes as a vector, and so do
    // empty shapes such as 1-by-0.
    size_t long_dims = 0;
    for (uint64_t d : shape) long_dims += d > 1 ? 1 : 0;
    if (long_dims <= 1) return std::vector<T>(data.begin(), data.end());
    // Both dimensions exceed one here. Data is column-major, so row i of column j sits at i + j *
    // r.
    if (shape.size() == 2) {
        const uint64_t r = shape[0], c = shape[1];
        bool regular = true;
        // Equal rows mean that each column is constant. The 2-by-3 data 1 1 2 2 3 3 has constant
        // columns and yields 1, 2, 3, the first element of each. A NaN differs from itself, so a
        // NaN in a repeated position ends in the error.
        if (k == 1) {
            for (uint64_t j = 0; j < c && regular; ++j) {
                for (uint64_t i = 1; i < r && regular; ++i) regular = data[i + j * r] == data[j * r];
            }
            if (regular) {
                std::vector<T> out(c);
                for (uint64_t j = 0; j < c; ++j) out[j] = data[j * r];
                return out;
            }
        } else {
            for (uint64_t j = 1; j < c && regular; ++j) {
                for (uint64_t i = 0; i < r && regular; ++i) regular = data[i + j * r] == data[i];
            }
            // The first r elements are the first column: the 2-by-2 data 5 6 5 6 yields 5, 6.
            if (regular) return std::vector<T>(data.begin(), data.begin() + r);
        }
    }
    return fail_text("meshgrid: input argument " + std::to_string(k) + " must be a vector (1xN or Nx1), got shape " +
                     shape_text(shape));
}

qv::Result<Axis, RuntimeError> axis_from_tensor(const Tensor& t, size_t k) {
    return real_axis(QV_TRY(vector_of<double>({t.data.data(), t.data.size()}, t.shape, k)));
}

qv::Result<Axis, RuntimeError> axis_from_complex(const ComplexTensor& c, size_t k) {
    const std::vector<Cplx> z = QV_TRY(vector_of<Cplx>({c.data.data(), c.data.size()}, c.shape, k));
    Axis a;
    a.len = z.size();
    a.re.resize(z.size());
    a.im.resize(z.size());
    for (size_t i = 0; i < z.size(); ++i) {
        a.re[i] = z[i].real();
        a.im[i] = z[i].imag();
        // Both comparisons are false for NaN, so a NaN imaginary part does not make the axis
        // complex by itself. It stays in im, where host_grid finds it when the output is real.
        a.is_complex = a.is_complex || z[i].imag() < 0 || z[i].imag() > 0;
    }
    return a;
}

}  // namespace

qv::Result<Axis, RuntimeError> normalise(const Value& v, size_t k) {
    switch (v.kind()) {
        case Value::Kind::Int: return real_axis({static_cast<double>(v.as<IntValue>().to_i64())});
        case Value::Kind::Num: return real_axis({v.as<double>()});
        case Value::Kind::Bool: return real_axis({v.as<bool>() ? 1.0 : 0.0});
        case Value::Kind::Complex: {
            const Cplx z = v.as<Cplx>();
            Axis a = real_axis({z.real()});
            a.im = {z.imag()};
            // Unlike an element of a complex tensor, a scalar with a NaN imaginary part counts as
            // complex.
            a.is_complex = z.imag() != 0 || std::isnan(z.imag());
            return a;
        }
        case Value::Kind::LogicalArray: return axis_from_tensor(Tensor::from_logical(v.as<LogicalArray>()), k);
        case Value::Kind::Tensor: return axis_from_tensor(v.as<Tensor>(), k);
        case Value::Kind::ComplexTensor: return axis_from_complex(v.as<ComplexTensor>(), k);
        case Value::Kind::GpuTensor: {
            const GpuTensorHandle& h = v.as<GpuTensorHandle>();
            size_t long_dims = 0;
            uint64_t len = 1;
            // len is the product of the dimensions: the vector's length when at most one exceeds
            // one, and 0 when a dimension is 0.
            for (uint64_t d : h.shape) {
                long_dims += d > 1 ? 1 : 0;
                len *= d;
            }
            if (long_dims <= 1) {
                Axis a;
                a.device = h;
                a.len = len;
                return a;
            }
            // A device matrix has to be compared element by element, so it is downloaded and goes
            // on as a host axis if it is regular.
            return axis_from_tensor(QV_TRY(common::gather_to_host(h)), k);
        }
        default:
            return fail_text("meshgrid: input argument " + std::to_string(k) + " must be numeric, got " +
                             v.fmt_debug());
    }
}

qv::Result<Axis, RuntimeError> axis_to_host(const Axis& a) {
    if (!a.device) return a;
    // The position 1 has no effect on axes from normalise, which keeps a handle only when at most
    // one dimension exceeds one; vector_of then returns before it looks at the position.
    return axis_from_tensor(QV_TRY(common::gather_to_host(*a.device)), 1);
}

}  // namespace marvex_runtime::builtins::array::creation::meshgrid
