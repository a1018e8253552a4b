// The pieces of max and min shared by their grammar, host kernels and device attempts.
#pragma once

#include <fmt/core.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/extrema.hpp"

namespace marvex_runtime::builtins::math::reduction::extrema_internal {

using Cx = std::complex<double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Comparison : uint8_t { Auto, Real, Abs };
enum class Selection : uint8_t { Default, Dim, VecDim, All };

struct ExtremaOptions {
    Selection selection = Selection::Default;
    std::vector<uint64_t> dims;  // 1-based: one for Dim, the list for VecDim
    bool omit_nan = false;
    bool linear_index = false;
    Comparison comparison = Comparison::Auto;
};

struct Context {
    const ExtremaSpec& spec;
    std::string_view name() const { return spec.errors.builtin(); }
    RuntimeError error(size_t row, std::string detail) const { return spec.errors.row(row, std::move(detail)); }
    RuntimeError argument(std::string_view detail) const {
        return error(kExtInvalidArgument, fmt::format("{}: {}", name(), detail));
    }
};

using Pair = std::pair<Value, Value>;

// --- Ordering: true when the candidate replaces the current holder.
inline bool real_better(double cur, double cand, Comparison cmp, bool is_max) {
    if (cmp == Comparison::Abs) {
        const double a = std::fabs(cur), b = std::fabs(cand);
        if (a != b) return is_max ? b > a : b < a;
    }
    if (cand != cur) return is_max ? cand > cur : cand < cur;
    if (cand != 0) return false;
    return is_max ? (std::signbit(cur) && !std::signbit(cand)) : (!std::signbit(cur) && std::signbit(cand));
}

inline bool complex_better(Cx cur, Cx cand, Comparison cmp, bool is_max) {
    auto wins = [is_max](double a, double b) { return is_max ? b > a : b < a; };
    if (cmp == Comparison::Real && cur.real() != cand.real()) return wins(cur.real(), cand.real());
    const double ma = std::fma(cur.real(), cur.real(), cur.imag() * cur.imag());
    const double mb = std::fma(cand.real(), cand.real(), cand.imag() * cand.imag());
    if (ma != mb) return wins(ma, mb);
    return wins(std::atan2(cur.imag(), cur.real()), std::atan2(cand.imag(), cand.real()));
}

// --- Host paths: operands and results (extrema_pairwise.cpp), the reduction along dimensions
// (extrema_reduce.cpp) and the pairwise comparison (extrema_pairwise.cpp).
using Operand = std::variant<Tensor, ComplexTensor>;
qv::Result<Operand, RuntimeError> operand_from_value(const Context& c, Value v);
// The values and indices as a pair of arrays of `shape` (T is double or Cx).
template <class T>
qv::Result<Pair, RuntimeError> build_pair_of(std::vector<T> values, std::vector<double> idx, const Shape& shape,
                                             const Context& c);
qv::Result<Pair, RuntimeError> reduce_host(const Context& c, Value a, const ExtremaOptions& o);
qv::Result<Pair, RuntimeError> pairwise_host(const Context& c, Value a, Value b, Comparison cmp);

// --- Device attempts (extrema_device.cpp): offers to the acceleration provider before a device
// operand is gathered. An attempt never fails the call: it gives the pair or declines, freeing
// every handle it made.
std::optional<Pair> device_reduce(const Context& c, const GpuTensorHandle& h, const ExtremaOptions& o);
// One device operand against a host real scalar; `device_first` keeps the user's operand order.
std::optional<Pair> device_scalar(const Context& c, const GpuTensorHandle& d, const Value& host, bool device_first,
                                  Comparison cmp);
// Two device operands, first operand first; differing shapes are replicated on the device.
std::optional<Pair> device_elementwise(const Context& c, const GpuTensorHandle& a, const GpuTensorHandle& b,
                                       Comparison cmp);
// The first element of a device array of at most one element, read back; nothing otherwise.
std::optional<double> device_first_element(const GpuTensorHandle& h);

}  // namespace marvex_runtime::builtins::math::reduction::extrema_internal
