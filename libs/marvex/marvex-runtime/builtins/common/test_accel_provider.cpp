// The fake acceleration provider's hooks, compiled once for every test binary that uses it.
#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace marvex_runtime::testing {

namespace {
// A 64-bit id thus holds a block number in its high half and a buffer number in its low half:
// buffer 1000 of block 1 is 4294967296 + 1000 = 4294968296.
constexpr uint64_t kBlock = uint64_t{1} << 32;
}  // namespace

// The + 1 leaves block 0 unassigned, so a small raw id such as 7 lies in no provider's block. The
// first call returns 4294967296. Relaxed order is enough, because callers need distinct counts and
// no other data is published through the counter.
uint64_t unshared_buffer_ids() {
    static std::atomic<uint64_t> blocks{0};
    return (blocks.fetch_add(1, std::memory_order_relaxed) + 1) * kBlock;
}

// Registration happens in the body, after the members are built, so the thread's provider pointer
// refers to a complete set of buffers and settings.
ThreadFakeProvider::ThreadFakeProvider() : first_id_(unshared_buffer_ids()) { set_thread_accel_provider(this); }

// Clears the thread's provider instead of putting back an earlier one, so a thread should hold one
// of these at a time and destroy it where it was created.
ThreadFakeProvider::~ThreadFakeProvider() { set_thread_accel_provider(nullptr); }

// The lower bound is tested first because the unsigned subtraction would wrap for a smaller id.
// With first_id_ 4294967296, id 4294968296 gives 1000, while id 7 comes back as 7.
uint64_t ThreadFakeProvider::number_of(uint64_t id) const {
    return id >= first_id_ && id - first_id_ < kBlock ? id - first_id_ : id;
}

// Test setup rather than a hook: it is not logged and cannot be declined or made to fail. Reusing
// a number replaces that buffer's data. The handle's shape is independent of data.shape, so a test
// can make the two differ.
GpuTensorHandle ThreadFakeProvider::upload(uint64_t number, HostTensor data, Shape shape) {
    const uint64_t id = buffer_id(number);
    buffers[id] = std::move(data);
    return GpuTensorHandle{std::move(shape), 0, id};
}

// The optional has no room for an error, so a declined hook, a forced failure and an unregistered
// buffer look alike to the caller. Being in `buffers` is not enough: the test must fill `exported`
// separately.
std::optional<ExportedBuffer> ThreadFakeProvider::export_buffer(const GpuTensorHandle& h) {
    if (!begin("export_buffer", handle_text(h))) return std::nullopt;
    auto it = exported.find(h.buffer_id);
    if (it == exported.end()) return std::nullopt;
    return it->second;
}

// Shares ownership of plot_device; null means a declined or failed hook, or that the test set no
// device.
std::shared_ptr<void> ThreadFakeProvider::export_plot_device() {
    if (!begin("export_plot_device", "")) return nullptr;
    return plot_device;
}

// Uses answer instead of begin, which is why the call obeys fail_on without a log entry. The
// number is recorded before the lookup, so reading back an unknown buffer still appears in
// `downloaded`, while a forced failure does not.
qv::Result<HostTensor, AccelError> ThreadFakeProvider::download(const GpuTensorHandle& h) {
    QV_CHECK(answer("download"));
    downloaded.push_back(number_of(h.buffer_id));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    return it->second;
}

// Erasing an absent id does nothing, so a second free of one buffer succeeds and shows up just as
// a repeated log entry. A forced failure returns before the erase and leaves the buffer in place.
qv::Status<AccelError> ThreadFakeProvider::free(const GpuTensorHandle& h) {
    QV_CHECK(begin("free", handle_text(h)));
    buffers.erase(h.buffer_id);
    return qv::Ok{};
}

uint32_t ThreadFakeProvider::device_id() const { return 0; }

DeviceInfo ThreadFakeProvider::device_info() const { return info; }

ProviderPrecision ThreadFakeProvider::precision() const { return native_precision; }

// Neither logged nor subject to fail_on. The index is a zero-based position in storage order, and
// the missing-buffer test must come first because the size test dereferences the iterator.
qv::Result<double, AccelError> ThreadFakeProvider::read_scalar(const GpuTensorHandle& h, uint64_t i) {
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end() || i >= it->second.data.size()) {
        return qv::fail(
            AccelError{"no element " + std::to_string(i) + " in buffer " + std::to_string(number_of(h.buffer_id))});
    }
    return it->second.data[i];
}

// Copies the viewed data and shape, so the caller's memory need not outlive the call. The buffer
// gets its id in store, not from a number chosen by the test.
DeviceResult ThreadFakeProvider::upload(const HostTensorView& host) {
    QV_CHECK(begin("upload", shape_text(host.shape)));
    return store({{host.data.begin(), host.data.end()}, Shape(host.shape.begin(), host.shape.end())});
}

// begin logs before it can decline or fail, so `calls` also lists refused attempts.
DeviceResult ThreadFakeProvider::zeros(std::span<const uint64_t> shape) {
    QV_CHECK(begin("zeros", shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), 0.0);
}

// The shape comes from the handle, not from a stored buffer, so the prototype need not exist in
// `buffers`; the other _like creation hooks work the same way.
DeviceResult ThreadFakeProvider::zeros_like(const GpuTensorHandle& p) {
    QV_CHECK(begin("zeros_like", handle_text(p)));
    return constant(p.shape, 0.0);
}

DeviceResult ThreadFakeProvider::ones(std::span<const uint64_t> shape) {
    QV_CHECK(begin("ones", shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), 1.0);
}

DeviceResult ThreadFakeProvider::ones_like(const GpuTensorHandle& p) {
    QV_CHECK(begin("ones_like", handle_text(p)));
    return constant(p.shape, 1.0);
}

DeviceResult ThreadFakeProvider::fill(std::span<const uint64_t> shape, double value) {
    QV_CHECK(begin("fill", shape_text(shape) + " " + number_text(value)));
    return constant(Shape(shape.begin(), shape.end()), value);
}

DeviceResult ThreadFakeProvider::fill_like(const GpuTensorHandle& p, double value) {
    QV_CHECK(begin("fill_like", handle_text(p) + " " + number_text(value)));
    return constant(p.shape, value);
}

DeviceResult ThreadFakeProvider::eye(std::span<const uint64_t> shape) {
    QV_CHECK(begin("eye", shape_text(shape)));
    return identity(Shape(shape.begin(), shape.end()));
}

DeviceResult ThreadFakeProvider::eye_like(const GpuTensorHandle& p) {
    QV_CHECK(begin("eye_like", handle_text(p)));
    return identity(p.shape);
}

// Repeats the stored data along the dimensions, reading the shape from the buffer instead of the
// handle. Each output position is mapped back to the input element it repeats.
DeviceResult ThreadFakeProvider::repmat(const GpuTensorHandle& h, std::span<const uint64_t> factors) {
    QV_CHECK(begin("repmat", operands_text({h}, shape_text(factors))));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    const HostTensor& src = it->second;
    const size_t n = std::max(src.shape.size(), factors.size());
    // Missing trailing extents and missing factors count as 1: shape [2, 3] with factors [1, 1, 2]
    // gives [2, 3, 2].
    Shape in(n, 1), out(n, 1);
    for (size_t d = 0; d < n; ++d) {
        if (d < src.shape.size()) in[d] = src.shape[d];
        out[d] = in[d] * (d < factors.size() ? factors[d] : 1);
    }
    HostTensor r{std::vector<double>(element_count(out)), out};
    // A zero extent or factor leaves no output elements, so the remainders below are not taken by
    // zero.
    for (uint64_t i = 0; i < r.data.size(); ++i) {
        // Splits i into column-major output subscripts, wraps them to the input's extents and
        // rebuilds an input offset. For input [2, 3] and output [4, 3], i = 7 has subscripts (3,
        // 1), which wrap to (1, 1), giving offset 1 + 1 * 2 = 3.
        uint64_t rest = i, offset = 0, stride = 1;
        for (size_t d = 0; d < n; ++d) {
            offset += (rest % out[d]) % in[d] * stride;
            rest /= out[d];
            stride *= in[d];
        }
        r.data[i] = src.data[offset];
    }
    return store(std::move(r));
}

DeviceResult ThreadFakeProvider::elem_add(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_add", a, b, [](double x, double y) { return x + y; });
}

// The function receives a's element first, which matters here and for division and power.
DeviceResult ThreadFakeProvider::elem_sub(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_sub", a, b, [](double x, double y) { return x - y; });
}

DeviceResult ThreadFakeProvider::elem_mul(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_mul", a, b, [](double x, double y) { return x * y; });
}

DeviceResult ThreadFakeProvider::elem_div(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_div", a, b, [](double x, double y) { return x / y; });
}

DeviceResult ThreadFakeProvider::elem_pow(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_pow", a, b, [](double x, double y) { return std::pow(x, y); });
}

DeviceResult ThreadFakeProvider::elem_hypot(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_hypot", a, b, [](double x, double y) { return std::hypot(x, y); });
}

DeviceResult ThreadFakeProvider::scalar_add(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_add", h, s, [](double x, double y) { return x + y; });
}

DeviceResult ThreadFakeProvider::scalar_sub(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_sub", h, s, [](double x, double y) { return x - y; });
}

// scalar_op passes the element first and the scalar second, so the reversed form swaps them in the
// function: element 3 with s = 10 gives 7.
DeviceResult ThreadFakeProvider::scalar_rsub(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_rsub", h, s, [](double x, double y) { return y - x; });
}

DeviceResult ThreadFakeProvider::scalar_mul(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_mul", h, s, [](double x, double y) { return x * y; });
}

DeviceResult ThreadFakeProvider::scalar_div(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_div", h, s, [](double x, double y) { return x / y; });
}

// The scalar is the numerator: element 4 with s = 1 gives 0.25. A zero element follows IEEE
// division and gives an infinity, or NaN when s is also zero or NaN.
DeviceResult ThreadFakeProvider::scalar_rdiv(const GpuTensorHandle& h, double s) {
    return scalar_op("scalar_rdiv", h, s, [](double x, double y) { return y / x; });
}

// The draws are constant so that tests can predict them; rng_state has no influence on them.
DeviceResult ThreadFakeProvider::random_uniform(std::span<const uint64_t> shape) {
    QV_CHECK(begin("random_uniform", shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), uniform_value);
}

DeviceResult ThreadFakeProvider::random_uniform_like(const GpuTensorHandle& p) {
    QV_CHECK(begin("random_uniform_like", handle_text(p)));
    return constant(p.shape, uniform_value);
}

// The upper bound goes into the log alone, and the two bounds are not compared.
DeviceResult ThreadFakeProvider::random_integer_range(int64_t lower, int64_t upper, std::span<const uint64_t> shape) {
    QV_CHECK(begin("random_integer_range",
                   std::to_string(lower) + " " + std::to_string(upper) + " " + shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), static_cast<double>(lower));
}

DeviceResult ThreadFakeProvider::random_integer_like(const GpuTensorHandle& p, int64_t lower, int64_t upper) {
    QV_CHECK(begin("random_integer_like",
                   handle_text(p) + " " + std::to_string(lower) + " " + std::to_string(upper)));
    return constant(p.shape, static_cast<double>(lower));
}

DeviceResult ThreadFakeProvider::random_normal(std::span<const uint64_t> shape) {
    QV_CHECK(begin("random_normal", shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), uniform_value);
}

DeviceResult ThreadFakeProvider::random_normal_like(const GpuTensorHandle& p) {
    QV_CHECK(begin("random_normal_like", handle_text(p)));
    return constant(p.shape, uniform_value);
}

// Gives the row 1 .. k, so k = 3 yields 1, 2, 3 with shape [1, 3]. n and the prototype are just
// logged, and k is not checked against n.
DeviceResult ThreadFakeProvider::random_permutation_like(const GpuTensorHandle& p, uint64_t n, uint64_t k) {
    QV_CHECK(begin("random_permutation_like", handle_text(p) + " " + std::to_string(n) + " " + std::to_string(k)));
    std::vector<double> data(k);
    for (uint64_t i = 0; i < k; ++i) data[i] = static_cast<double>(i + 1);
    return store({std::move(data), {1, k}});
}

DeviceResult ThreadFakeProvider::random_exponential(double mu, std::span<const uint64_t> shape) {
    QV_CHECK(begin("random_exponential", number_text(mu) + " " + shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), mu);
}

// sigma affects the log text but not the samples, which all equal mu.
DeviceResult ThreadFakeProvider::random_normal_scaled(double mu, double sigma, std::span<const uint64_t> shape) {
    QV_CHECK(begin("random_normal_scaled", number_text(mu) + " " + number_text(sigma) + " " + shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), mu);
}

DeviceResult ThreadFakeProvider::random_uniform_range(double a, double b, std::span<const uint64_t> shape) {
    QV_CHECK(begin("random_uniform_range", number_text(a) + " " + number_text(b) + " " + shape_text(shape)));
    return constant(Shape(shape.begin(), shape.end()), a);
}

// The state is stored after the check, so a declined or failing call keeps the previous value for
// the test to see.
qv::Status<AccelError> ThreadFakeProvider::set_rng_state(uint64_t state) {
    QV_CHECK(begin("set_rng_state", std::to_string(state)));
    rng_state = state;
    return qv::Ok{};
}

DeviceResult ThreadFakeProvider::unary_abs(const GpuTensorHandle& h) {
    return unary_op("unary_abs", h, [](double x) { return std::fabs(x); });
}

// The difference of two comparisons gives -1, 0 or 1: for -3 it is 0 - 1. NaN fails both
// comparisons and therefore gives 0.
DeviceResult ThreadFakeProvider::unary_sign(const GpuTensorHandle& h) {
    return unary_op("unary_sign", h, [](double x) { return double((x > 0) - (x < 0)); });
}

// With a zero imaginary part the angle is 0 for positive x and pi for negative x; negative zero
// also gives pi.
DeviceResult ThreadFakeProvider::unary_angle(const GpuTensorHandle& h) {
    return unary_op("unary_angle", h, [](double x) { return std::atan2(0.0, x); });
}

// Elements are treated as real numbers, so conjugation and the real part are the identity and the
// imaginary part is 0, even for NaN.
DeviceResult ThreadFakeProvider::unary_conj(const GpuTensorHandle& h) {
    return unary_op("unary_conj", h, [](double x) { return x; });
}

DeviceResult ThreadFakeProvider::unary_real(const GpuTensorHandle& h) {
    return unary_op("unary_real", h, [](double x) { return x; });
}

DeviceResult ThreadFakeProvider::unary_imag(const GpuTensorHandle& h) {
    return unary_op("unary_imag", h, [](double x) { return 0.0; });
}

DeviceResult ThreadFakeProvider::unary_exp(const GpuTensorHandle& h) {
    return unary_op("unary_exp", h, [](double x) { return std::exp(x); });
}

// expm1 keeps the digits near zero that exp(x) - 1 would lose; log1p does the same for its
// inverse.
DeviceResult ThreadFakeProvider::unary_expm1(const GpuTensorHandle& h) {
    return unary_op("unary_expm1", h, [](double x) { return std::expm1(x); });
}

// Results stay real: a negative element gives NaN instead of a complex value, and zero gives
// negative infinity.
DeviceResult ThreadFakeProvider::unary_log(const GpuTensorHandle& h) {
    return unary_op("unary_log", h, [](double x) { return std::log(x); });
}

DeviceResult ThreadFakeProvider::unary_log2(const GpuTensorHandle& h) {
    return unary_op("unary_log2", h, [](double x) { return std::log2(x); });
}

DeviceResult ThreadFakeProvider::unary_log10(const GpuTensorHandle& h) {
    return unary_op("unary_log10", h, [](double x) { return std::log10(x); });
}

DeviceResult ThreadFakeProvider::unary_log1p(const GpuTensorHandle& h) {
    return unary_op("unary_log1p", h, [](double x) { return std::log1p(x); });
}

DeviceResult ThreadFakeProvider::unary_sqrt(const GpuTensorHandle& h) {
    return unary_op("unary_sqrt", h, [](double x) { return std::sqrt(x); });
}

DeviceResult ThreadFakeProvider::unary_pow2(const GpuTensorHandle& h) {
    return unary_op("unary_pow2", h, [](double x) { return std::exp2(x); });
}

// The smallest n with 2^n at least |x|: 5 gives ceil(2.32) = 3 and -8 gives 3. Zero is handled
// apart because its logarithm is negative infinity.
DeviceResult ThreadFakeProvider::unary_nextpow2(const GpuTensorHandle& h) {
    return unary_op("unary_nextpow2", h, [](double x) { return x == 0 ? 0.0 : std::ceil(std::log2(std::fabs(x))); });
}

DeviceResult ThreadFakeProvider::unary_gamma(const GpuTensorHandle& h) {
    return unary_op("unary_gamma", h, [](double x) { return std::tgamma(x); });
}

// Uses gamma(x + 1), so 5 gives gamma(6) = 120. Fractions are accepted, and values above about 170
// overflow to infinity.
DeviceResult ThreadFakeProvider::unary_factorial(const GpuTensorHandle& h) {
    return unary_op("unary_factorial", h, [](double x) { return std::tgamma(x + 1); });
}

DeviceResult ThreadFakeProvider::unary_double(const GpuTensorHandle& h) {
    return unary_op("unary_double", h, [](double x) { return x; });
}

// Rounds to single precision but stores the result as a double: 0.1 becomes about 0.1000000015.
DeviceResult ThreadFakeProvider::unary_single(const GpuTensorHandle& h) {
    return unary_op("unary_single", h, [](double x) { return double(float(x)); });
}

// f times 2^e, with f as the first operand: 0.5 and 3 give 4.
DeviceResult ThreadFakeProvider::pow2_scale(const GpuTensorHandle& f, const GpuTensorHandle& e) {
    return elem_op("pow2_scale", f, e, [](double x, double y) { return x * std::exp2(y); });
}

DeviceResult ThreadFakeProvider::reduce_min(const GpuTensorHandle& h) {
    QV_CHECK(begin("reduce_min", handle_text(h)));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    // Infinity is the neutral start, so an empty buffer answers infinity.
    double m = std::numeric_limits<double>::infinity();
    // The explicit tests make NaN stick: 3, NaN, 1 leaves m at 3, NaN, NaN. std::min alone would
    // skip a NaN element, since comparisons with it are false.
    for (double x : it->second.data) m = std::isnan(x) || std::isnan(m) ? std::nan("") : std::min(m, x);
    return store({{m}, {1, 1}});
}

DeviceResult ThreadFakeProvider::unary_sin(const GpuTensorHandle& h) {
    return unary_op("unary_sin", h, [](double x) { return std::sin(x); });
}

DeviceResult ThreadFakeProvider::unary_cos(const GpuTensorHandle& h) {
    return unary_op("unary_cos", h, [](double x) { return std::cos(x); });
}

DeviceResult ThreadFakeProvider::unary_tan(const GpuTensorHandle& h) {
    return unary_op("unary_tan", h, [](double x) { return std::tan(x); });
}

// Elements outside [-1, 1] give NaN, as they do for acos; nothing switches to complex results.
DeviceResult ThreadFakeProvider::unary_asin(const GpuTensorHandle& h) {
    return unary_op("unary_asin", h, [](double x) { return std::asin(x); });
}

DeviceResult ThreadFakeProvider::unary_acos(const GpuTensorHandle& h) {
    return unary_op("unary_acos", h, [](double x) { return std::acos(x); });
}

DeviceResult ThreadFakeProvider::unary_atan(const GpuTensorHandle& h) {
    return unary_op("unary_atan", h, [](double x) { return std::atan(x); });
}

DeviceResult ThreadFakeProvider::unary_sinh(const GpuTensorHandle& h) {
    return unary_op("unary_sinh", h, [](double x) { return std::sinh(x); });
}

DeviceResult ThreadFakeProvider::unary_cosh(const GpuTensorHandle& h) {
    return unary_op("unary_cosh", h, [](double x) { return std::cosh(x); });
}

DeviceResult ThreadFakeProvider::unary_tanh(const GpuTensorHandle& h) {
    return unary_op("unary_tanh", h, [](double x) { return std::tanh(x); });
}

DeviceResult ThreadFakeProvider::unary_asinh(const GpuTensorHandle& h) {
    return unary_op("unary_asinh", h, [](double x) { return std::asinh(x); });
}

DeviceResult ThreadFakeProvider::unary_acosh(const GpuTensorHandle& h) {
    return unary_op("unary_acosh", h, [](double x) { return std::acosh(x); });
}

DeviceResult ThreadFakeProvider::unary_atanh(const GpuTensorHandle& h) {
    return unary_op("unary_atanh", h, [](double x) { return std::atanh(x); });
}

DeviceResult ThreadFakeProvider::unary_floor(const GpuTensorHandle& h) {
    return unary_op("unary_floor", h, [](double x) { return std::floor(x); });
}

// Truncation drops the fraction toward zero: -2.7 gives -2, where floor gives -3.
DeviceResult ThreadFakeProvider::unary_fix(const GpuTensorHandle& h) {
    return unary_op("unary_fix", h, [](double x) { return std::trunc(x); });
}

DeviceResult ThreadFakeProvider::unary_ceil(const GpuTensorHandle& h) {
    return unary_op("unary_ceil", h, [](double x) { return std::ceil(x); });
}

DeviceResult ThreadFakeProvider::unary_round(const GpuTensorHandle& h) {
    return unary_op("unary_round", h, [](double x) { return std::round(x); });
}

// The first operand is the ordinate, hence the lambda's y, x order. Swapping them changes the
// angle: y = 1 with x = -1 gives 3 pi / 4, the reverse gives -pi / 4.
DeviceResult ThreadFakeProvider::elem_atan2(const GpuTensorHandle& a, const GpuTensorHandle& b) {
    return elem_op("elem_atan2", a, b, [](double y, double x) { return std::atan2(y, x); });
}

DeviceResult ThreadFakeProvider::linspace(double start, double stop, uint64_t count) {
    QV_CHECK(begin("linspace", number_text(start) + " " + number_text(stop) + " " + std::to_string(count)));
    std::vector<double> data(count);
    // The guard avoids a division by zero for one point and the unsigned wrap of count - 1 for
    // none. For 0, 1 and 5 points the step is 0.25.
    const double step = count > 1 ? (stop - start) / static_cast<double>(count - 1) : 0.0;
    for (uint64_t k = 0; k < count; ++k) data[k] = static_cast<double>(k) * step + start;
    // Sets the end exactly, because k * step + start may miss it by rounding. A single point is
    // therefore stop, not start, and a count of 0 gives an empty [1, 0] row.
    if (count > 0) data[count - 1] = stop;
    return store({std::move(data), {1, count}});
}

DeviceResult ThreadFakeProvider::peaks(uint64_t n) {
    QV_CHECK(begin("peaks", std::to_string(n)));
    return constant({n, n}, peaks_value);
}

// The result takes the stored shape of x. y is logged but not looked up, so an unknown y does not
// fail the hook.
DeviceResult ThreadFakeProvider::peaks_xy(const GpuTensorHandle& x, const GpuTensorHandle& y) {
    QV_CHECK(begin("peaks_xy", operands_text({x, y}, "")));
    auto it = buffers.find(x.buffer_id);
    if (it == buffers.end()) return unknown(x);
    return constant(it->second.shape, peaks_value);
}

DeviceResult ThreadFakeProvider::reduce_max(const GpuTensorHandle& h) {
    QV_CHECK(begin("reduce_max", handle_text(h)));
    auto it = buffers.find(h.buffer_id);
    if (it == buffers.end()) return unknown(h);
    // The start must be negative infinity so that negative elements can win; an empty buffer
    // returns it unchanged. NaN sticks by the same explicit tests as in reduce_min.
    double m = -std::numeric_limits<double>::infinity();
    for (double x : it->second.data) m = std::isnan(x) || std::isnan(m) ? std::nan("") : std::max(m, x);
    return store({{m}, {1, 1}});
}

}  // namespace marvex_runtime::testing
