// impulse: the impulse response of a strictly proper SISO tf model through its controllable
// canonical realisation: C exp(A t) B by scaling and squaring for continuous models, x <- A x from
// x = B (each sample over Ts) for discrete ones. With no outputs requested the response is drawn.
#include <cmath>
#include <variant>

#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/dense_linalg.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"
#include "marvex/marvex-runtime/builtins/control/tf_model.hpp"

namespace marvex_runtime::builtins::control::impulse {

namespace {

constexpr std::string_view kName = "impulse";

constexpr ParamDoc kSys{.name = "sys", .description = "SISO tf model."};
constexpr ParamDoc kTime{.name = "time", .description = "Final time scalar or explicit time vector."};
constexpr ParamDoc kY{.name = "y", .description = "Impulse response samples (column vector)."};
constexpr ParamDoc kT{.name = "t", .description = "Time samples (column vector)."};
constexpr ParamDoc kInputs1[] = {kSys};
constexpr ParamDoc kInputs2[] = {kSys, kTime};
constexpr ParamDoc kOutputs1[] = {kY};
constexpr ParamDoc kOutputs2[] = {kY, kT};
constexpr SignatureForm kForms[] = {
    {.form = "y = impulse(sys)", .inputs = kInputs1, .outputs = kOutputs1},
    {.form = "y = impulse(sys, tFinal)", .inputs = kInputs2, .outputs = kOutputs1},
    {.form = "y = impulse(sys, t)", .inputs = kInputs2, .outputs = kOutputs1},
    {.form = "[y,t] = impulse(sys)", .inputs = kInputs1, .outputs = kOutputs2},
    {.form = "[y,t] = impulse(sys, tFinal)", .inputs = kInputs2, .outputs = kOutputs2},
    {.form = "[y,t] = impulse(sys, t)", .inputs = kInputs2, .outputs = kOutputs2},
};
// The values index kRows, so a new error needs its entry at the same position in both lists.
enum Row { kInvalidArgument, kInvalidModel, kInvalidTime, kUnsupportedModel, kDiscreteLimit, kInternal };
constexpr ErrorRow kRows[] = {
    {"MX.IMPULSE.INVALID_ARGUMENT", "Inputs do not match supported impulse invocation forms.",
     "impulse: invalid argument", "Marvex:impulse:InvalidArgument"},
    {"MX.IMPULSE.INVALID_MODEL", "Input system is not a supported tf object with valid required metadata.",
     "impulse: invalid model", "Marvex:impulse:InvalidModel"},
    {"MX.IMPULSE.INVALID_TIME", "Time argument is invalid for the model class or sampling mode.",
     "impulse: invalid time input", "Marvex:impulse:InvalidTime"},
    {"MX.IMPULSE.UNSUPPORTED_MODEL", "Model is well-formed but unsupported by the current impulse implementation.",
     "impulse: unsupported model", "Marvex:impulse:UnsupportedModel"},
    {"MX.IMPULSE.DISCRETE_LIMIT", "Discrete simulation would exceed platform or configured sample limits.",
     "impulse: discrete simulation limit exceeded", "Marvex:impulse:DiscreteLimit"},
    {"MX.IMPULSE.INTERNAL", "Internal response assembly failed.", "impulse: internal error",
     "Marvex:impulse:Internal"},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows, .multi_output = true};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.custom_label = "control-impulse-response"},
    .name = kName,
    .notes = "Control-system response evaluation runs on the host. GPU-resident metadata is gathered before "
             "simulation.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2,
    .name = kName,
    .notes = "Impulse-response simulation materialises host-side time and output vectors and terminates fusion "
             "chains.",
};

template <class T>
using Step = qv::Result<T, RuntimeError>;

constexpr double kMaxIndex = 18446744073709551616.0;  // 2^64

// Auto marks a call without a time argument. It is a type of its own so that an omitted time
// cannot be confused with a final time of 0.
struct Auto {};
using TimeSpec = std::variant<Auto, double, std::vector<double>>;  // default grid, final time, samples

// The realisation of order n: A (column-major n x n), B = e_n and C.
struct Realisation {
    uint64_t n = 0;
    std::vector<double> a;  // column-major
    std::vector<double> c;
    // When this is set, a and c stay empty, so the response functions must test it before they
    // read either.
    bool zero = false;  // zero numerator: the response is 0
};

// Refuses NaN, infinity and negative numbers; negative zero passes, because it compares equal to
// 0.
bool nonnegative(double x) { return x == 0.0 || (std::isfinite(x) && x > 0.0); }

Step<TimeSpec> final_time(double t) {
    if (!nonnegative(t)) return qv::fail(kErrors.row(kInvalidTime, "final time must be a finite non-negative scalar"));
    return TimeSpec(t);
}

// Sorts the time argument into a final time or a list of samples. One element means a final time
// whatever its container, so a 1-by-1 tensor holding 5 asks for a response up to 5 and not for one
// sample at 5. The sample time ts matters just for lists.
Step<TimeSpec> read_time(const Value& v, double ts) {
    switch (v.kind()) {
        case Value::Kind::Int: return final_time(static_cast<double>(v.as<IntValue>().to_i64()));
        case Value::Kind::Num: return final_time(v.as<double>());
        case Value::Kind::Bool: return final_time(v.as<bool>() ? 1.0 : 0.0);
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() == 1) return final_time(v.as<LogicalArray>().data[0] ? 1.0 : 0.0);
            break;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() == 1) return final_time(v.as<Tensor>().data[0]);
            break;
        default: break;
    }
    // Reached by arrays that do not have exactly one element and by the kinds not listed above,
    // which must convert to a real tensor.
    auto t = common::tensor::value_into_tensor(kName, v);
    if (!t) return qv::fail(kErrors.row(kInvalidTime, "time vector must be numeric: " + t.error()));
    // Counts the dimensions longer than 1: a 1-by-5 input has one and passes, a 2-by-3 input has
    // two and is refused.
    int above = 0;
    for (uint64_t e : t->shape) above += e > 1;
    if (above > 1) return qv::fail(kErrors.row(kInvalidModel, "time coefficients must be a vector"));
    // Tested separately because an empty list would pass each of the loops below.
    if (t->data.empty()) return qv::fail(kErrors.row(kInvalidTime, "time vector cannot be empty"));
    std::vector<double> x = std::move(t->data).take();
    for (double e : x)
        if (!nonnegative(e)) return qv::fail(kErrors.row(kInvalidTime, "time vector values must be finite and non-negative"));
    // Equal neighbours fail too: {0, 1, 1} is refused at k = 1.
    for (size_t k = 0; k + 1 < x.size(); ++k)
        if (!(x[k] < x[k + 1])) return qv::fail(kErrors.row(kInvalidTime, "time vector values must be strictly increasing"));
    // For a discrete model each time must fall on a sampling instant, with a tolerance for
    // rounding. With ts = 0.1, the time 0.3 divides to just under 3 and passes, while 0.25 gives
    // 2.5 and fails. The negated comparison also refuses a quotient that overflows, where the
    // difference is NaN.
    if (ts > 0.0)
        for (double e : x)
            if (!(std::fabs(e / ts - std::round(e / ts)) <= 1e-8))
                return qv::fail(
                    kErrors.row(kInvalidTime, "discrete-time vectors must use integer multiples of the sample time"));
    return TimeSpec(std::move(x));
}

// Multiplies the index by the step instead of adding the step repeatedly, so rounding errors do
// not build up along the grid.
std::vector<double> uniform_grid(double step, uint64_t count) {
    std::vector<double> t;
    t.reserve(count);
    for (uint64_t k = 0; k < count; ++k) t.push_back(static_cast<double>(k) * step);
    return t;
}

// Turns the time choice into sample times. Without a time argument there are 100 points: 0 to 99
// ts for a discrete model, 0 to 10 for a continuous one. Listed samples are passed through
// unchanged.
Step<std::vector<double>> make_grid(TimeSpec time, double ts) {
    if (std::holds_alternative<Auto>(time)) return ts > 0.0 ? uniform_grid(ts, 100) : uniform_grid(10.0 / 99.0, 100);
    if (auto* samples = std::get_if<std::vector<double>>(&time)) return std::move(*samples);
    const double tf = std::get<double>(time);
    if (ts > 0.0) {
        const double q = tf / ts;
        // A large final time over a tiny ts can overflow to infinity, which must be caught before
        // the count is computed.
        if (!std::isfinite(q))
            return qv::fail(kErrors.row(kDiscreteLimit, "discrete sample count exceeds platform limits"));
        // The floor keeps the last sample within the final time, and the added one counts the
        // sample at 0. With ts = 0.25, final times 1 and 1.1 both give 5 samples, 0 to 1.
        const double n = std::floor(q) + 1.0;
        // Compared as a double, ahead of the cast, so an oversized count does not reach the
        // integer conversion.
        if (n > static_cast<double>(kSampleLimit)) return qv::fail(kErrors.row(kDiscreteLimit, sample_limit_message()));
        return uniform_grid(ts, static_cast<uint64_t>(n));
    }
    // Without this case a final time of 0 would give 100 copies of the same instant.
    if (tf == 0.0) return std::vector<double>{0.0};
    // 99 steps between 100 points, so that both ends are included.
    return uniform_grid(tf / 99.0, 100);
}

// Builds the companion form with the coefficients divided by the leading denominator one. A
// non-empty numerator must be shorter than the denominator, which impulse_builtin checks first;
// otherwise the padding length below would wrap around.
Realisation realise(const TfModel& m) {
    Realisation r;
    const size_t den_len = m.denominator.size();
    if (m.numerator.empty()) {
        // Keeps the order at 1 or more even when the denominator is a single constant.
        r.n = std::max<size_t>(den_len - 1, 1);
        r.zero = true;
        return r;
    }
    const double a0 = m.denominator[0].real();
    const uint64_t n = den_len - 1;
    r.n = n;
    r.a.assign(n * n, 0.0);
    // Ones just above the diagonal: row i, column i + 1. They make state i take over the value of
    // state i + 1.
    for (uint64_t i = 0; i + 1 < n; ++i) r.a[i + (i + 1) * n] = 1.0;
    // The last row holds the negated denominator coefficients, lowest power first. For the
    // denominator {1, 3, 2} and n = 2 it is -2, -3.
    for (uint64_t j = 0; j < n; ++j) r.a[(n - 1) + j * n] = -(m.denominator[n - j].real() / a0);
    // The numerator padded on the left to n entries is b[1..n]; C is it reversed.
    std::vector<double> b(n - m.numerator.size(), 0.0);
    for (const Complex& x : m.numerator) b.push_back(x.real() / a0);
    r.c.resize(n);
    // With n = 2, the numerator {5} pads to {0, 5} and gives C = {5, 0}, while {1, 5} gives C =
    // {5, 1}.
    for (uint64_t j = 0; j < n; ++j) r.c[j] = b[n - 1 - j];
    return r;
}

Step<uint64_t> discrete_sample_index(double t, double ts) {
    // Rounding recovers the intended index when the quotient is slightly off, as when 0.3 / 0.1
    // falls just below 3.
    const double i = std::round(t / ts);
    // Both range tests come before the cast, because converting an out-of-range double to an
    // integer is undefined in C++.
    if (!std::isfinite(i) || i > kMaxIndex)
        return qv::fail(kErrors.row(kDiscreteLimit, "discrete sample index exceeds platform limits"));
    // Indices start at 0, so the largest one accepted is kSampleLimit - 1.
    if (i >= static_cast<double>(kSampleLimit)) return qv::fail(kErrors.row(kDiscreteLimit, sample_limit_message()));
    return static_cast<uint64_t>(i);
}

// Simulates from sample 0 up to the largest index the grid asks for, then picks out the requested
// samples. Cost and memory therefore follow the last index and not the grid length: a grid holding
// just index 1000 still takes 1000 steps.
Step<std::vector<double>> discrete_response(const Realisation& r, const std::vector<double>& grid, double ts) {
    if (grid.size() > kSampleLimit) return qv::fail(kErrors.row(kDiscreteLimit, sample_limit_message()));
    std::vector<uint64_t> index;
    index.reserve(grid.size());
    uint64_t last = 0;
    for (double t : grid) {
        index.push_back(QV_TRY(discrete_sample_index(t, ts)));
        last = std::max(last, index.back());
    }
    std::vector<double> out;
    out.reserve(grid.size());
    // Comes after the index checks, so a zero model still reports times beyond the limit.
    if (r.zero) {
        for (size_t k = 0; k < grid.size(); ++k) out.push_back(0.0);
        return out;
    }
    const uint64_t n = r.n;
    const double inv = 1.0 / ts;
    std::vector<double> h;
    h.reserve(last + 1);
    // Sample 0 is 0 because a strictly proper model has no direct path from input to output.
    h.push_back(0.0);
    std::vector<double> x(n, 0.0), next(n);
    // The state starts at B, the last unit vector, which is the state one step after the impulse.
    x[n - 1] = 1.0;
    const double* last_row = r.a.data() + (n - 1);
    for (uint64_t k = 1; k <= last; ++k) {
        // Starting from negative zero keeps the sign of a sum made up of negative zeros; a start
        // at +0.0 would turn it positive.
        double s = -0.0;
        for (uint64_t j = 0; j < n; ++j) s += r.c[j] * x[j];
        // The output is read before the state advances, so h[k] is C A^(k-1) B / ts. For the
        // numerator {1}, the denominator {1, -0.5} and ts = 0.1, h runs 0, 10, 5, 2.5.
        h.push_back(s * inv);
        // x <- A x: the shift of the companion rows and the closing row.
        double closing = 0.0;
        // Walks along the last row, whose entries lie n apart in column-major storage. The sum
        // needs the old state, so the new one is written to a separate buffer and swapped in
        // afterwards.
        for (uint64_t j = 0; j < n; ++j) closing += last_row[j * n] * x[j];
        for (uint64_t i = 0; i + 1 < n; ++i) next[i] = x[i + 1];
        next[n - 1] = closing;
        x.swap(next);
    }
    // The grid may skip samples: times 0 and 0.3 with ts = 0.1 read h[0] and h[3].
    for (uint64_t i : index) out.push_back(h[i]);
    return out;
}

// The largest column sum of absolute values of an n x n column-major matrix.
double one_norm(const std::vector<double>& m, uint64_t n) {
    // Serves both to choose the scaling and to stop the series in continuous_sample. For the
    // companion matrix with rows 0 1 and -2 -3, the column sums are 2 and 4, so the result is 4.
    double best = 0.0;
    for (uint64_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (uint64_t i = 0; i < n; ++i) s += std::fabs(m[i + j * n]);
        best = std::max(best, s);
    }
    return best;
}

// out = (f m) / k for a scaled companion matrix m: its only non-zero entries are the superdiagonal and
// the last row, so column j of the product is f[:, j-1] m[j-1, j] + f[:, n-1] m[n-1, j] (the terms
// of the full sum that are not exact zeros, in the same order).
void companion_product(const double* f, const double* m, uint64_t n, double k, double* out) {
    // out must not overlap f: column j is built from column j - 1 and the last column of f, which
    // writing in place would already have changed.
    const double* f_last = f + (n - 1) * n;
    const double* m_last = m + (n - 1);
    // Column 0 has no entry above the diagonal, so the last row alone contributes.
    for (uint64_t i = 0; i < n; ++i) out[i] = (f_last[i] * m_last[0]) / k;
    for (uint64_t j = 1; j < n; ++j) {
        const double* f_prev = f + (j - 1) * n;
        const double up = m[(j - 1) + j * n], last = m_last[j * n];
        double* o = out + j * n;
        for (uint64_t i = 0; i < n; ++i) o[i] = (f_prev[i] * up + f_last[i] * last) / k;
    }
}

// out = e e for 8 x 8 column-major blocks (orders up to 8 are padded with zeros), four columns at a
// time in registers (vector lanes alias their doubles); each element still adds its products in the order k = 0..7.
typedef double Lanes __attribute__((vector_size(32), aligned(8)));
// Defines one kernel body that can be built for different instruction sets. For each group of four
// columns, lo gathers rows 0 to 3 and hi rows 4 to 7, and the results are stored after the k loop.
// The pointers are declared __restrict, so e and out must be separate blocks; square_repeatedly
// passes two different arrays.
#define QV_SQUARE_BLOCK(name, attributes)                                                 \
    attributes void name(const double* __restrict e, double* __restrict out) {          \
        for (int jb = 0; jb < 8; jb += 4) {                                               \
            Lanes lo[4] = {}, hi[4] = {};                                                 \
            _Pragma("GCC unroll 8") for (int k = 0; k < 8; ++k) {                                                 \
                const Lanes a_lo = *reinterpret_cast<const Lanes*>(e + 8 * k);            \
                const Lanes a_hi = *reinterpret_cast<const Lanes*>(e + 8 * k + 4);        \
                _Pragma("GCC unroll 4") for (int j = 0; j < 4; ++j) {                     \
                    const double b = e[k + 8 * (jb + j)];                                 \
                    lo[j] += a_lo * b;                                                    \
                    hi[j] += a_hi * b;                                                    \
                }                                                                         \
            }                                                                             \
            _Pragma("GCC unroll 4") for (int j = 0; j < 4; ++j) {                         \
                *reinterpret_cast<Lanes*>(out + 8 * (jb + j)) = lo[j];                    \
                *reinterpret_cast<Lanes*>(out + 8 * (jb + j) + 4) = hi[j];                \
            }                                                                             \
        }                                                                                 \
    }
// The first version uses the build's default instruction set; the second may use AVX2 and must run
// just on processors that have it, which square_repeatedly checks.
QV_SQUARE_BLOCK(square_block_generic, )
QV_SQUARE_BLOCK(square_block_avx2, __attribute__((target("avx2"))))
#undef QV_SQUARE_BLOCK

// e <- e^(2^s) for an n x n column-major e.
void square_repeatedly(std::vector<double>& e, std::vector<double>& tmp, uint64_t n, int s) {
    // Larger orders do not fit the fixed block and go through the general product. The swap puts
    // the newest power back in e after each step, with tmp as the other buffer of n * n elements.
    if (n > 8) {
        namespace la = common::dense_linalg;
        for (int k = 0; k < s; ++k) {
            la::multiply(la::Op::None, la::Op::None, n, n, n, e.data(), n, e.data(), n, tmp.data());
            e.swap(tmp);
        }
        return;
    }
    // The processor is asked once, and later calls reuse the answer.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // block starts as zeros so that smaller orders are padded. next needs no initial value,
    // because the kernel writes all 64 entries before any is read.
    alignas(32) double block[64] = {}, next[64];
    // Moves from columns of stride n to columns of stride 8; the loop at the end reverses this.
    for (uint64_t j = 0; j < n; ++j)
        for (uint64_t i = 0; i < n; ++i) block[i + 8 * j] = e[i + j * n];
    for (int k = 0; k < s; ++k) {
        avx2 ? square_block_avx2(block, next) : square_block_generic(block, next);
        // Only the n x n block is taken back: the padding stays exactly zero (0 * inf would leave NaN).
        for (uint64_t j = 0; j < n; ++j) std::copy_n(next + 8 * j, n, block + 8 * j);
    }
    for (uint64_t j = 0; j < n; ++j)
        for (uint64_t i = 0; i < n; ++i) e[i + j * n] = block[i + 8 * j];
}

// C exp(A t) e_n by scaling and squaring around the truncated Taylor series.
double continuous_sample(const Realisation& r, double t, std::vector<double>* scratch) {
    // The four scratch matrices hold the scaled A t, the running sum, the current series term and
    // a product buffer. They need n * n elements each, and their old contents are overwritten, so
    // one set serves all samples.
    const uint64_t n = r.n, nn = n * n;
    std::vector<double>&m = scratch[0], &e = scratch[1], &f = scratch[2], &tmp = scratch[3];
    for (uint64_t k = 0; k < nn; ++k) m[k] = r.a[k] * t;
    const double norm = one_norm(m, n);
    int s = 0;
    // Picks s so that the norm divided by 2^s is at most 0.5, where the series converges quickly.
    // A norm of 3 has log2 of about 1.58, which rounds up to 2 and gives s = 3, and 3 / 8 is
    // 0.375. A norm of 0.5 or less needs no scaling.
    if (norm > 0.5) s = static_cast<int>(std::max(std::ceil(std::log2(norm)), 0.0)) + 1;
    const double scale = std::ldexp(1.0, s);
    for (uint64_t k = 0; k < nn; ++k) m[k] /= scale;
    std::fill(e.begin(), e.end(), 0.0);
    std::fill(f.begin(), f.end(), 0.0);
    // Both the sum and the current term start as the identity, which is term 0 of the series.
    for (uint64_t i = 0; i < n; ++i) e[i + i * n] = f[i + i * n] = 1.0;
    // Step k multiplies the previous term by m / k, so f holds m^k / k!. With the norm at most
    // 0.5, the term's norm is bounded by 0.5^k / k!, about 7e-16 at k = 14, so the loop normally
    // ends well before 48.
    for (int k = 1; k <= 48; ++k) {
        companion_product(f.data(), m.data(), n, k, tmp.data());
        f.swap(tmp);
        for (uint64_t i = 0; i < nn; ++i) e[i] = e[i] + f[i];
        // Tested after the addition, so the last small term is still part of the sum.
        if (one_norm(f, n) <= 1e-14) break;
    }
    // Undoes the scaling by squaring s times: with s = 3 the result is raised to the 8th power.
    square_repeatedly(e, tmp, n, s);
    double sum = -0.0;
    // Multiplying by B, the last unit vector, picks the last column of the exponential, so no full
    // product is needed. At t = 0 the exponential is the identity and the sample is the last entry
    // of C.
    const double* last_column = e.data() + (n - 1) * n;
    for (uint64_t i = 0; i < n; ++i) sum += last_column[i] * r.c[i];
    return sum;
}

// Computes each sample directly from its own time instead of stepping from the one before, so the
// grid may be uneven and errors do not carry over. For the numerator {1} and the denominator {1,
// 2} the samples are exp(-2t).
std::vector<double> continuous_response(const Realisation& r, const std::vector<double>& grid) {
    std::vector<double> out;
    out.reserve(grid.size());
    if (r.zero) {
        for (size_t k = 0; k < grid.size(); ++k) out.push_back(0.0);
        return out;
    }
    std::vector<double> scratch[4];
    for (auto& s : scratch) s.resize(r.n * r.n);
    for (double t : grid) out.push_back(continuous_sample(r, t, scratch));
    return out;
}

// Checks the model, then the argument count, then the time, and simulates once all three hold. A
// call with an unsupported model and too many arguments is therefore reported for the model.
BuiltinResult impulse_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(too_few_arguments(1, 0));
    const Value model_value = QV_TRY(gather_if_needed(args[0]));
    // Asks for real or logical coefficients, which is why realise can work from the real parts
    // alone.
    auto read = read_tf_model(model_value, CoefficientKinds::RealOrLogical);
    if (!read)
        return qv::fail(kErrors.row(read.error().kind == ModelFaultKind::InvalidModel ? kInvalidModel : kUnsupportedModel,
                                    std::move(read.error().detail)));
    const TfModel model = std::move(read).value();
    // An empty numerator stands for the zero model. It skips both checks, as its response is 0
    // whatever the denominator.
    if (!model.numerator.empty()) {
        // Tested first so that a constant gain gets its own message; the length test below would
        // refuse it too, but in general terms.
        if (model.denominator.size() == 1)
            return qv::fail(kErrors.row(kUnsupportedModel,
                                        "static-gain transfer functions do not have a finite impulse-response vector"));
        // realise relies on this: the numerator must fit into n entries, one fewer than the
        // denominator has.
        if (model.numerator.size() >= model.denominator.size())
            return qv::fail(kErrors.row(kUnsupportedModel, "only strictly proper SISO tf models are currently supported"));
    }
    if (args.size() > 2)
        return qv::fail(kErrors.row(kInvalidArgument, "expected impulse(sys), impulse(sys, tFinal), or impulse(sys, t)"));
    const double ts = model.sample_time;
    TimeSpec time = Auto{};
    // The time is read after the model because a list of samples is checked against the model's
    // sample time.
    if (args.size() == 2) time = QV_TRY(read_time(QV_TRY(gather_if_needed(args[1])), ts));
    std::vector<double> grid = QV_TRY(make_grid(std::move(time), ts));
    const Realisation r = realise(model);
    // A positive sample time selects the discrete recursion; otherwise the matrix exponential is
    // used.
    std::vector<double> y = ts > 0.0 ? QV_TRY(discrete_response(r, grid, ts)) : continuous_response(r, grid);

    auto y_column = response_column(std::move(y));
    if (!y_column) return qv::fail(kErrors.row(kInternal, "failed to build response tensor: " + y_column.error()));
    // Three cases differ here: no count given returns the bare column, a count of 1 returns a list
    // holding it, and a count of 0 draws the response.
    const OutputCount count = requested_output_count();
    if (count && *count == 1) return Value(OutputList{{std::move(y_column).value()}});
    if (!count) return std::move(y_column).value();
    // The time column is built just for the calls that draw it or may return it; grid is moved
    // from here and not used again.
    auto t_column = response_column(std::move(grid));
    if (!t_column) return qv::fail(kErrors.row(kInternal, "failed to build time tensor: " + t_column.error()));
    if (*count == 0) {
        // Time goes first here, as the horizontal axis, whereas the outputs below put y first. A
        // discrete response is drawn as stems and a continuous one as a line.
        QV_TRY(draw_response(ts > 0.0 ? "stem" : "plot", {std::move(t_column).value(), std::move(y_column).value()}, {},
                             false));
        return Value(OutputList{});
    }
    // Reached with a count of 2 or more.
    auto out = response_outputs(count, {std::move(y_column).value(), std::move(t_column).value()});
    if (!out) return qv::fail(kErrors.row(kInternal, out.error()));
    return std::move(out).value();
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute or plot impulse responses.",
    .category = "control",
    .keywords = "impulse,control system,transfer function,response,tf",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Tensor>,
    .implementation = impulse_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::control::impulse
