// filter on the device: a real filter over a device signal goes whole to the provider's iir_filter
// hook; the coefficients (and a host initial state) are uploaded for the call and freed after it.
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/math/signal/filter_stages.hpp"

namespace marvex_runtime::builtins::math::signal::filter_stages {

namespace device_detail {

using marvex_builtins::AccelProvider;

constexpr std::string_view kTarget = "marvex_runtime::builtins::math::signal::filter";

// The buffers this attempt uploaded, freed on every way out.
struct Uploads {
    // Borrowed: the provider has to outlive this object, whose destructor still calls it.
    AccelProvider& p;
    std::vector<GpuTensorHandle> handles;

    // A failed free is ignored, so it does not change the outcome of the filter call.
    ~Uploads() {
        for (const GpuTensorHandle& h : handles) (void)p.free(h);
    }

    Fallible<GpuTensorHandle> upload(std::vector<double> data, Shape shape, std::string_view what) {
        auto h = p.upload({data, shape});
        if (!h)
            return qv::fail(
                kFilterErrors.row(kProviderUpload, std::string(what) + " upload failed: " + h.error().message));
        // Recorded after success, so a failed upload adds nothing to free, while earlier uploads
        // are still released by the destructor.
        handles.push_back(*h);
        return *h;
    }
};

// Drops imaginary parts. That loses nothing here because filter_on_provider turns complex filters
// away first.
std::vector<double> real_parts(const std::vector<Complex>& values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const Complex& z : values) out.push_back(z.real());
    return out;
}

}  // namespace device_detail

// An empty optional sends the call to the host, whereas an upload failure is returned as an error
// and ends it.
Fallible<std::optional<FilterOutputs>> filter_on_provider(const FilterArgs& f) {
    using namespace device_detail;
    AccelProvider* p = marvex_builtins::current_accel_provider();
    // is_complex covers coefficients, signal and state, so one complex input is enough to leave
    // the device path.
    if (!p || f.is_complex || !f.signal_device) return std::optional<FilterOutputs>();
    std::optional<marvex_builtins::IirFilterResult> result;
    std::string failure;
    {
        // The enclosing block frees the uploads before the failure is logged or the outputs are
        // built.
        Uploads uploads{*p, {}};
        const uint64_t nb = f.numerator.values.size(), na = f.denominator.values.size();
        const GpuTensorHandle b = QV_TRY(uploads.upload(real_parts(f.numerator.values), {nb, 1}, "numerator"));
        const GpuTensorHandle a = QV_TRY(uploads.upload(real_parts(f.denominator.values), {na, 1}, "denominator"));
        marvex_builtins::IirFilterOptions options{.zi = std::nullopt, .dim = f.axis};
        if (f.state_len > 0 && f.state_given) {
            // A device zi is passed as it is and stays out of Uploads; it belongs to the caller
            // and must not be freed here.
            options.zi = f.state_device
                             ? *f.state_device
                             : QV_TRY(uploads.upload(real_parts(f.state_values), f.state_shape, "initial-state"));
        }
        auto r = p->iir_filter(b, a, *f.signal_device, options);
        if (r) {
            result = std::move(*r);
        } else {
            // Unlike an upload failure, a hook failure is kept as text for the log and leads to
            // the host evaluation.
            failure = std::move(r).error().message;
        }
    }
    if (!result) {
        log_fallback(1, kTarget,
                     "filter: provider iir_filter failed (" + failure + "); falling back to host implementation");
        return std::optional<FilterOutputs>();
    }
    // The hook may return no final state; zf is then zeros on the host, even though y stays on the
    // device.
    Value zf = result->final_state ? Value(*result->final_state) : QV_TRY(zero_state(f.state_shape));
    return std::optional<FilterOutputs>(FilterOutputs{Value(result->output), std::move(zf)});
}

}  // namespace marvex_runtime::builtins::math::signal::filter_stages
