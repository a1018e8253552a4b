// Test support: an acceleration provider whose device buffers are host vectors, installed for
// the calling thread while it lives. Its hooks log their calls and can be declined or made to fail.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/accel.hpp"

namespace marvex_runtime::testing {

using namespace marvex_builtins;

// The first of 2^32 buffer ids that no other call in this process is given: the block of a fake
// provider's buffers.
uint64_t unshared_buffer_ids();

class ThreadFakeProvider final : public AccelProvider {
public:
    // Out of line: the members' special functions are instantiated once, not in every test.
    ThreadFakeProvider();
    ~ThreadFakeProvider();
    ThreadFakeProvider(const ThreadFakeProvider&) = delete;
    ThreadFakeProvider& operator=(const ThreadFakeProvider&) = delete;

    // The library keeps marks of buffers (precision, transposes) in process-wide tables keyed by buffer
    // id, whose entries stay: so that no test's marks reach another's buffers, no two providers of a
    // process hand out one id. A provider numbers its buffers (the numbers tests pick and `next_buffer`
    // counts on from) inside a block of ids of its own; its logs, `downloaded` and its error texts show
    // the numbers ("#1", "#1000"). `buffers`, `exported` and `logical_buffers` are keyed by handle id.
    uint64_t buffer_id(uint64_t number) const { return first_id_ + number; }
    // The number of a buffer of this provider; any other id unchanged.
    uint64_t number_of(uint64_t id) const;

    // A handle naming a new buffer, number `number`; `shape` is what the handle records (empty: none).
    GpuTensorHandle upload(uint64_t number, HostTensor data, Shape shape);

    qv::Result<HostTensor, AccelError> download(const GpuTensorHandle& h) override;
    qv::Status<AccelError> free(const GpuTensorHandle& h) override;
    uint32_t device_id() const override;
    DeviceInfo device_info() const override;
    ProviderPrecision precision() const override;
    qv::Result<double, AccelError> read_scalar(const GpuTensorHandle& h, uint64_t i) override;

    // Every hook below and `free` log their calls: the hook's name, then its buffers as "#id",
    // shapes as "[2, 3]", axes as "0,1" and values, e.g. "ones [2, 3]", "fill_like #7 3",
    // "free #9", "reduce_sum_dim #3 1", "reshape #1000 [12, 1]", "logical_islogical #1".
    // A hook named in `declined` answers as a provider without it does (the interface's default);
    // `fail_on[hook] = n` fails the n-th call of the hook (0: every call). `download` is not logged
    // but obeys `fail_on` too; the buffers it read back are in `downloaded`.
    std::vector<std::string> calls;
    std::vector<uint64_t> downloaded;
    std::set<std::string> declined;
    std::map<std::string, int> fail_on;
    ProviderPrecision native_precision = ProviderPrecision::F64;
    DeviceInfo info{0, "fake", "test", std::nullopt, std::nullopt};  // what device_info answers
    std::set<uint64_t> logical_buffers;  // what logical_islogical answers true for
    uint64_t next_buffer = 1000;

    // --- Plotting exports, logged as "export_buffer #id" and "export_plot_device": the buffer
    // registered under the handle's buffer id in `exported` (none when absent), and `plot_device`.
    std::map<uint64_t, ExportedBuffer> exported;
    std::shared_ptr<void> plot_device;
    std::optional<ExportedBuffer> export_buffer(const GpuTensorHandle& h) override;
    std::shared_ptr<void> export_plot_device() override;

    // --- Creation hooks.
    DeviceResult upload(const HostTensorView& host) override;
    DeviceResult zeros(std::span<const uint64_t> shape) override;
    DeviceResult zeros_like(const GpuTensorHandle& p) override;
    DeviceResult ones(std::span<const uint64_t> shape) override;
    DeviceResult ones_like(const GpuTensorHandle& p) override;
    DeviceResult fill(std::span<const uint64_t> shape, double value) override;
    DeviceResult fill_like(const GpuTensorHandle& p, double value) override;
    DeviceResult eye(std::span<const uint64_t> shape) override;
    DeviceResult eye_like(const GpuTensorHandle& p) override;
    DeviceResult repmat(const GpuTensorHandle& h, std::span<const uint64_t> factors) override;

    // --- Elementwise arithmetic hooks.
    DeviceResult elem_add(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult elem_sub(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult elem_mul(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult elem_div(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult elem_pow(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult elem_hypot(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult scalar_add(const GpuTensorHandle& h, double s) override;
    DeviceResult scalar_sub(const GpuTensorHandle& h, double s) override;
    DeviceResult scalar_rsub(const GpuTensorHandle& h, double s) override;
    DeviceResult scalar_mul(const GpuTensorHandle& h, double s) override;
    DeviceResult scalar_div(const GpuTensorHandle& h, double s) override;
    DeviceResult scalar_rdiv(const GpuTensorHandle& h, double s) override;

    // --- Random hooks: uniform and normal values are all `uniform_value`; the state word is kept.
    double uniform_value = 0.5;
    std::optional<uint64_t> rng_state;
    DeviceResult random_uniform(std::span<const uint64_t> shape) override;
    DeviceResult random_uniform_like(const GpuTensorHandle& p) override;
    // Integer draws are all the lower bound.
    DeviceResult random_integer_range(int64_t lower, int64_t upper, std::span<const uint64_t> shape) override;
    DeviceResult random_integer_like(const GpuTensorHandle& p, int64_t lower, int64_t upper) override;
    DeviceResult random_normal(std::span<const uint64_t> shape) override;
    DeviceResult random_normal_like(const GpuTensorHandle& p) override;
    // Permutations are the identity's first k entries.
    DeviceResult random_permutation_like(const GpuTensorHandle& p, uint64_t n, uint64_t k) override;
    // Distribution samples are all the first parameter.
    DeviceResult random_exponential(double mu, std::span<const uint64_t> shape) override;
    DeviceResult random_normal_scaled(double mu, double sigma, std::span<const uint64_t> shape) override;
    DeviceResult random_uniform_range(double a, double b, std::span<const uint64_t> shape) override;
    qv::Status<AccelError> set_rng_state(uint64_t state) override;

    // --- Elementwise unary hooks: the real element function on every element.
    DeviceResult unary_abs(const GpuTensorHandle& h) override;
    DeviceResult unary_sign(const GpuTensorHandle& h) override;
    DeviceResult unary_angle(const GpuTensorHandle& h) override;
    DeviceResult unary_conj(const GpuTensorHandle& h) override;
    DeviceResult unary_real(const GpuTensorHandle& h) override;
    DeviceResult unary_imag(const GpuTensorHandle& h) override;
    DeviceResult unary_exp(const GpuTensorHandle& h) override;
    DeviceResult unary_expm1(const GpuTensorHandle& h) override;
    DeviceResult unary_log(const GpuTensorHandle& h) override;
    DeviceResult unary_log2(const GpuTensorHandle& h) override;
    DeviceResult unary_log10(const GpuTensorHandle& h) override;
    DeviceResult unary_log1p(const GpuTensorHandle& h) override;
    DeviceResult unary_sqrt(const GpuTensorHandle& h) override;
    DeviceResult unary_pow2(const GpuTensorHandle& h) override;
    DeviceResult unary_nextpow2(const GpuTensorHandle& h) override;
    DeviceResult unary_gamma(const GpuTensorHandle& h) override;
    DeviceResult unary_factorial(const GpuTensorHandle& h) override;
    DeviceResult unary_double(const GpuTensorHandle& h) override;
    DeviceResult unary_single(const GpuTensorHandle& h) override;
    DeviceResult pow2_scale(const GpuTensorHandle& f, const GpuTensorHandle& e) override;
    // The minimum as one element (NaN when an element is NaN).
    DeviceResult reduce_min(const GpuTensorHandle& h) override;

    // --- Trigonometry and rounding hooks: the C library's function on every element ("unary_sin #1",
    // "elem_atan2 #1 #2"); unary_fix truncates, unary_round rounds halves away from zero.
    DeviceResult unary_sin(const GpuTensorHandle& h) override;
    DeviceResult unary_cos(const GpuTensorHandle& h) override;
    DeviceResult unary_tan(const GpuTensorHandle& h) override;
    DeviceResult unary_asin(const GpuTensorHandle& h) override;
    DeviceResult unary_acos(const GpuTensorHandle& h) override;
    DeviceResult unary_atan(const GpuTensorHandle& h) override;
    DeviceResult unary_sinh(const GpuTensorHandle& h) override;
    DeviceResult unary_cosh(const GpuTensorHandle& h) override;
    DeviceResult unary_tanh(const GpuTensorHandle& h) override;
    DeviceResult unary_asinh(const GpuTensorHandle& h) override;
    DeviceResult unary_acosh(const GpuTensorHandle& h) override;
    DeviceResult unary_atanh(const GpuTensorHandle& h) override;
    DeviceResult unary_floor(const GpuTensorHandle& h) override;
    DeviceResult unary_fix(const GpuTensorHandle& h) override;
    DeviceResult unary_ceil(const GpuTensorHandle& h) override;
    DeviceResult unary_round(const GpuTensorHandle& h) override;
    DeviceResult elem_atan2(const GpuTensorHandle& a, const GpuTensorHandle& b) override;

    // --- Sequence, grid and span hooks: "linspace 0 1 5", "peaks 3", "peaks_xy #1 #2",
    // "reduce_max #1". linspace is k * step + start with the last element stop; the peaks hooks
    // fill their shape with `peaks_value`.
    double peaks_value = 7.0;
    DeviceResult linspace(double start, double stop, uint64_t count) override;
    DeviceResult peaks(uint64_t n) override;
    DeviceResult peaks_xy(const GpuTensorHandle& x, const GpuTensorHandle& y) override;
    DeviceResult reduce_max(const GpuTensorHandle& h) override;

    // --- Reduction hooks.
    DeviceResult permute(const GpuTensorHandle& h, std::span<const size_t> order) override;
    DeviceResult reshape(const GpuTensorHandle& h, std::span<const uint64_t> shape) override;
    // --- Shifting and index conversion hooks. "circshift #1 1,-2"; "find #1 2 last" (limit "-" when
    // absent); "ind2sub [2, 3] #1"; "sub2ind [2, 3] #1 #2 0,1 3". `find_values` off: no value buffer.
    DeviceResult circshift(const GpuTensorHandle& h, std::span<const int64_t> shifts) override;
    bool find_values = true;
    qv::Result<DeviceFindResult, AccelError> find(const GpuTensorHandle& h, std::optional<uint64_t> limit,
                                                  bool last) override;
    bool ind2sub_supported = true;
    bool supports_ind2sub() override;
    qv::Result<std::vector<GpuTensorHandle>, AccelError> ind2sub(std::span<const uint64_t> sizes,
                                                                std::span<const uint64_t> strides,
                                                                const GpuTensorHandle& h, uint64_t, uint64_t,
                                                                std::span<const uint64_t> index_shape) override;
    DeviceResult sub2ind(std::span<const uint64_t> sizes, std::span<const uint64_t> strides,
                         std::span<const GpuTensorHandle> subs, std::span<const uint8_t> scalar, uint64_t count,
                         std::span<const uint64_t> out_shape) override;
    DeviceResult reduce_sum(const GpuTensorHandle& h) override;
    DeviceResult reduce_sum_dim(const GpuTensorHandle& h, size_t axis) override;
    DeviceResult reduce_prod(const GpuTensorHandle& h) override;
    DeviceResult reduce_prod_dim(const GpuTensorHandle& h, size_t axis) override;
    DeviceResult reduce_mean(const GpuTensorHandle& h) override;
    DeviceResult reduce_mean_nd(const GpuTensorHandle& h, std::span<const size_t> axes) override;
    DeviceResult reduce_mean_dim(const GpuTensorHandle& h, size_t axis) override;
    DeviceResult map_nan_to_zero(const GpuTensorHandle& h) override;
    DeviceResult not_nan_mask(const GpuTensorHandle& h) override;

    // --- Sorting hooks: answer with `sorted` as it stands; without it they decline.
    SortResult sort_dim(const GpuTensorHandle& h, size_t dim, bool descending, uint8_t method) override;
    SortResult sortrows(const GpuTensorHandle& h, std::span<const SortRowsColumn> columns, uint8_t method) override;
    std::optional<SortedHost> sorted;
    // --- Set hooks: they answer with the prepared result, or decline without one.
    SetHostResult unique(const GpuTensorHandle& h, const UniqueOptions& o) override;
    SetHostResult union_(const GpuTensorHandle& a, const GpuTensorHandle& b, const UnionOptions& o) override;
    SetHostResult setdiff(const GpuTensorHandle& a, const GpuTensorHandle& b, const SetdiffOptions& o) override;
    IsMemberResult ismember(const GpuTensorHandle& a, const GpuTensorHandle& b, const IsMemberOptions& o) override;
    std::optional<std::vector<HostTensor>> set_answer;
    std::optional<ProviderIsMemberResult> member_answer;
    // "rows stable last", only the words that are set.
    static std::string set_options_text(bool rows, uint8_t order, uint8_t occurrence);
    // --- Comparison and logical hooks: 0/1 results.
    DeviceResult elem_eq(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult elem_ne(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult elem_lt(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult elem_le(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult elem_gt(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult elem_ge(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult logical_and(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult logical_or(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult logical_xor(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult logical_not(const GpuTensorHandle& h) override;
    DeviceResult logical_isinf(const GpuTensorHandle& h) override;
    DeviceResult logical_isfinite(const GpuTensorHandle& h) override;
    qv::Result<bool, AccelError> logical_islogical(const GpuTensorHandle& h) override;
    qv::Result<bool, AccelError> logical_isreal(const GpuTensorHandle& h) override;

    // --- Scan and difference hooks.
    DeviceResult diff_dim(const GpuTensorHandle& h, uint64_t order, size_t axis) override;

    // Logged as "cumsum_scan #1 0 reverse omitnan" (the flags only when set).
    DeviceResult cumsum_scan(const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan) override;
    DeviceResult cumprod_scan(const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan) override;

    // Logged like the scans above; plain loops, ties keep the first met, NaN as the builtins treat it.
    DevicePairResult cummax_scan(const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan) override;
    DevicePairResult cummin_scan(const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan) override;

    // Extrema hooks, logged as "elem_max #1 #2", "scalar_min #1 2", "reduce_max_dim #1 0". Plain
    // comparisons: the first NaN met wins a lane, ties keep the first met.
    DeviceResult elem_max(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult elem_min(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult scalar_max(const GpuTensorHandle& h, double s) override;
    DeviceResult scalar_min(const GpuTensorHandle& h, double s) override;
    DevicePairResult reduce_max_dim(const GpuTensorHandle& h, size_t axis) override;
    DevicePairResult reduce_min_dim(const GpuTensorHandle& h, size_t axis) override;

    // Logged as "gradient_dim #1 0 0.5"; one-sided at the ends of a line, central inside.
    DeviceResult gradient_dim(const GpuTensorHandle& h, size_t axis, double spacing) override;
    DeviceResult reduce_nnz(const GpuTensorHandle& h) override;
    DeviceResult reduce_nnz_dim(const GpuTensorHandle& h, size_t axis) override;
    // "reduce_std #1 0 1" (normalisation, NaN mode), "reduce_std_dim #1 1 0 1" (axis first).
    DeviceResult reduce_std(const GpuTensorHandle& h, uint8_t norm, uint8_t nan_mode) override;
    DeviceResult reduce_std_dim(const GpuTensorHandle& h, size_t axis, uint8_t norm, uint8_t nan_mode) override;
    DeviceResult reduce_median(const GpuTensorHandle& h) override;
    DeviceResult reduce_median_dim(const GpuTensorHandle& h, size_t axis) override;
    // The omit flag is logged as "omitnan" after the axis: "reduce_any_dim #1 0 omitnan".
    DeviceResult reduce_all(const GpuTensorHandle& h, bool omit) override;
    DeviceResult reduce_all_dim(const GpuTensorHandle& h, size_t axis, bool omit) override;
    DeviceResult reduce_any(const GpuTensorHandle& h, bool omit) override;
    DeviceResult reduce_any_dim(const GpuTensorHandle& h, size_t axis, bool omit) override;

    // --- Array-shape hooks: plain per-element loops over the stored host data.
    DeviceResult cat(std::span<const GpuTensorHandle> inputs, uint64_t dim) override;
    DeviceResult flip(const GpuTensorHandle& h, std::span<const size_t> axes) override;
    DeviceResult tril(const GpuTensorHandle& h, int64_t k) override;
    DeviceResult triu(const GpuTensorHandle& h, int64_t k) override;
    DeviceResult kron(const GpuTensorHandle& a, const GpuTensorHandle& b) override;

    // --- Linear-algebra hooks: "matmul #1 #2", "transpose #1", "dot #1 #2 2" and "cross #1 #2 -"
    // (the 1-based dimension, "-" when absent), "diag_extract #1 0". Plain loops over the stored
    // data of matrices (a shape [n] is n-by-1); dot and cross work along the dimension, by default
    // the first not 1 (dot) or the first of extent 3 (cross); a size mismatch fails the hook.
    DeviceResult matmul(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult transpose(const GpuTensorHandle& h) override;
    DeviceResult dot(const GpuTensorHandle& a, const GpuTensorHandle& b, std::optional<uint64_t> dim) override;
    DeviceResult cross(const GpuTensorHandle& a, const GpuTensorHandle& b, std::optional<uint64_t> dim) override;
    DeviceResult diag_extract(const GpuTensorHandle& h, int64_t offset) override;
    // "pagefun #1 #2 [2, 5, 4]" (the output shape): the product of every page pair, a page
    // dimension of 1 repeating that input's page.
    DeviceResult pagefun(const PagefunRequest& request) override;

    // --- Solver hooks: "mldivide #1 #2", "mrdivide #1 #2", "lu #1", "inv #1", "norm #1 5 2" (order code
    // and p), "cond #1 0", "pinv #1 -" and "rank #1 0.5" (tolerance, "-" when absent), "linsolve #1 #2 LT,need_rcond"
    // (the options set, "-" when none), "rcond #1". Gaussian elimination with partial pivoting on square
    // real matrices (other shapes fail the hook, and so do singular ones where a solve needs them): norm
    // answers the Frobenius norm for every order, cond the 1-norm condition and rcond its reciprocal,
    // pinv the inverse, rank the count of nonzero pivots, linsolve's R rcond's value.
    DeviceResult mldivide(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DeviceResult mrdivide(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    qv::Result<ProviderLuResult, AccelError> lu(const GpuTensorHandle& h) override;
    // "polyval #1 #2 mu=m,s": Horner over the stored coefficients at the (centred) points;
    // "polyint #1 k=c": the integral with the constant appended, shaped like the coefficients.
    DeviceResult polyval(const GpuTensorHandle& coefficients, const GpuTensorHandle& points,
                         const ProviderPolyvalOptions& options) override;
    DeviceResult polyint(const GpuTensorHandle& coefficients, double constant) override;
    // "polyder-single #1", "polyder-product #1 #2", "polyder-quotient #1 #2": the derivatives of the
    // stored coefficients as rows, untrimmed; "polyfit #1 #2 n=2 #3": coefficients 1 .. k, R the
    // identity, normr 0, df m - k (0 at least) and mu (0, 1).
    DeviceResult polyder_single(const GpuTensorHandle& p) override;
    DeviceResult polyder_product(const GpuTensorHandle& a, const GpuTensorHandle& b) override;
    DevicePairResult polyder_quotient(const GpuTensorHandle& u, const GpuTensorHandle& v) override;
    qv::Result<ProviderPolyfitResult, AccelError> polyfit(const GpuTensorHandle& x, const GpuTensorHandle& y,
                                                          uint64_t degree,
                                                          const std::optional<GpuTensorHandle>& weights) override;
    // "qr #1 econ=0 vector=1", "chol #1 lower=1", "eig #1 left=1": the input's copies stand for the
    // factors (identity permutations, info 0, eig's left vectors when asked for).
    qv::Result<ProviderQrResult, AccelError> qr(const GpuTensorHandle& h, bool economy, bool vector) override;
    // "qr_power_iter_operands #1" pairs the input with itself when `qr_power_pairs` is on;
    // "qr_power_iter #1 #1 #1" answers nothing (the qr hook follows) unless it fails.
    bool qr_power_pairs = false;
    std::optional<std::pair<GpuTensorHandle, GpuTensorHandle>> qr_power_iter_operands(
        const GpuTensorHandle& h) override;
    qv::Result<std::optional<ProviderQrResult>, AccelError> qr_power_iter(const GpuTensorHandle& h,
                                                                           const GpuTensorHandle& first,
                                                                           const GpuTensorHandle& second, bool economy,
                                                                           bool vector) override;
    qv::Result<ProviderCholResult, AccelError> chol(const GpuTensorHandle& h, bool lower) override;
    qv::Result<ProviderEigResult, AccelError> eig(const GpuTensorHandle& h, bool left) override;
    // "issymmetric #1 skew=1 0.5", "ishermitian #1 skew=0 0", "bandwidth #1", "symrcm #1": real square
    // matrices; the predicates compare exactly, symrcm answers the reversed identity order.
    qv::Result<bool, AccelError> issymmetric(const GpuTensorHandle& h, bool skew, double tolerance) override;
    qv::Result<bool, AccelError> ishermitian(const GpuTensorHandle& h, bool skew, double tolerance) override;
    qv::Result<ProviderBandwidth, AccelError> bandwidth(const GpuTensorHandle& h) override;
    qv::Result<std::vector<uint64_t>, AccelError> symrcm(const GpuTensorHandle& h) override;
    DeviceResult inv(const GpuTensorHandle& h) override;
    DeviceResult norm(const GpuTensorHandle& h, NormOrder order, double p) override;
    DeviceResult cond(const GpuTensorHandle& h, CondNorm norm) override;
    DeviceResult pinv(const GpuTensorHandle& h, std::optional<double> tolerance) override;
    DeviceResult rank(const GpuTensorHandle& h, std::optional<double> tolerance) override;
    qv::Result<ProviderLinsolveResult, AccelError> linsolve(const GpuTensorHandle& a, const GpuTensorHandle& b,
                                                            const LinsolveOptions& options) override;
    DeviceResult rcond(const GpuTensorHandle& h) override;

    // --- Fourier and signal hooks. "fft_dim #1 8 0" (length "-" when absent), "fft_extract_real #1",
    // "unary_sinc #1", "conv1d #1 #2 column 0" (or "row"), "conv2d #1 #2 1", "iir_filter #1 #2 #3 zi=#4 dim=0"
    // (zi "-" when absent), "hann_window 8 periodic" (or "symmetric"). The transforms are plain DFTs with
    // complex results; the convolutions plain loops over real data; the filter answers with a copy of x
    // and, when `iir_final_state`, a zero state of shape [order - 1, 1]; the windows are all ones.
    DeviceResult fft_dim(const GpuTensorHandle& h, std::optional<uint64_t> length, size_t dim) override;
    DeviceResult ifft_dim(const GpuTensorHandle& h, std::optional<uint64_t> length, size_t dim) override;
    DeviceResult fft_extract_real(const GpuTensorHandle& h) override;
    DeviceResult unary_sinc(const GpuTensorHandle& h) override;
    DeviceResult conv1d(const GpuTensorHandle& signal, const GpuTensorHandle& kernel, bool column,
                        uint8_t shape) override;
    DeviceResult conv2d(const GpuTensorHandle& input, const GpuTensorHandle& kernel, uint8_t shape) override;
    bool iir_final_state = true;
    qv::Result<IirFilterResult, AccelError> iir_filter(const GpuTensorHandle& b, const GpuTensorHandle& a,
                                                       const GpuTensorHandle& x,
                                                       const IirFilterOptions& options) override;
    DeviceResult hann_window(uint64_t n, bool periodic) override;
    DeviceResult hamming_window(uint64_t n, bool periodic) override;
    DeviceResult blackman_window(uint64_t n, bool periodic) override;

    // --- Summary-statistics hooks: "covariance #1 #2 - 0 0 0" (y and weights "-" when absent, then
    // the three option bytes), "corrcoef #1 1 0". Both answer an m-by-m matrix of zeros, m the
    // column count of x (and y).
    DeviceResult covariance(const GpuTensorHandle& x, const std::optional<GpuTensorHandle>& y,
                            const std::optional<GpuTensorHandle>& weights, const CovarianceOptions& options) override;
    DeviceResult corrcoef(const GpuTensorHandle& x, const CorrcoefOptions& options) override;

    // --- Image hooks: "fspecial 2 5 5 sigma=0.5 alpha=0" answers a kernel of ones of the requested
    // shape (3 x 3 for the fixed kinds); "imfilter #1 #2 fill=0 pad=1 shape=0 mode=0" answers a copy
    // of the image.
    DeviceResult fspecial(const FspecialRequest& request) override;
    DeviceResult imfilter(const GpuTensorHandle& image, const GpuTensorHandle& kernel,
                          const ImfilterOptions& options) override;

    std::map<uint64_t, HostTensor> buffers;

private:
    const uint64_t first_id_;
    static Shape subscripts(uint64_t k, const Shape& shape);
    static uint64_t offset(const Shape& sub, const Shape& shape);
    DeviceResult triangle(const std::string& hook, const GpuTensorHandle& h, int64_t k, bool lower);
    // Two operands of one shape along a dimension (the default when absent): the shape, the
    // dimension's extent and the element counts before and after it.
    struct Lanes {
        Shape shape;
        uint64_t before = 1, n = 1, after = 1;
    };
    static qv::Result<Lanes, AccelError> lanes(const std::string& hook, const HostTensor& a, const HostTensor& b,
                                               std::optional<uint64_t> dim, bool extent_three);
    static std::string scan_text(size_t axis, bool reverse, bool omit_nan);
    DevicePairResult extremum_scan(const std::string& op, const GpuTensorHandle& h, size_t axis, bool reverse,
                                   bool omit_nan, bool is_max);

    DeviceResult dft_along(const std::string& hook, const GpuTensorHandle& h, std::optional<uint64_t> length,
                           size_t dim, bool inverse);
    DeviceResult window(const std::string& hook, uint64_t n, bool periodic);
    // A square matrix stored under the handle; the hook fails for another shape.
    qv::Result<const HostTensor*, AccelError> square(const std::string& hook, const GpuTensorHandle& h);
    // X with A X = B for a square nonsingular A (column-major, B n-by-k).
    static qv::Result<std::vector<double>, AccelError> solve_square(const std::string& hook, const HostTensor& a,
                                                                    std::vector<double> b);
    // The 1-norm of A times that of its inverse (Inf when singular).
    static double one_norm_condition(const HostTensor& a);

    DevicePairResult extremum_along(const std::string& op, const GpuTensorHandle& h, size_t axis, bool is_max);

    enum class Op { Sum, Prod, Mean, Nnz, All, Any, AnyOmit };

    static std::string flagged(std::string text, bool omit);

    // Plain loops: each lane in its own order, NaN skipped or propagated.
    DeviceResult scan(const std::string& op, const GpuTensorHandle& h, size_t axis, bool reverse, bool omit_nan,
                      Op kind);

    // Logs the call, then answers a declined hook with the default's error and a failing one
    // with "<hook> failed".
    qv::Status<AccelError> begin(const std::string& hook, const std::string& operands);
    qv::Status<AccelError> answer(const std::string& hook);
    static std::string number_text(double x);
    static std::string shape_text(std::span<const uint64_t> shape);
    std::string handle_text(const GpuTensorHandle& h) const;
    template <class List>
    static std::string join(const List& items) {
        std::string out;
        for (auto x : items) out += (out.empty() ? "" : ",") + std::to_string(x);
        return out;
    }
    std::string operands_text(std::initializer_list<GpuTensorHandle> operands, const std::string& arg) const;
    DeviceResult store(HostTensor t);
    qv::Failure<AccelError> unknown(const GpuTensorHandle& h) const;
    // Two operands of the same element count, combined in storage order; the result takes a's shape.
    DeviceResult elem_op(const std::string& hook, const GpuTensorHandle& a, const GpuTensorHandle& b,
                         const std::function<double(double, double)>& f);
    // f(element, s) for every element.
    DeviceResult scalar_op(const std::string& hook, const GpuTensorHandle& h, double s,
                           const std::function<double(double, double)>& f);
    // f(element) for every element.
    DeviceResult unary_op(const std::string& hook, const GpuTensorHandle& h, const std::function<double(double)>& f);
    DeviceResult constant(Shape shape, double value);
    DeviceResult identity(Shape shape);
    DeviceResult whole(const std::string& op, const GpuTensorHandle& h, Op kind, const std::string& arg = "");
    DeviceResult along(const std::string& op, const GpuTensorHandle& h, std::vector<size_t> axes, Op kind);
    // The output slot of input element k: its coordinates with the reduced extents (1 in `out`) dropped.
    static uint64_t slot_of(const Shape& in, const Shape& out, uint64_t k);
    // Standard deviations by Welford's update in storage order, as the host computes them.
    DeviceResult deviation(const std::string& op, const GpuTensorHandle& h, std::vector<size_t> axes, uint8_t norm,
                           uint8_t nan_mode);
    // Each slot's values sorted: NaN when one is NaN, else the middle one or the mean of the middle pair.
    DeviceResult median(const std::string& op, const GpuTensorHandle& h, const std::vector<size_t>& axes,
                        const std::string& arg);
    // Plain loops: each output slot folds its elements in storage order.
    DeviceResult reduce(const std::string& op, const GpuTensorHandle& h, const std::vector<size_t>& axes, Op kind,
                        const std::string& arg);
};

}  // namespace marvex_runtime::testing
