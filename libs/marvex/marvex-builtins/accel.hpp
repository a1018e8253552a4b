// Acceleration providers: the registry through which the library finds the component that owns
// device buffers, and the per-buffer metadata the runtime records about device arrays.
//
// The library registers no provider itself; a host that embeds it may. Every caller has a
// no-provider path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {

enum class ProviderPrecision : uint8_t { F32 = 0, F64 = 1 };

// What download yields. When `complex` is set the data interleave real and imaginary parts.
struct HostTensor {
    std::vector<double> data;
    std::vector<uint64_t> shape;
    bool complex = false;
};

struct DeviceInfo {
    uint32_t device_id = 0;
    std::string name;
    std::string vendor;
    std::optional<std::string> backend;
    std::optional<uint64_t> memory_bytes;
};

// A provider error: an object with a text form that callers fold into their own messages.
using AccelError = qv::Error;

// Host data handed to upload: doubles in column-major order and their shape, borrowed for the call.
struct HostTensorView {
    std::span<const double> data;
    std::span<const uint64_t> shape;
};

// A new device buffer, or the provider's error.
using DeviceResult = qv::Result<GpuTensorHandle, AccelError>;
// Two new device buffers (values and indices), or the provider's error.
using DevicePairResult = qv::Result<std::pair<GpuTensorHandle, GpuTensorHandle>, AccelError>;

// What the sorting hooks yield, on the host: the reordered values and the one-based positions.
struct SortedHost {
    HostTensor values;
    HostTensor indices;
};
using SortResult = qv::Result<SortedHost, AccelError>;

// What the find hook yields: device columns of linear indices, rows, columns and, optionally, values.
struct DeviceFindResult {
    GpuTensorHandle indices;
    GpuTensorHandle rows;
    GpuTensorHandle cols;
    std::optional<GpuTensorHandle> values;
};

// One entry of a row sort's column list: a zero-based column and its direction.
struct SortRowsColumn {
    uint64_t index = 0;
    bool descending = false;
};

// Options of the set hooks: `order` 0 sorted, 1 stable; `occurrence` 0 first, 1 last.
struct UniqueOptions {
    bool rows = false;
    uint8_t order = 0;
    uint8_t occurrence = 0;
};
struct UnionOptions {
    bool rows = false;
    uint8_t order = 0;
};
struct SetdiffOptions {
    bool rows = false;
    uint8_t order = 0;
};
struct IsMemberOptions {
    bool rows = false;
};
// What unique (values, IA, IC), union (values, IA, IB) and setdiff (values, IA) yield, on the host.
using SetHostResult = qv::Result<std::vector<HostTensor>, AccelError>;
// What ismember yields: the 0/1 flags and the first positions, each with its shape.
struct ProviderIsMemberResult {
    std::vector<uint8_t> flags;
    std::vector<uint64_t> flags_shape;
    HostTensor positions;
};
using IsMemberResult = qv::Result<ProviderIsMemberResult, AccelError>;

// Options and results of the filter hook: the optional initial state and the 0-based dimension; the
// output and, when the provider keeps one, the final state.
struct IirFilterOptions {
    std::optional<GpuTensorHandle> zi;
    uint64_t dim = 0;
};
struct IirFilterResult {
    GpuTensorHandle output;
    std::optional<GpuTensorHandle> final_state;
};

// The linear solvers' arguments and results. The norm order and condition-norm codes of the norm
// and cond hooks (NormOrder::P carries its p beside the code).
enum class NormOrder : uint8_t { Two = 0, One = 1, Inf = 2, NegInf = 3, Zero = 4, Fro = 5, Nuc = 6, P = 7 };
enum class CondNorm : uint8_t { Two = 0, One = 1, Inf = 2, Fro = 3 };
// The structure hints of linsolve's option struct; `need_rcond` asks the hook for R.
struct LinsolveOptions {
    std::optional<double> rcond_threshold;
    bool lower = false;
    bool upper = false;
    bool rectangular = false;
    bool transposed = false;
    bool conjugate = false;
    bool symmetric = false;
    bool positive_definite = false;
    bool need_rcond = false;
};
// Options of the polyval hook: with mu the points are centred and scaled as (x - mean) / scale.
struct ProviderPolyvalOptions {
    std::optional<std::pair<double, double>> mu;
};
// What the polyfit hook yields: the coefficients of x (highest power first), the k x k factor R
// (column-major), the residual norm, the degrees of freedom and mu = (mean, scale).
struct ProviderPolyfitResult {
    std::vector<double> coefficients;
    std::vector<double> r;
    double normr = 0.0;
    double df = 0.0;
    std::pair<double, double> mu{0.0, 1.0};
};
// What the lu hook yields: the combined factors, L, U, the permutation matrix and the pivot vector
// (one-based row indices forming a permutation).
struct ProviderLuResult {
    GpuTensorHandle combined;
    GpuTensorHandle lower;
    GpuTensorHandle upper;
    GpuTensorHandle perm_matrix;
    GpuTensorHandle perm_vector;
};
// What the qr hook yields: Q, R, the permutation matrix and the pivot column (one-based).
struct ProviderQrResult {
    GpuTensorHandle q;
    GpuTensorHandle r;
    GpuTensorHandle perm_matrix;
    GpuTensorHandle perm_vector;
};
// What the chol hook yields: the factor and the one-based failing column (0 when positive definite).
struct ProviderCholResult {
    GpuTensorHandle factor;
    uint32_t info = 0;
};
// What the eig hook yields: the eigenvalue column, the diagonal matrix, the right eigenvectors and,
// when the provider has them, the left ones.
struct ProviderEigResult {
    GpuTensorHandle values;
    GpuTensorHandle diagonal;
    GpuTensorHandle right;
    std::optional<GpuTensorHandle> left;
};
// What the bandwidth hook yields: the lower and upper bandwidth.
struct ProviderBandwidth {
    uint32_t lower = 0;
    uint32_t upper = 0;
};
// What the linsolve hook yields: the solution and the reciprocal condition estimate.
struct ProviderLinsolveResult {
    GpuTensorHandle solution;
    double rcond = 0;
};

// A page-wise product request: the two input handles (A first), the result's shape ([rows of A,
// columns of B] then the broadcast page dimensions), the broadcast page dimensions, and each
// input's page dimensions padded with 1 to their rank (a 1 repeats that input's page).
struct PagefunRequest {
    std::vector<GpuTensorHandle> inputs;
    std::vector<uint64_t> output_shape;
    std::vector<uint64_t> page_dims;
    std::vector<std::vector<uint64_t>> input_page_dims;
};

// Options of the summary-statistics hooks, one byte each: the normalisation flag (0: N - 1, 1: N)
// and the rows mode (0 all, 1 omitted or complete rows, 2 pairwise); `reserved` is always 0.
struct CovarianceOptions {
    uint8_t normalization = 0;
    uint8_t reserved = 0;
    uint8_t rows = 0;
};
struct CorrcoefOptions {
    uint8_t normalization = 0;
    uint8_t rows = 0;
};

// The linear filter of imfilter and filter2: the border rule (0 constant fill_value, 1 replicate,
// 2 symmetric, 3 circular), the output size (0 same, 1 full, 2 valid) and the filter mode
// (0 correlation, 1 convolution).
enum class PaddingMode : uint8_t { Constant = 0, Replicate = 1, Symmetric = 2, Circular = 3 };
enum class FilterShape : uint8_t { Same = 0, Full = 1, Valid = 2 };
enum class FilterMode : uint8_t { Correlation = 0, Convolution = 1 };
struct ImfilterOptions {
    double fill_value = 0.0;
    PaddingMode padding = PaddingMode::Constant;
    FilterShape output_shape = FilterShape::Same;
    FilterMode filter_mode = FilterMode::Correlation;
};

// A kernel that fspecial asks the device to build: the kind code (0 average, 2 gaussian,
// 3 laplacian, 6 prewitt, 7 sobel, 8 unsharp) and its payload: rows and cols (average, gaussian),
// sigma (gaussian), alpha (laplacian, unsharp).
struct FspecialRequest {
    uint32_t kind = 0;
    uint32_t rows = 0;
    uint32_t cols = 0;
    double sigma = 0.0;
    double alpha = 0.0;
};

// A device array's buffer as the plot renderer takes it: the GPU layer's buffer (opaque), its element
// count and the precision of its elements.
struct ExportedBuffer {
    std::shared_ptr<void> buffer;
    uint64_t len = 0;
    ProviderPrecision precision = ProviderPrecision::F64;
};

// The provider interface as far as the runtime calls it; builtins of later families extend it.
// Providers live for the whole process; the registry holds plain references.
class AccelProvider {
public:
    virtual qv::Result<HostTensor, AccelError> download(const GpuTensorHandle& handle) = 0;
    virtual qv::Status<AccelError> free(const GpuTensorHandle& handle) = 0;
    virtual uint32_t device_id() const = 0;
    virtual DeviceInfo device_info() const = 0;
    virtual ProviderPrecision precision() const = 0;
    virtual qv::Result<double, AccelError> read_scalar(const GpuTensorHandle& handle, uint64_t linear_index) = 0;

    // The error a hook's default returns: "<hook>: not supported by this provider". Every hook
    // below declines by default, so a provider implements only the hooks it has kernels for and
    // the builtins fall back to the host for the rest.
    static qv::Failure<AccelError> decline(std::string_view hook);

    // Array creation (zeros, ones, fill, eye and uploads of host-built results). The *_like hooks
    // take the prototype's shape.
    virtual DeviceResult upload(const HostTensorView& host);

    // Plotting on the device: the buffer behind a device array and the GPU device the provider shares
    // with the plot renderer, both as the plot GPU layer's objects behind opaque shared handles.
    // Providers that cannot hand them out answer nothing.
    virtual std::optional<ExportedBuffer> export_buffer(const GpuTensorHandle& handle);
    virtual std::shared_ptr<void> export_plot_device();
    virtual DeviceResult zeros(std::span<const uint64_t> shape);
    virtual DeviceResult zeros_like(const GpuTensorHandle& prototype);
    virtual DeviceResult ones(std::span<const uint64_t> shape);
    virtual DeviceResult ones_like(const GpuTensorHandle& prototype);
    virtual DeviceResult fill(std::span<const uint64_t> shape, double value);
    virtual DeviceResult fill_like(const GpuTensorHandle& prototype, double value);
    virtual DeviceResult eye(std::span<const uint64_t> shape);
    virtual DeviceResult eye_like(const GpuTensorHandle& prototype);
    // The array tiled factors[k] times along dimension k.
    virtual DeviceResult repmat(const GpuTensorHandle& handle, std::span<const uint64_t> factors);

    // Elementwise arithmetic, each in a new buffer; the inputs stay valid. The elem_* hooks take
    // two operands of the same shape: a (op) b.
    virtual DeviceResult elem_add(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult elem_sub(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult elem_mul(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult elem_div(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult elem_pow(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult elem_hypot(const GpuTensorHandle& a, const GpuTensorHandle& b);
    // handle + s, handle - s, s - handle, handle * s, handle / s, s / handle.
    virtual DeviceResult scalar_add(const GpuTensorHandle& handle, double scalar);
    virtual DeviceResult scalar_sub(const GpuTensorHandle& handle, double scalar);
    virtual DeviceResult scalar_rsub(const GpuTensorHandle& handle, double scalar);
    virtual DeviceResult scalar_mul(const GpuTensorHandle& handle, double scalar);
    virtual DeviceResult scalar_div(const GpuTensorHandle& handle, double scalar);
    virtual DeviceResult scalar_rdiv(const GpuTensorHandle& handle, double scalar);

    // Random numbers (rand, randn, randi, randperm, rng and the distributions). Uniform and standard normal values in [0, 1) of a shape or of the prototype's
    // shape; `set_rng_state` hands the host generator's new state word to the device generator.
    virtual DeviceResult random_uniform(std::span<const uint64_t> shape);
    virtual DeviceResult random_uniform_like(const GpuTensorHandle& prototype);
    virtual DeviceResult random_normal(std::span<const uint64_t> shape);
    virtual DeviceResult random_normal_like(const GpuTensorHandle& prototype);
    virtual qv::Status<AccelError> set_rng_state(uint64_t state);
    // Integers drawn uniformly from [lower, upper] (randi).
    virtual DeviceResult random_integer_range(int64_t lower, int64_t upper, std::span<const uint64_t> shape);
    virtual DeviceResult random_integer_like(const GpuTensorHandle& prototype, int64_t lower, int64_t upper);
    // Exponential, scaled normal and uniform-range samples (exprnd, normrnd, unifrnd).
    virtual DeviceResult random_exponential(double mu, std::span<const uint64_t> shape);
    virtual DeviceResult random_normal_scaled(double mu, double sigma, std::span<const uint64_t> shape);
    virtual DeviceResult random_uniform_range(double a, double b, std::span<const uint64_t> shape);
    // The first k entries of a random permutation of 1..n, a row (randperm).
    virtual DeviceResult random_permutation_like(const GpuTensorHandle& prototype, uint64_t n, uint64_t k);

    // Reductions (sum, mean, prod) and the pieces of their device paths. Axes count from 0.
    virtual DeviceResult permute(const GpuTensorHandle& handle, std::span<const size_t> order);
    virtual DeviceResult reshape(const GpuTensorHandle& handle, std::span<const uint64_t> shape);
    virtual DeviceResult reduce_sum(const GpuTensorHandle& handle);
    virtual DeviceResult reduce_sum_dim(const GpuTensorHandle& handle, size_t axis);
    virtual DeviceResult reduce_prod(const GpuTensorHandle& handle);
    virtual DeviceResult reduce_prod_dim(const GpuTensorHandle& handle, size_t axis);
    virtual DeviceResult reduce_mean(const GpuTensorHandle& handle);
    // Axes ascending, without repeats.
    virtual DeviceResult reduce_mean_nd(const GpuTensorHandle& handle, std::span<const size_t> axes);
    virtual DeviceResult reduce_mean_dim(const GpuTensorHandle& handle, size_t axis);
    virtual DeviceResult map_nan_to_zero(const GpuTensorHandle& handle);
    // 1 where the element is not NaN, 0 where it is.
    virtual DeviceResult not_nan_mask(const GpuTensorHandle& handle);
    // Forward differences of `order` steps along the 0-based `axis`.
    virtual DeviceResult diff_dim(const GpuTensorHandle& handle, uint64_t order, size_t axis);
    // Running sums and products along the 0-based `axis`, from the end when `reverse`.
    virtual DeviceResult cumsum_scan(const GpuTensorHandle& handle, size_t axis, bool reverse, bool omit_nan);
    virtual DeviceResult cumprod_scan(const GpuTensorHandle& handle, size_t axis, bool reverse, bool omit_nan);
    // Numerical gradient along the 0-based `axis` with the sample spacing.
    virtual DeviceResult gradient_dim(const GpuTensorHandle& handle, size_t axis, double spacing);
    // Running extrema and their 1-based positions along the lanes.
    virtual DevicePairResult cummax_scan(const GpuTensorHandle& handle, size_t axis, bool reverse, bool omit_nan);
    virtual DevicePairResult cummin_scan(const GpuTensorHandle& handle, size_t axis, bool reverse, bool omit_nan);

    // max and min: elementwise extrema of two operands of the same shape and of an array and a
    // scalar; extrema along the 0-based `axis` (its extent becomes 1) with their 1-based positions.
    virtual DeviceResult elem_max(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult elem_min(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult scalar_max(const GpuTensorHandle& handle, double scalar);
    virtual DeviceResult scalar_min(const GpuTensorHandle& handle, double scalar);
    virtual DevicePairResult reduce_max_dim(const GpuTensorHandle& handle, size_t axis);
    virtual DevicePairResult reduce_min_dim(const GpuTensorHandle& handle, size_t axis);

    // Sorting. `method`: 0 auto, 1 real, 2 abs. Every slice along the zero-based `dim` sorted
    // stably, positions within the slice; the rows ordered stably by the listed columns.
    virtual SortResult sort_dim(const GpuTensorHandle& handle, size_t dim, bool descending, uint8_t method);
    virtual SortResult sortrows(const GpuTensorHandle& handle, std::span<const SortRowsColumn> columns, uint8_t method);
    // Set operations on device arrays, results on the host (`union_` is the hook "union").
    virtual SetHostResult unique(const GpuTensorHandle& handle, const UniqueOptions& options);
    virtual SetHostResult union_(const GpuTensorHandle& a, const GpuTensorHandle& b, const UnionOptions& options);
    virtual SetHostResult setdiff(const GpuTensorHandle& a, const GpuTensorHandle& b, const SetdiffOptions& options);
    virtual IsMemberResult ismember(const GpuTensorHandle& a, const GpuTensorHandle& b, const IsMemberOptions& options);
    // Comparisons and logical operators: 0/1 results in a new buffer. The binary hooks take two
    // operands of the same shape: a (op) b.
    virtual DeviceResult elem_eq(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult elem_ne(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult elem_lt(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult elem_le(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult elem_gt(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult elem_ge(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult logical_and(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult logical_or(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult logical_xor(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult logical_not(const GpuTensorHandle& handle);
    virtual DeviceResult logical_isinf(const GpuTensorHandle& handle);
    virtual DeviceResult logical_isfinite(const GpuTensorHandle& handle);
    // What the provider knows of a buffer: whether it holds logical data, whether it is real.
    virtual qv::Result<bool, AccelError> logical_islogical(const GpuTensorHandle& handle);
    virtual qv::Result<bool, AccelError> logical_isreal(const GpuTensorHandle& handle);
    // Counts of nonzero elements (NaN counts): the whole array as one element, or along an axis.
    virtual DeviceResult reduce_nnz(const GpuTensorHandle& handle);
    virtual DeviceResult reduce_nnz_dim(const GpuTensorHandle& handle, size_t axis);
    // Standard deviations over all elements or along an axis; normalisation 0 sample (n - 1) or
    // 1 population (n), NaN mode 0 include or 1 omit.
    virtual DeviceResult reduce_std(const GpuTensorHandle& handle, uint8_t normalization, uint8_t nan_mode);
    virtual DeviceResult reduce_std_dim(const GpuTensorHandle& handle, size_t axis, uint8_t normalization,
                                        uint8_t nan_mode);
    // Medians over all elements or along an axis.
    virtual DeviceResult reduce_median(const GpuTensorHandle& handle);
    virtual DeviceResult reduce_median_dim(const GpuTensorHandle& handle, size_t axis);
    // Truth reductions (1 or 0 per slot; NaN counts as nonzero, for any unless `omit_nan`).
    virtual DeviceResult reduce_all(const GpuTensorHandle& handle, bool omit_nan);
    virtual DeviceResult reduce_all_dim(const GpuTensorHandle& handle, size_t axis, bool omit_nan);
    virtual DeviceResult reduce_any(const GpuTensorHandle& handle, bool omit_nan);
    virtual DeviceResult reduce_any_dim(const GpuTensorHandle& handle, size_t axis, bool omit_nan);

    // Elementwise unary mathematics and the float casts, each in a new buffer; the input stays
    // valid. unary_imag of a real array gives zeros of its shape.
    virtual DeviceResult unary_abs(const GpuTensorHandle& handle);
    virtual DeviceResult unary_sign(const GpuTensorHandle& handle);
    virtual DeviceResult unary_angle(const GpuTensorHandle& handle);
    virtual DeviceResult unary_conj(const GpuTensorHandle& handle);
    virtual DeviceResult unary_real(const GpuTensorHandle& handle);
    virtual DeviceResult unary_imag(const GpuTensorHandle& handle);
    virtual DeviceResult unary_exp(const GpuTensorHandle& handle);
    virtual DeviceResult unary_expm1(const GpuTensorHandle& handle);
    virtual DeviceResult unary_log(const GpuTensorHandle& handle);
    virtual DeviceResult unary_log2(const GpuTensorHandle& handle);
    virtual DeviceResult unary_log10(const GpuTensorHandle& handle);
    virtual DeviceResult unary_log1p(const GpuTensorHandle& handle);
    virtual DeviceResult unary_sqrt(const GpuTensorHandle& handle);
    virtual DeviceResult unary_pow2(const GpuTensorHandle& handle);
    virtual DeviceResult unary_nextpow2(const GpuTensorHandle& handle);
    virtual DeviceResult unary_gamma(const GpuTensorHandle& handle);
    virtual DeviceResult unary_factorial(const GpuTensorHandle& handle);
    virtual DeviceResult unary_double(const GpuTensorHandle& handle);
    virtual DeviceResult unary_single(const GpuTensorHandle& handle);
    // f .* 2.^e for two operands of the same shape.
    virtual DeviceResult pow2_scale(const GpuTensorHandle& f, const GpuTensorHandle& e);
    // The minimum of all elements as one element.
    virtual DeviceResult reduce_min(const GpuTensorHandle& handle);

    // Trigonometry and rounding, each in a new buffer; the input stays valid. Builtins whose real
    // results leave the real line outside a domain ask the device for its minimum (and maximum) first.
    virtual DeviceResult unary_sin(const GpuTensorHandle& handle);
    virtual DeviceResult unary_cos(const GpuTensorHandle& handle);
    virtual DeviceResult unary_tan(const GpuTensorHandle& handle);
    virtual DeviceResult unary_asin(const GpuTensorHandle& handle);
    virtual DeviceResult unary_acos(const GpuTensorHandle& handle);
    virtual DeviceResult unary_atan(const GpuTensorHandle& handle);
    virtual DeviceResult unary_sinh(const GpuTensorHandle& handle);
    virtual DeviceResult unary_cosh(const GpuTensorHandle& handle);
    virtual DeviceResult unary_tanh(const GpuTensorHandle& handle);
    virtual DeviceResult unary_asinh(const GpuTensorHandle& handle);
    virtual DeviceResult unary_acosh(const GpuTensorHandle& handle);
    virtual DeviceResult unary_atanh(const GpuTensorHandle& handle);
    virtual DeviceResult unary_floor(const GpuTensorHandle& handle);
    virtual DeviceResult unary_fix(const GpuTensorHandle& handle);
    virtual DeviceResult unary_ceil(const GpuTensorHandle& handle);
    virtual DeviceResult unary_round(const GpuTensorHandle& handle);
    // The four-quadrant arctangent of a over b, for two operands of one shape.
    virtual DeviceResult elem_atan2(const GpuTensorHandle& a, const GpuTensorHandle& b);

    // Sequences, grids and spans (colon, linspace, logspace, peaks, range): a 1-by-count row evenly
    // spaced from start to stop; the n-by-n peaks surface over [-3, 3]^2 and the surface at the
    // points of two coordinate arrays of one shape; the maximum of all elements as one element.
    virtual DeviceResult linspace(double start, double stop, uint64_t count);
    virtual DeviceResult peaks(uint64_t n);
    virtual DeviceResult peaks_xy(const GpuTensorHandle& x, const GpuTensorHandle& y);
    virtual DeviceResult reduce_max(const GpuTensorHandle& handle);

    // Array shape: the inputs joined along the 1-based `dim`; reversed along 0-based axes; the
    // lower or upper triangle of every page relative to diagonal k (the rest zero); a (x) b.
    virtual DeviceResult cat(std::span<const GpuTensorHandle> inputs, uint64_t dim);
    virtual DeviceResult flip(const GpuTensorHandle& handle, std::span<const size_t> axes);
    virtual DeviceResult tril(const GpuTensorHandle& handle, int64_t k);
    virtual DeviceResult triu(const GpuTensorHandle& handle, int64_t k);
    virtual DeviceResult kron(const GpuTensorHandle& a, const GpuTensorHandle& b);

    // Reshaping, shifting and index conversion (circshift, find, ind2sub, sub2ind).
    // The array rotated by shifts[k] along dimension k (one signed shift per dimension, unreduced).
    virtual DeviceResult circshift(const GpuTensorHandle& handle, std::span<const int64_t> shifts);
    // The first (or last, when `last`) `limit` nonzero elements (all without a limit): 1-based
    // linear indices, rows and columns as columns of doubles, and the values when the provider has them.
    virtual qv::Result<DeviceFindResult, AccelError> find(const GpuTensorHandle& handle, std::optional<uint64_t> limit,
                                                          bool last);
    // Whether `ind2sub` converts on the device.
    virtual bool supports_ind2sub();
    // One subscript array per dimension of `sizes` (each shaped `index_shape`) from 1-based linear
    // indices; all extents, strides and counts below 2^32.
    virtual qv::Result<std::vector<GpuTensorHandle>, AccelError> ind2sub(std::span<const uint64_t> sizes,
                                                                        std::span<const uint64_t> strides,
                                                                        const GpuTensorHandle& indices,
                                                                        uint64_t total, uint64_t count,
                                                                        std::span<const uint64_t> index_shape);
    // 1-based linear indices (shaped `out_shape`, `count` of them) from one subscript array per
    // dimension; `scalar[k]` is 1 when subscript k has one element, used at every position.
    virtual DeviceResult sub2ind(std::span<const uint64_t> sizes, std::span<const uint64_t> strides,
                                 std::span<const GpuTensorHandle> subscripts, std::span<const uint8_t> scalar,
                                 uint64_t count, std::span<const uint64_t> out_shape);

    // Linear algebra: the matrix product a * b; the transpose of a matrix (rank 1 or 2); dot and
    // cross products along the 1-based `dim` (absent: the builtin's default dimension); the k-th
    // diagonal of a matrix as a column.
    virtual DeviceResult matmul(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult transpose(const GpuTensorHandle& handle);
    virtual DeviceResult dot(const GpuTensorHandle& a, const GpuTensorHandle& b, std::optional<uint64_t> dim);
    virtual DeviceResult cross(const GpuTensorHandle& a, const GpuTensorHandle& b, std::optional<uint64_t> dim);
    virtual DeviceResult diag_extract(const GpuTensorHandle& handle, int64_t offset);
    // The matrix product of every page pair of a request, laid out column-major in its output shape.
    virtual DeviceResult pagefun(const PagefunRequest& request);
    // Linear solvers: a \ b and a / b; the LU factors of a square matrix; the inverse; one norm or
    // condition number as a one-element array; the pseudo-inverse and the numerical rank with an
    // optional tolerance; a solve with linsolve's options; the reciprocal condition number.
    virtual DeviceResult mldivide(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DeviceResult mrdivide(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual qv::Result<ProviderLuResult, AccelError> lu(const GpuTensorHandle& handle);
    // Polynomials: the real coefficients (highest power first) at every point, shaped like the points;
    // the integral of a real coefficient vector with the constant appended.
    virtual DeviceResult polyval(const GpuTensorHandle& coefficients, const GpuTensorHandle& points,
                                 const ProviderPolyvalOptions& options);
    virtual DeviceResult polyint(const GpuTensorHandle& coefficients, double constant);
    // The derivative of one coefficient vector, of the product of two, and of their quotient
    // (numerator, denominator); the least-squares fit of a degree with optional weights.
    virtual DeviceResult polyder_single(const GpuTensorHandle& p);
    virtual DeviceResult polyder_product(const GpuTensorHandle& a, const GpuTensorHandle& b);
    virtual DevicePairResult polyder_quotient(const GpuTensorHandle& u, const GpuTensorHandle& v);
    virtual qv::Result<ProviderPolyfitResult, AccelError> polyfit(const GpuTensorHandle& x, const GpuTensorHandle& y,
                                                                  uint64_t degree,
                                                                  const std::optional<GpuTensorHandle>& weights);
    // Factorisations: qr's economy size and pivot column, chol's lower triangle, eig's left vectors.
    virtual qv::Result<ProviderQrResult, AccelError> qr(const GpuTensorHandle& handle, bool economy, bool vector);
    // qr by power iteration on operands the provider keeps beside the input: the pair (none by
    // default), then the factors of that pair, or none when the provider leaves it to the qr hook.
    virtual std::optional<std::pair<GpuTensorHandle, GpuTensorHandle>> qr_power_iter_operands(
        const GpuTensorHandle& handle);
    virtual qv::Result<std::optional<ProviderQrResult>, AccelError> qr_power_iter(const GpuTensorHandle& handle,
                                                                                   const GpuTensorHandle& first,
                                                                                   const GpuTensorHandle& second,
                                                                                   bool economy, bool vector);
    virtual qv::Result<ProviderCholResult, AccelError> chol(const GpuTensorHandle& handle, bool lower);
    virtual qv::Result<ProviderEigResult, AccelError> eig(const GpuTensorHandle& handle, bool left);
    // Structure queries: the symmetry predicates (skew test, absolute tolerance), the bandwidth and the
    // reverse Cuthill-McKee order (0-based vertices).
    virtual qv::Result<bool, AccelError> issymmetric(const GpuTensorHandle& handle, bool skew, double tolerance);
    virtual qv::Result<bool, AccelError> ishermitian(const GpuTensorHandle& handle, bool skew, double tolerance);
    virtual qv::Result<ProviderBandwidth, AccelError> bandwidth(const GpuTensorHandle& handle);
    virtual qv::Result<std::vector<uint64_t>, AccelError> symrcm(const GpuTensorHandle& handle);
    virtual DeviceResult inv(const GpuTensorHandle& handle);
    virtual DeviceResult norm(const GpuTensorHandle& handle, NormOrder order, double p);
    virtual DeviceResult cond(const GpuTensorHandle& handle, CondNorm norm);
    virtual DeviceResult pinv(const GpuTensorHandle& handle, std::optional<double> tolerance);
    virtual DeviceResult rank(const GpuTensorHandle& handle, std::optional<double> tolerance);
    virtual qv::Result<ProviderLinsolveResult, AccelError> linsolve(const GpuTensorHandle& a, const GpuTensorHandle& b,
                                                                    const LinsolveOptions& options);
    virtual DeviceResult rcond(const GpuTensorHandle& handle);

    // Fourier transforms and signal processing. The transform along the 0-based `dim`, zero-padded or
    // truncated to `length` (absent: the dimension's extent); the inverse is scaled by 1/length.
    virtual DeviceResult fft_dim(const GpuTensorHandle& handle, std::optional<uint64_t> length, size_t dim);
    virtual DeviceResult ifft_dim(const GpuTensorHandle& handle, std::optional<uint64_t> length, size_t dim);
    // The real parts of complex device data, same shape.
    virtual DeviceResult fft_extract_real(const GpuTensorHandle& handle);
    // The normalised sinc of real data; the default declines with "unary_sinc not supported by provider".
    virtual DeviceResult unary_sinc(const GpuTensorHandle& handle);
    // Whether the provider computes in double precision (default: its precision is F64).
    virtual bool supports_double() const;
    // Convolutions; `shape` 0 full, 1 same, 2 valid; `column` asks for a column result.
    virtual DeviceResult conv1d(const GpuTensorHandle& signal, const GpuTensorHandle& kernel, bool column,
                                uint8_t shape);
    virtual DeviceResult conv2d(const GpuTensorHandle& input, const GpuTensorHandle& kernel, uint8_t shape);
    // The IIR/FIR filter b, a over x along options.dim, from the initial state when given.
    virtual qv::Result<IirFilterResult, AccelError> iir_filter(const GpuTensorHandle& b, const GpuTensorHandle& a,
                                                               const GpuTensorHandle& x,
                                                               const IirFilterOptions& options);
    // n-by-1 windows (n >= 2), symmetric or periodic.
    virtual DeviceResult hann_window(uint64_t n, bool periodic);
    virtual DeviceResult hamming_window(uint64_t n, bool periodic);
    virtual DeviceResult blackman_window(uint64_t n, bool periodic);

    // Image filtering: the kernel of an fspecial request; the image filtered by the kernel.
    virtual DeviceResult fspecial(const FspecialRequest& request);
    virtual DeviceResult imfilter(const GpuTensorHandle& image, const GpuTensorHandle& kernel,
                                  const ImfilterOptions& options);

    // Summary statistics: the m-by-m covariance of the columns of x (then y's), rows as
    // observations, with optional weights per row; the correlation coefficients of x's columns.
    virtual DeviceResult covariance(const GpuTensorHandle& x, const std::optional<GpuTensorHandle>& y,
                                    const std::optional<GpuTensorHandle>& weights, const CovarianceOptions& options);
    virtual DeviceResult corrcoef(const GpuTensorHandle& x, const CorrcoefOptions& options);

protected:
    ~AccelProvider() = default;
};

// This thread's override, else the global slot.
AccelProvider* current_accel_provider();
// The provider of a device: the device table, else a matching thread override, else the global slot.
AccelProvider* accel_provider_for_device(uint32_t device_id);

// Registration side, for a host (and tests). nullptr empties a slot.
void set_global_accel_provider(AccelProvider* provider);
void set_device_accel_provider(uint32_t device_id, AccelProvider* provider);
void set_thread_accel_provider(AccelProvider* provider);

// Per-buffer metadata, keyed by the handle's buffer_id.
std::optional<ProviderPrecision> handle_precision(const GpuTensorHandle& handle);
void set_handle_precision(const GpuTensorHandle& handle, ProviderPrecision precision);
bool handle_is_logical(const GpuTensorHandle& handle);
void set_handle_logical(const GpuTensorHandle& handle, bool logical);
bool handle_aux_flag(const GpuTensorHandle& handle);
void set_handle_aux_flag(const GpuTensorHandle& handle, bool flag);
void record_handle_transpose(const GpuTensorHandle& handle, uint64_t first, uint64_t second);
std::optional<std::pair<uint64_t, uint64_t>> handle_transpose(const GpuTensorHandle& handle);

}  // namespace marvex_builtins
