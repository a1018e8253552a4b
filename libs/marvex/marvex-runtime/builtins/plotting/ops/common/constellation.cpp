// scatterplot: complex samples as a decimated constellation through the scatter operation, on
// square gridded axes with symmetric limits.
#include <cmath>
#include <complex>

#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/chart_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/common/charts.hpp"
#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"

namespace marvex_runtime::builtins::plotting {

namespace ops_common::constellation {
namespace {

constexpr std::string_view kName = "scatterplot";
// 2^64, the first double past the range of a 64-bit unsigned integer. The largest such integer has
// no exact double and rounds up to this value.
constexpr double kTwo64 = 18446744073709551616.0;

RuntimeError arg_error(std::string message) {
    return marvex_builtins::error_with_identifier(marvex_builtins::build_runtime_error(std::move(message), kName),
                                                  "Marvex:scatterplot:InvalidArgument");
}

// Reads an integer, a double or a one-element tensor, and a bool only if the caller allows it:
// counts take true as 1, an axes handle does not. Other values, including empty and longer
// tensors, give nullopt so that the caller can word its own error.
std::optional<double> scalar_number(const Value& v, bool allow_bool) {
    if (const auto* i = v.get_if<marvex_builtins::IntValue>()) return static_cast<double>(i->to_i64());
    if (const auto* d = v.get_if<double>()) return *d;
    if (const auto* b = v.get_if<bool>(); b && allow_bool) return *b ? 1.0 : 0.0;
    if (const auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) return t->data[0];
    return std::nullopt;
}

qv::Result<std::uint64_t, RuntimeError> parse_count(const Value& v, std::string_view name) {
    const std::string n(name);
    const auto x = scalar_number(v, true);
    if (!x) return qv::fail(arg_error("scatterplot: " + n + " must be a numeric scalar, got " + v.fmt_debug()));
    // NaN and infinities are refused along with negatives and fractions, so the conversion below
    // sees only whole numbers.
    if (!std::isfinite(*x) || *x < 0 || *x != std::trunc(*x))
        return qv::fail(arg_error("scatterplot: " + n + " must be a nonnegative integer scalar"));
    if (*x > kTwo64) return qv::fail(arg_error("scatterplot: " + n + " is too large"));
    // Exactly 2^64 is what the largest 64-bit count becomes as a double, so it is accepted and
    // saturates to 2^64 - 1; casting it directly would be undefined.
    return *x >= kTwo64 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(*x);
}

// Only checks: the parsed style is dropped and the marker goes on to scatter as it was given.
// Parsing it here lets a bad LineSpec fail under scatterplot's own name, before samples are read
// or axes touched.
qv::Status<RuntimeError> check_marker(const Value& v) {
    if (const auto* c = v.get_if<marvex_builtins::CharArray>()) {
        if (c->rows != 1) return qv::fail(arg_error("scatterplot: marker must be a character row vector or string scalar"));
    } else if (!v.get_if<std::string>()) {
        return qv::fail(arg_error("scatterplot: marker must be a LineSpec string, got " + v.fmt_debug()));
    }
    const StyleParseContext ctx{.builtin = kName, .refuse_leading_data = true, .refuse_interleaved_data = true};
    if (auto parsed = parse_line_style_options(std::span<const Value>(&v, 1), ctx); !parsed)
        return qv::fail(arg_error("scatterplot: invalid marker LineSpec: " + parsed.error().message));
    return {};
}

qv::Result<double, RuntimeError> parse_axes(const Value& v) {
    std::optional<double> x;
    // The tensor size is tested apart from scalar_number, which would answer nothing for a wrong
    // size and lead to the less exact message below.
    if (const auto* t = v.get_if<Tensor>()) {
        if (t->data.size() != 1) return qv::fail(arg_error("scatterplot: ax must be a scalar axes handle"));
        x = t->data[0];
    } else {
        x = scalar_number(v, false);
    }
    if (!x) return qv::fail(arg_error("scatterplot: ax must be a scalar axes handle, got " + v.fmt_debug()));
    if (!std::isfinite(*x) || *x <= 0 || *x > kTwo64 || *x != std::trunc(*x))
        return qv::fail(arg_error("scatterplot: ax must be a valid axes handle"));
    const std::uint64_t h = *x >= kTwo64 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(*x);
    // A handle holds the figure above bit 20 and the axes index in the low 20 bits: 3145730 is 3 *
    // 1048576 + 2, so figure 3, axes 2. Numbers below 1048576 leave figure 0 and are refused next.
    const std::uint64_t figure = h >> 20, axes = h & ((1u << 20) - 1);
    if (figure == 0) return qv::fail(arg_error("scatterplot: invalid axes handle: invalid axes handle"));
    // The size test stands first so that the casts to FigureHandle never see a figure beyond 32
    // bits, and the axes index is looked up only in a figure that exists.
    if (figure > 0xffffffffu || !figure_exists(static_cast<FigureHandle>(figure)) ||
        !axes_index_valid(static_cast<FigureHandle>(figure), axes))
        return qv::fail(arg_error("scatterplot: ax must be an existing axes handle"));
    // The handle is returned in its original form, because scatter takes it as a leading argument.
    return *x;
}

// Both vectors have the same length; decimate walks them with one index.
struct Samples {
    std::vector<double> re, im;
};

// Brings each accepted host kind to the same pair of vectors, with zeros as the imaginary part of
// real, integer and logical input. Device arrays are not handled here, so the caller gathers them
// first.
qv::Result<Samples, RuntimeError> samples_of(const Value& x) {
    Samples s;
    if (auto n = scalar_number(x, true); n && !x.get_if<Tensor>()) {
        s.re = {*n}, s.im = {0.0};
    } else if (const auto* c = x.get_if<std::complex<double>>()) {
        s.re = {c->real()}, s.im = {c->imag()};
    } else if (const auto* t = x.get_if<Tensor>()) {
        s.re = t->data.vec();
        s.im.assign(s.re.size(), 0.0);
    } else if (const auto* l = x.get_if<marvex_builtins::LogicalArray>()) {
        for (auto b : l->data) s.re.push_back(b ? 1.0 : 0.0);
        s.im.assign(s.re.size(), 0.0);
    } else if (const auto* z = x.get_if<marvex_builtins::ComplexTensor>()) {
        for (const auto& c : z->data) s.re.push_back(c.real()), s.im.push_back(c.imag());
    } else {
        return qv::fail(arg_error("scatterplot: expected numeric or complex samples, got " + x.fmt_debug()));
    }
    return s;
}

// Every n-th sample from `offset`, and the symmetric limit 1.05 L (1 when L is 0) over the finite parts.
qv::Result<std::pair<Samples, double>, RuntimeError> decimate(Samples s, std::uint64_t n, std::uint64_t offset) {
    const std::uint64_t count = s.re.size();
    if (count == 0) return qv::fail(arg_error("scatterplot: input samples cannot be empty"));
    // An offset past the last sample would leave nothing to draw: 3 samples with n 5 and offset 4
    // end here, though that offset is less than n.
    if (offset > 0 && offset >= count) return qv::fail(arg_error("scatterplot: decimation selects no samples"));
    Samples kept;
    double largest = 0;
    // With 7 samples, n 3 and offset 1 this keeps samples 1 and 4, counted from 0. The caller
    // guarantees that n is not 0, without which the loop would not advance.
    for (std::uint64_t i = offset; i < count; i += n) {
        kept.re.push_back(s.re[i]);
        kept.im.push_back(s.im[i]);
        // Non-finite samples are kept for the plot but have no say in the limit.
        for (double v : {s.re[i], s.im[i]})
            if (std::isfinite(v)) largest = std::max(largest, std::abs(v));
        // A step longer than the input can select only one sample. Leaving here keeps i += n from
        // wrapping around when n is near 2^64.
        if (n > count) break;
    }
    // Largest part 2 gives limits of -2.1 to 2.1. All-zero samples would give an interval of no
    // width, so they get 1.
    return std::pair{std::move(kept), largest != 0 ? 1.05 * largest : 1.0};
}

// The real and imaginary parts of device samples made by their provider, and the symmetric limit
// of their finite extremes when the reductions answer.
struct DeviceParts {
    // The handles belong to whoever holds this struct and must be freed through this same
    // provider; there is no destructor to do it.
    marvex_builtins::AccelProvider* provider = nullptr;
    GpuTensorHandle re, im;
    std::optional<double> limit;
};

// An empty answer is not an error: the caller then reads the samples on the host.
std::optional<DeviceParts> device_parts(const GpuTensorHandle& x) {
    DeviceParts out;
    out.provider = marvex_builtins::accel_provider_for_device(x.device_id);
    if (!out.provider) return std::nullopt;
    auto re = out.provider->unary_real(x);
    if (!re) return std::nullopt;
    auto im = out.provider->unary_imag(x);
    if (!im) {
        (void)out.provider->free(*re);
        return std::nullopt;
    }
    out.re = *re;
    out.im = *im;
    auto re_range = gpu_data_range(out.re, kName);
    auto im_range = gpu_data_range(out.im, kName);
    // A failed reduction costs only the limit. The parts remain usable and the axes are then left
    // without symmetric limits.
    if (re_range && im_range) {
        double largest = 0;
        for (float v : {re_range->first, re_range->second, im_range->first, im_range->second})
            if (std::isfinite(v)) largest = std::max(largest, std::abs(static_cast<double>(v)));
        out.limit = largest != 0 ? 1.05 * largest : 1.0;
    }
    return out;
}

// An m by 1 tensor; the shape always matches the element count, so value() has a tensor to give.
Value column(std::vector<double> v) {
    const std::uint64_t m = v.size();
    return Value(marvex_builtins::make_tensor(std::move(v), {m, 1}).value());
}

}  // namespace
}  // namespace ops_common::constellation

// The count, offset, marker and axes are checked before the samples are read, and the axes
// settings are changed only after scatter has succeeded.
qv::Result<double, RuntimeError> scatterplot_body(BuiltinArgs args) {
    using namespace ops_common::constellation;
    if (args.empty()) return qv::fail(marvex_builtins::new_runtime_error("expected at least 1 args, got 0"));
    if (args.size() > 5) return qv::fail(arg_error("scatterplot: invalid argument"));
    std::uint64_t n = 1, offset = 0;
    if (args.size() > 1) {
        n = QV_TRY(parse_count(args[1], "n"));
        // A zero step would also make the loop in decimate run forever.
        if (n == 0) return qv::fail(arg_error("scatterplot: n must be a positive integer"));
    }
    if (args.size() > 2) {
        offset = QV_TRY(parse_count(args[2], "offset"));
        if (offset >= n) return qv::fail(arg_error("scatterplot: offset must be less than n"));
    }
    Value marker = args.size() > 3 ? args[3] : Value::from_str("b.");
    if (args.size() > 3) QV_TRY(check_marker(marker));
    std::optional<double> ax;
    if (args.size() > 4) ax = QV_TRY(parse_axes(args[4]));
    Value x = std::move(args[0]);
    // Undecimated device samples go to scatter as their device parts, empty ones too (scatter gives
    // their error); the rest are read on the host.
    std::optional<DeviceParts> parts;
    // Device parts are made only when every sample is drawn, since they are whole arrays with no
    // step or offset. If the provider can't make them, parts stays empty and the samples are
    // gathered below.
    if (const auto* g = x.get_if<GpuTensorHandle>(); g && n == 1 && offset == 0) parts = device_parts(*g);
    std::vector<Value> scatter_args;
    if (ax) scatter_args.emplace_back(*ax);
    std::optional<double> limit;
    if (parts) {
        scatter_args.emplace_back(parts->re);
        scatter_args.emplace_back(parts->im);
        limit = parts->limit;
    } else {
        if (const auto* g = x.get_if<GpuTensorHandle>()) {
            auto host = marvex_runtime::gather_if_needed(Value(*g));
            if (!host) return qv::fail(marvex_builtins::error_with_builtin_defaults(std::move(host).error(), kName));
            x = std::move(*host);
        }
        auto [kept, host_limit] = QV_TRY(decimate(QV_TRY(samples_of(x)), n, offset));
        scatter_args.push_back(column(std::move(kept.re)));
        scatter_args.push_back(column(std::move(kept.im)));
        limit = host_limit;
    }
    scatter_args.push_back(std::move(marker));
    auto handle = run_scatter(std::move(scatter_args));
    // The parts were made for this call only; the plot keeps their exported buffers.
    if (parts) {
        (void)parts->provider->free(parts->re);
        (void)parts->provider->free(parts->im);
    }
    // Reached after the device parts are freed, so a failed scatter leaks nothing. The cause's
    // message is copied into the new error before the cause itself is moved in as its source.
    if (!handle) {
        RuntimeError cause = std::move(handle).error();
        RuntimeError e = chart_row_error(kName, "scatterplot: plot operation failed", "Marvex:scatterplot:PlotFailed",
                                         cause.message);
        return qv::fail(marvex_builtins::error_with_source(std::move(e), std::move(cause)));
    }
    // These act on the current axes, so they must follow run_scatter and rely on the axes it drew
    // into being current.
    set_current_axes_equal(true);
    set_current_axes_grid(true);
    // Both axes get the same interval, which puts the origin in the centre of the square.
    if (limit) set_current_axes_limits(std::pair{-*limit, *limit}, std::pair{-*limit, *limit});
    return *handle;
}

}  // namespace marvex_runtime::builtins::plotting
