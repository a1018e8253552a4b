// fspecial: the standard 2-D filter kernels (average, disk, gaussian, laplacian, log, motion, prewitt,
// sobel, unsharp), built on the host and, when MARVEX_ACCEL_FSPECIAL_DEVICE asks for it, offered to
// the acceleration provider.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <tuple>
#include <utility>

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::image::filters::fspecial {

namespace {

// Turns a filter name and up to two parameters into a column-major matrix of doubles. The entry
// point looks the lowercased name up in a table whose index also selects the parameter limit and
// the builder, checks the argument count, and builds the host kernel. That build comes before the
// provider is considered, because it validates the parameters and fixes the size that the device
// request relies on. A provider result replaces the host kernel; otherwise the host cells become
// the tensor. Failures are returned as values and passed up to the entry point.
constexpr std::string_view kName = "fspecial";
constexpr std::string_view kLogTarget = "marvex_runtime::builtins::image::filters::fspecial";

constexpr ParamDoc kType{
    .name = "type",
    .description = "Filter name: 'average'|'disk'|'gaussian'|'laplacian'|'log'|'motion'|'prewitt'|'sobel'|'unsharp'."};
constexpr ParamDoc kArgOnly{
    .name = "arg1", .description = "Filter-specific parameter (size/radius/lengths/alpha/length depending on type)."};
constexpr ParamDoc kArg1{.name = "arg1",
                         .description = "First filter-specific parameter (for example lengths or motion length)."};
constexpr ParamDoc kArg2{.name = "arg2",
                         .description = "Second filter-specific parameter (for example sigma or motion angle)."};
constexpr ParamDoc kOut[] = {{.name = "H", .description = "Generated 2-D correlation kernel."}};
constexpr ParamDoc kIn1[] = {kType};
constexpr ParamDoc kIn2[] = {kType, kArgOnly};
constexpr ParamDoc kIn3[] = {kType, kArg1, kArg2};
constexpr SignatureForm kForms[] = {
    {.form = "H = fspecial(type)", .inputs = kIn1, .outputs = kOut},
    {.form = "H = fspecial(type, arg1)", .inputs = kIn2, .outputs = kOut},
    {.form = "H = fspecial(type, arg1, arg2)", .inputs = kIn3, .outputs = kOut},
};
constexpr ErrorRow kRows[] = {
    {"MX.FSPECIAL.INVALID_ARGUMENT", "Filter name or argument count shape is invalid for the selected filter type.",
     "fspecial: invalid argument", "Marvex:fspecial:InvalidArgument"},
    {"MX.FSPECIAL.INVALID_INPUT", "Filter parameters have invalid values or unsupported input types.",
     "fspecial: invalid input", "Marvex:fspecial:InvalidInput"},
    {"MX.FSPECIAL.INTERNAL", "Kernel generation fails internally.", "fspecial: internal kernel generation failure",
     "Marvex:fspecial:Internal"},
};
// The values index kRows, so both must keep the same order.
enum Row { kInvalidArgument, kInvalidInput, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};
constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "fspecial"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "kernel-generator"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes = "Average, gaussian, laplacian, prewitt, sobel, and unsharp execute on the device when supported; "
             "disk/log/motion currently gather to host."};
constexpr FusionSpec kFusionSpec{.kind = 2, .name = kName, .notes = "Generates constant kernels; fusion is not applicable."};

template <class T>
using Fallible = qv::Result<T, RuntimeError>;

// A detail that already starts with "fspecial:" is the whole message.
RuntimeError fspecial_error(Row row, std::string detail) {
    // Parameter checks pass complete messages, which would otherwise get a second prefix. Such a
    // message still takes the identifier of its row, so "fspecial: SIGMA must be positive" is
    // reported under Marvex:fspecial:InvalidInput.
    if (detail.starts_with("fspecial:")) return kErrors.message(std::move(detail), kRows[row].identifier);
    return kErrors.row(row, std::move(detail));
}

// The order is shared with kTypeNames and kMaxParams, and the number itself is sent to the
// provider as the request's kind. A new kind must be added at the same place in all three.
enum Kind : uint32_t { kAverage, kDisk, kGaussian, kLaplacian, kLog, kMotion, kPrewitt, kSobel, kUnsharp };
constexpr std::string_view kTypeNames[] = {"average", "disk",    "gaussian", "laplacian", "log",
                                           "motion",  "prewitt", "sobel",    "unsharp"};
// Counts exclude the filter name. average takes one parameter because its rows and columns come
// together in a single vector.
constexpr size_t kMaxParams[] = {1, 1, 2, 1, 2, 2, 0, 0, 1};
// Larger kernels are refused rather than allocated.
constexpr uint64_t kMaxCells = uint64_t{1} << 28;
constexpr double kEps = 2.220446049250313e-16;

// The returned true only signals success; callers look at the failure.
Fallible<bool> check_filter_arity(std::string_view name, size_t given, size_t max) {
    if (given <= max) return true;
    const std::string quoted = "fspecial: '" + std::string(name) + "' expects ";
    if (max > 0) return qv::fail(fspecial_error(kInvalidArgument, quoted + "between 0 and " + std::to_string(max) + " arguments"));
    return qv::fail(fspecial_error(kInvalidArgument, quoted + "exactly 0 arguments"));
}

// Accepts integer and double scalars; other kinds fail with the caller's message. NaN and
// infinities pass, so a caller that cannot use them needs the finite variant below or a test of
// its own.
Fallible<double> parse_filter_scalar(const Value& v, const char* message) {
    if (v.kind() == Value::Kind::Int) return static_cast<double>(v.as<IntValue>().to_i64());
    if (v.kind() == Value::Kind::Num) return v.as<double>();
    return qv::fail(fspecial_error(kInvalidInput, message));
}

Fallible<double> parse_finite_filter_scalar(const Value& v, const char* message) {
    const double x = QV_TRY(parse_filter_scalar(v, message));
    if (!std::isfinite(x)) return qv::fail(fspecial_error(kInvalidInput, message));
    return x;
}

// Zero is let through, leaving it to the callers to refuse an empty kernel.
Fallible<uint64_t> parse_kernel_dimension(double x) {
    if (!std::isfinite(x)) return qv::fail(fspecial_error(kInvalidInput, "fspecial: dimensions must be finite"));
    if (x < 0) return qv::fail(fspecial_error(kInvalidInput, "fspecial: dimensions must be non-negative"));
    const double r = std::round(x);
    // The tolerance forgives one rounding step near 1: 1 + kEps counts as 1, while 2.5 rounds to
    // 3, differs by 0.5 and is refused.
    if (std::fabs(r - x) > kEps) return qv::fail(fspecial_error(kInvalidInput, "fspecial: dimensions must be integers"));
    // Converting a double beyond the range of uint64_t is undefined, so such sizes saturate and
    // are left for the later size checks to refuse.
    if (r >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(r);
}

// Returns as many lengths as the value has elements, and kernel_size decides whether that count is
// acceptable. An empty array therefore gives an empty list here, not an error.
Fallible<std::vector<uint64_t>> parse_kernel_lengths(const Value& v, const char* message) {
    const double* data = nullptr;
    // Backs the data pointer when the input is logical, so it has to live until the elements have
    // been parsed.
    std::vector<double> logical;
    size_t count = 0;
    switch (v.kind()) {
        case Value::Kind::Int: {
            const int64_t x = v.as<IntValue>().to_i64();
            if (x > 0) return std::vector<uint64_t>{static_cast<uint64_t>(x)};
            return qv::fail(fspecial_error(kInvalidInput, message));
        }
        // A scalar double returns before the zero test at the end. A length of 0 thus reaches the
        // builders: average tests the product of its sizes, and the gaussian path finds a zero
        // sum.
        case Value::Kind::Num: return std::vector<uint64_t>{QV_TRY(parse_kernel_dimension(v.as<double>()))};
        case Value::Kind::LogicalArray:
            for (uint8_t b : v.as<LogicalArray>().data) logical.push_back(b ? 1.0 : 0.0);
            data = logical.data(), count = logical.size();
            break;
        case Value::Kind::Tensor: data = v.as<Tensor>().data.data(), count = v.as<Tensor>().data.size(); break;
        default: return qv::fail(fspecial_error(kInvalidInput, message));
    }
    std::vector<uint64_t> counts;
    // All elements are parsed before any is tested for zero, so [0 2.5] is reported as not an
    // integer.
    for (size_t i = 0; i < count; ++i) counts.push_back(QV_TRY(parse_kernel_dimension(data[i])));
    for (uint64_t c : counts) {
        if (c == 0) return qv::fail(fspecial_error(kInvalidInput, message));
    }
    return counts;
}

// Holds rows * cols cells, with row r and column c at r + c * rows. The builders keep to this
// layout, and the cells are handed to the tensor without reordering.
struct Kernel {
    uint64_t rows = 0, cols = 0;
    std::vector<double> cells;  // column-major
};

// Dividing the limit avoids an overflowing product: 16384 x 16384 is exactly 2^28 and passes, and
// one more column is refused. Zero rows pass, since nothing would be allocated.
Fallible<bool> check_cells(uint64_t rows, uint64_t cols) {
    if (rows != 0 && cols > kMaxCells / rows) return qv::fail(fspecial_error(kInvalidInput, "fspecial: kernel is too large"));
    return true;
}

// Rows and columns from an optional lengths parameter.
Fallible<std::pair<uint64_t, uint64_t>> kernel_size(std::span<const Value> params, uint64_t fallback,
                                                    const char* message, const char* count_message) {
    // The default is a square kernel, 3 x 3 for average and gaussian and 5 x 5 for log.
    if (params.empty()) return std::pair(fallback, fallback);
    const std::vector<uint64_t> n = QV_TRY(parse_kernel_lengths(params[0], message));
    if (n.size() != 1 && n.size() != 2) return qv::fail(fspecial_error(kInvalidInput, count_message));
    // [5 7] means 5 rows and 7 columns, while a lone 5 means 5 x 5.
    return std::pair(n[0], n.size() == 2 ? n[1] : n[0]);
}

// Sigma is the second parameter, after the lengths, so it can be given only together with them. It
// must be greater than zero because the exponent is divided by its square.
Fallible<double> sigma_of(std::span<const Value> params) {
    if (params.size() < 2) return 0.5;
    const double sigma = QV_TRY(parse_finite_filter_scalar(params[1], "fspecial: SIGMA must be a positive scalar"));
    if (sigma <= 0) return qv::fail(fspecial_error(kInvalidInput, "fspecial: SIGMA must be positive"));
    return sigma;
}

Fallible<double> alpha_of(std::span<const Value> params) {
    if (params.empty()) return 0.2;
    const double alpha = QV_TRY(parse_filter_scalar(params[0], "fspecial: ALPHA must be a scalar"));
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(alpha >= 0 && alpha <= 1)) return qv::fail(fspecial_error(kInvalidInput, "fspecial: ALPHA must be between 0 and 1"));
    return alpha;
}

// exp(-(x^2 + y^2) / (2 sigma^2)) over the cells, x and y the offsets from the centre.
Kernel gaussian_cells(uint64_t rows, uint64_t cols, double sigma) {
    Kernel k{rows, cols, std::vector<double>(rows * cols)};
    for (uint64_t c = 0; c < cols; ++c) {
        for (uint64_t r = 0; r < rows; ++r) {
            // The centre is (rows - 1) / 2, which falls between cells for an even size: 3 rows
            // give offsets -1, 0, 1 and 4 rows give -1.5, -0.5, 0.5, 1.5.
            const double x = static_cast<double>(r) - static_cast<double>(rows - 1) / 2.0;
            const double y = static_cast<double>(c) - static_cast<double>(cols - 1) / 2.0;
            k.cells[r + c * rows] = std::exp(-(x * x + y * y) / ((sigma + sigma) * sigma));
        }
    }
    return k;
}

// The start value lets a caller begin from -0.0, which leaves any first term unchanged, even a
// negative zero.
double sum_of(const std::vector<double>& xs, double start = 0.0) {
    for (double x : xs) start += x;
    return start;
}

// Both kernels start from the same unnormalised bell. The gaussian divides it by its sum: at 3 x 3
// and sigma 0.5 the cells 1, exp(-2) and exp(-4) add up to about 1.615, so the centre becomes
// about 0.619. With log set, the bell is instead weighted by the Laplacian factor and shifted so
// that the cells sum to about zero.
Fallible<Kernel> gaussian(std::span<const Value> params, bool log) {
    const auto [rows, cols] =
        QV_TRY(log ? kernel_size(params, 5, "fspecial: LENGTHS must be positive integers for log",
                                 "fspecial: log lengths must be a scalar or two-element vector")
                   : kernel_size(params, 3, "fspecial: LENGTHS must be positive integers for gaussian",
                                 "fspecial: gaussian lengths must be a scalar or a two-element vector"));
    const double sigma = QV_TRY(sigma_of(params));
    // Must come before gaussian_cells, which allocates rows * cols doubles without a test of its
    // own.
    QV_CHECK(check_cells(rows, cols));
    Kernel k = gaussian_cells(rows, cols, sigma);
    const double s = sum_of(k.cells);
    // The sum is zero when a length is zero, or when every cell underflows. A 2 x 2 kernel has no
    // cell at the centre, so sigma 0.01 gives exp(-2500) in all four. Dividing by that sum would
    // fill the kernel with NaN.
    if (s == 0.0) {
        return qv::fail(fspecial_error(kInvalidInput, log ? "fspecial: failed to normalise Laplacian of Gaussian"
                                                          : "fspecial: gaussian generation failed (degenerate sigma)"));
    }
    if (!log) {
        for (double& g : k.cells) g /= s;
        return k;
    }
    // This is 2 pi sigma^6, the constant divisor of the Laplacian of a Gaussian written with the
    // factor x^2 + y^2 - 2 sigma^2.
    const double s2 = sigma * sigma, scale = ((s2 * s2) * s2) * 6.283185307179586;
    for (uint64_t c = 0; c < cols; ++c) {
        for (uint64_t r = 0; r < rows; ++r) {
            const double x = static_cast<double>(r) - static_cast<double>(rows - 1) / 2.0;
            const double y = static_cast<double>(c) - static_cast<double>(cols - 1) / 2.0;
            double& g = k.cells[r + c * rows];
            // Dividing by s normalises the bell in the same step. The factor is negative near the
            // centre and turns positive where x^2 + y^2 exceeds 2 sigma^2.
            g = (x * x + y * y - 2.0 * s2) * g / scale / s;
        }
    }
    const double t = sum_of(k.cells, -0.0);
    if (t != 0.0) {
        // Sampling leaves a small nonzero total. Taking the mean off each cell brings the sum back
        // to zero up to rounding, so the kernel gives almost no response on a flat image.
        const double shift = t / static_cast<double>(k.cells.size());
        for (double& g : k.cells) g -= shift;
    }
    return k;
}

Fallible<Kernel> average(std::span<const Value> params) {
    const auto [rows, cols] = QV_TRY(kernel_size(params, 3, "fspecial: LENGTHS must be positive integers",
                                                 "fspecial: LENGTHS must be a scalar or two-element vector"));
    // Has to precede the product on the next step: 2^32 x 2^32 would wrap to 0 and be reported as
    // not positive instead of too large.
    if (rows != 0 && cols > std::numeric_limits<uint64_t>::max() / rows)
        return qv::fail(fspecial_error(kInvalidInput, "fspecial: LENGTHS are too large"));
    // Catches a scalar length of 0, which the parser lets through, before it becomes a division by
    // zero in the cell value.
    if (rows * cols == 0) return qv::fail(fspecial_error(kInvalidInput, "fspecial: LENGTHS must be positive integers"));
    QV_CHECK(check_cells(rows, cols));
    // The cells share the weight equally, so [2 4] gives eight cells of 0.125.
    const double cell = 1.0 / static_cast<double>(rows * cols);
    return Kernel{rows, cols, std::vector<double>(rows * cols, cell)};
}

// The integral of sqrt(R^2 - t^2) from 0 to x.
double circle_area_integral(double radius, double x) {
    const double r2 = radius * radius;
    // Past the radius there is no more arc, so the integral stays at a quarter of the disk's area,
    // negative on the left side.
    if (x <= -radius) return -std::numbers::pi * r2 / 4.0;
    if (x >= radius) return std::numbers::pi * r2 / 4.0;
    // The clamp here and the max below keep rounding from pushing asin or sqrt outside its domain
    // near the rim.
    const double ratio = std::clamp(x / radius, -1.0, 1.0);
    return 0.5 * (r2 * std::asin(ratio) + x * std::sqrt(std::max(r2 - x * x, 0.0)));
}

// The area of [x0, x1] x [y0, y1] inside the disk of the radius centred at the origin.
double disk_cell_coverage(double radius, double x0, double x1, double y0, double y1) {
    // Reduces the rectangle to the quadrant where both coordinates are non-negative, so the area
    // formula after the loop has one case to handle. Each pass returns, splits the rectangle at an
    // axis or mirrors it across one.
    for (;;) {
        if (x0 >= x1 || y0 >= y1) return 0.0;
        if (x0 >= radius || y0 >= radius || x1 <= -radius || y1 <= -radius) {
            // nx and ny are the coordinates of the rectangle's point nearest the origin. If even
            // that point is at the radius or beyond, nothing is covered.
            const double nx = x0 > 0 ? x0 : std::min(x1, 0.0), ny = y0 > 0 ? y0 : std::min(y1, 0.0);
            if (std::sqrt(nx * nx + ny * ny) >= radius) return 0.0;
        }
        if (x0 < 0 && 0 < x1) {
            // The halves touch the axis but no longer straddle it, so the recursion does not split
            // on x again.
            return disk_cell_coverage(radius, x0, 0, y0, y1) + disk_cell_coverage(radius, 0, x1, y0, y1);
        }
        if (y0 < 0 && 0 < y1) {
            return disk_cell_coverage(radius, x0, x1, y0, 0) + disk_cell_coverage(radius, x0, x1, 0, y1);
        }
        if (x1 <= 0) {
            // The disk is symmetric, so [-1.5, -0.5] can be measured as [0.5, 1.5]. The bounds
            // swap as well as change sign, and the pair is built from the old values before either
            // is assigned.
            std::tie(x0, x1) = std::pair(-x1, -x0);
            continue;
        }
        if (y1 <= 0) {
            std::tie(y0, y1) = std::pair(-y1, -y0);
            continue;
        }
        break;
    }
    const double xa = std::max(x0, 0.0), xb = std::min(x1, radius), ya = std::max(y0, 0.0), yb = std::min(y1, radius);
    if (xa >= xb || ya >= yb || xa >= radius || ya >= radius) return 0.0;
    // Up to xf the top edge yb lies under the arc and the full height counts. If yb reaches the
    // radius there is no such part, hence 0.
    const double xf = std::min(xb, yb >= radius ? 0.0 : std::sqrt(radius * radius - yb * yb));
    double area = xf > xa ? (xf - xa) * (yb - ya) : 0.0;
    // From xs to xe the arc itself is the upper limit, and at xe it has dropped to ya. For radius
    // 1 and the cell [0.5, 1.5] x [0, 0.5], xf is about 0.866: the rectangle gives 0.183 and the
    // arc part 0.045, together about 0.228.
    const double xs = std::max(xf, xa), xe = std::min(xb, std::sqrt(radius * radius - ya * ya));
    if (xe > xs) area += circle_area_integral(radius, xe) - circle_area_integral(radius, xs) - ya * (xe - xs);
    return area;
}

// Weights each unit cell by the share of the disk's area that it covers, so cells on the rim get
// partial weights instead of being in or out.
Fallible<Kernel> disk(std::span<const Value> params) {
    double radius = 5.0;
    if (!params.empty()) {
        radius = QV_TRY(parse_finite_filter_scalar(params[0], "fspecial: RADIUS must be a non-negative scalar"));
    }
    if (radius < 0) return qv::fail(fspecial_error(kInvalidInput, "fspecial: RADIUS must be non-negative"));
    // A zero radius would have zero area to divide by, so it is answered as the one-cell identity
    // kernel.
    if (radius == 0) return Kernel{1, 1, {1.0}};
    // Tested on the double before the cast below, so a huge radius cannot overflow the integer
    // size.
    if (std::ceil(radius) > 8192.0) return qv::fail(fspecial_error(kInvalidInput, "fspecial: kernel is too large"));
    // The size is odd and wide enough for the whole disk: radius 2.5 rounds up to 3 and gives 7
    // cells, with the centre at index 3.
    const uint64_t n = 2 * static_cast<uint64_t>(std::ceil(radius)) + 1, h = n / 2;
    const double area = std::numbers::pi * radius * radius;
    if (area <= kEps) return qv::fail(fspecial_error(kInvalidInput, "fspecial: radius is too small"));
    Kernel k{n, n, std::vector<double>(n * n)};
    double sum = 0.0;
    for (uint64_t c = 0; c < n; ++c) {
        for (uint64_t r = 0; r < n; ++r) {
            const double y = static_cast<double>(r) - static_cast<double>(h);
            const double x = static_cast<double>(c) - static_cast<double>(h);
            const double q = disk_cell_coverage(radius, x - 0.5, x + 0.5, y - 0.5, y + 0.5) / area;
            k.cells[r + c * n] = q;
            sum += q;
        }
    }
    if (!(sum > 0)) return qv::fail(fspecial_error(kInvalidInput, "fspecial: failed to generate disk filter"));
    // The shares already add up to 1 apart from rounding, which this division takes out.
    for (double& q : k.cells) q /= sum;
    return k;
}

// floor(x) as a signed index, saturating, NaN as 0.
int64_t cell_index(double x) {
    const double f = std::floor(x);
    // NaN is the one value that differs from itself.
    if (!(f == f)) return 0;
    // The limits lie just inside the int64_t range, so the cast at the end is defined for whatever
    // gets past them.
    if (f >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (f <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(f);
}

// Walks along a line through the middle of the kernel in eighths of a cell and spreads each sample
// over the four nearest cells. Cells that the line crosses for longer collect more weight, which
// also smooths slanted lines.
Fallible<Kernel> motion(std::span<const Value> params) {
    double length = 9.0, angle = 0.0;
    if (!params.empty()) length = QV_TRY(parse_finite_filter_scalar(params[0], "fspecial: LENGTH must be a positive scalar"));
    if (length <= 0) return qv::fail(fspecial_error(kInvalidInput, "fspecial: LENGTH must be positive"));
    // Limits the length before it is cast to an integer and before its square is allocated.
    if (std::round(length) > 8192.0) return qv::fail(fspecial_error(kInvalidInput, "fspecial: kernel is too large"));
    const uint64_t w = static_cast<uint64_t>(std::round(length));
    if (w == 0) return qv::fail(fspecial_error(kInvalidInput, "fspecial: LENGTH must be at least 1"));
    if (params.size() > 1) angle = QV_TRY(parse_filter_scalar(params[1], "fspecial: ANGLE must be a scalar"));
    // Setting the lowest bit makes the size odd, so that a centre cell exists: length 4 gets a 5 x
    // 5 kernel, length 9 stays 9 x 9.
    const uint64_t n = w | 1;
    const double m = static_cast<double>(n - 1) / 2.0;
    // The angle is given in degrees. The cosine drives the columns and the sine the rows, so a
    // small positive angle tilts the line towards higher row numbers as the column grows.
    const double theta = angle * 0.017453292519943295, ca = std::cos(theta), sa = std::sin(theta);
    Kernel k{n, n, std::vector<double>(n * n, 0.0)};
    const int64_t extent = static_cast<int64_t>(n);
    for (uint64_t s = 0; s < 8 * w; ++s) {
        // Samples sit in the middle of each eighth: with w = 3 there are 24 of them, the first at
        // 0.0625 - 1 = -0.9375 from the centre.
        const double t = (static_cast<double>(s) + 0.5) / 8.0 - static_cast<double>(w - 1) / 2.0;
        const double px = ca * t + m, py = sa * t + m;
        const int64_t cx = cell_index(px), cy = cell_index(py);
        const double fx = px - std::floor(px), fy = py - std::floor(py);
        for (int64_t dy = 0; dy < 2; ++dy) {
            for (int64_t dx = 0; dx < 2; ++dx) {
                const int64_t row = cy + dy, col = cx + dx;
                // A sample near the edge can have neighbours outside the kernel. Their share is
                // dropped here and made up for by the final division by the sum.
                if (row < 0 || row >= extent || col < 0 || col >= extent) continue;
                // The four weights of a sample add up to 1. With fx = 0.25 and fy = 0 the left
                // cell gets 0.75, the right one 0.25 and the row below nothing.
                k.cells[static_cast<size_t>(row + col * extent)] += (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
            }
        }
    }
    const double sum = sum_of(k.cells);
    if (sum == 0.0) return qv::fail(fspecial_error(kInvalidInput, "fspecial: failed to build motion kernel"));
    for (double& c : k.cells) c /= sum;
    return k;
}

// A 3 x 3 kernel written row by row, stored column by column.
Kernel three_by_three(std::initializer_list<double> rows, double scale, bool divide) {
    const std::vector<double> r(rows);
    Kernel k{3, 3, std::vector<double>(9)};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j) k.cells[i + 3 * j] = divide ? r[3 * i + j] / scale : r[3 * i + j] * scale;
    return k;
}

Fallible<Kernel> build_kernel(Kind kind, std::span<const Value> params) {
    switch (kind) {
        case kAverage: return average(params);
        case kDisk: return disk(params);
        case kGaussian: return gaussian(params, false);
        case kLog: return gaussian(params, true);
        case kMotion: return motion(params);
        case kLaplacian: {
            // With alpha 0.2, p is 0.05, q is 0.2 and the scale 3.333, giving corners of 0.167,
            // edges of 0.667 and a centre of -3.333. Four p and four q make exactly the 1 that the
            // centre takes away, so the kernel sums to zero.
            const double a = QV_TRY(alpha_of(params)), p = a / 4, q = (1 - a) / 4;
            return three_by_three({p, q, p, q, -1, q, p, q, p}, 4 / (1 + a), false);
        }
        case kUnsharp: {
            const double a = QV_TRY(alpha_of(params));
            // The entries add up to 1 + a, so dividing by that keeps the brightness of a flat
            // image. With alpha 0.2 the centre is 5.2 / 1.2, about 4.333.
            return three_by_three({-a, a - 1, -a, a - 1, a + 5, a - 1, -a, a - 1, -a}, 1 + a, true);
        }
        // prewitt and sobel are left unnormalised. Their rows cancel, so they respond to change
        // from one image row to the next.
        case kPrewitt: return three_by_three({1, 1, 1, 0, 0, 0, -1, -1, -1}, 1, false);
        case kSobel: return three_by_three({1, 2, 1, 0, 0, 0, -1, -2, -1}, 1, false);
    }
    return qv::fail(fspecial_error(kInternal, "unknown kernel kind"));
}

// The environment is read on each call, and anything but the four accepted words, in any letter
// case, leaves the work on the host.
bool device_requested() {
    const char* v = std::getenv("MARVEX_ACCEL_FSPECIAL_DEVICE");
    if (!v) return false;
    const std::string word = ascii_lower(v);
    return word == "1" || word == "on" || word == "yes" || word == "true";
}

void log_fallback(const std::string& why) {
    if (qv::log::enabled(qv::log::Level::warn))
        qv::log::write(qv::log::Level::warn, kLogTarget, "fspecial: provider hook unavailable, falling back to host path: " + why);
}

// The provider's kernel for the six kinds it may build; none falls back to the host kernel.
std::optional<Value> on_provider(Kind kind, const Kernel& host, std::span<const Value> params) {
    // Every early return means that the caller keeps the host kernel, so nothing here turns into
    // an error for the user.
    if (!device_requested()) return std::nullopt;
    if (kind == kDisk || kind == kLog || kind == kMotion) return std::nullopt;
    auto* provider = marvex_builtins::current_accel_provider();
    if (!provider) return std::nullopt;
    marvex_builtins::FspecialRequest request{.kind = kind};
    if (kind == kAverage || kind == kGaussian) {
        // Comes before the narrowing casts, which would otherwise silently cut a size down to its
        // low 32 bits.
        if (host.rows > std::numeric_limits<uint32_t>::max() || host.cols > std::numeric_limits<uint32_t>::max()) {
            log_fallback(fspecial_error(kInvalidInput, "fspecial: kernel dimensions exceed GPU limits").message);
            return std::nullopt;
        }
        request.rows = static_cast<uint32_t>(host.rows);
        request.cols = static_cast<uint32_t>(host.cols);
    }
    // Dereferenced without a test because the host kernel was built from the same parameters, and
    // that build fails first if sigma is invalid. The same holds for alpha below.
    if (kind == kGaussian) request.sigma = *sigma_of(params);
    if (kind == kLaplacian || kind == kUnsharp) request.alpha = *alpha_of(params);
    auto r = provider->fspecial(request);
    if (!r) {
        log_fallback(r.error().message);
        return std::nullopt;
    }
    return Value(std::move(r).value());
}

BuiltinResult fspecial_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    std::optional<std::string> name;
    const Value& first = args[0];
    // A name may arrive as a string, a string array with one element or a char array with one row.
    // Other shapes leave it unset and fail below.
    if (const auto* s = first.get_if<std::string>()) name = *s;
    if (const auto* sa = first.get_if<StringArray>(); sa && sa->data.size() == 1) name = sa->data[0];
    if (const auto* ca = first.get_if<CharArray>(); ca && ca->rows == 1) name = ca->row_text(0);
    if (!name) return qv::fail(fspecial_error(kInvalidArgument, "first argument must be a string filter name"));
    const std::string lower = ascii_lower(*name);
    size_t kind = 0;
    while (kind < std::size(kTypeNames) && kTypeNames[kind] != lower) ++kind;
    // The search ran off the end of the table. Past this point the index is a valid Kind.
    if (kind == std::size(kTypeNames)) {
        return qv::fail(fspecial_error(kInvalidArgument, "fspecial: filter type '" + lower + "' is not supported"));
    }
    const std::span<const Value> params = std::span<const Value>(args).subspan(1);
    QV_CHECK(check_filter_arity(kTypeNames[kind], params.size(), kMaxParams[kind]));
    // Also needed when a device kernel is wanted, since on_provider takes the size from it and
    // relies on the parameter checks it makes.
    Kernel k = QV_TRY(build_kernel(static_cast<Kind>(kind), params));
    if (auto device = on_provider(static_cast<Kind>(kind), k, params)) return std::move(*device);
    auto t = make_tensor(std::move(k.cells), Shape{k.rows, k.cols});
    if (!t) return qv::fail(fspecial_error(kInternal, "fspecial: " + t.error()));
    return Value(std::move(t).value());
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Generate standard 2-D filter kernels.",
    .category = "image/filters",
    .keywords = "fspecial,filter,gaussian,sobel,motion,laplacian,disk",
    .param_types = {Type::Any{}, Type::Any{}},
    .type_resolver = resolve_as<Type::Tensor>,
    .implementation = fspecial_builtin,
    .accel_tags = {AccelTag::ArrayConstruct},
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::filters::fspecial
