// meshgrid's grids: tiled on the device, or built on the host a column at a time.
#include <algorithm>
#include <complex>

#include "common/logging/log.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtins/array/creation/meshgrid.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"

namespace marvex_runtime::builtins::array::creation::meshgrid {

qv::Failure<RuntimeError> fail_text(std::string text) {
    return qv::fail(kErrors.message(std::move(text)));
}

namespace {

using Cplx = std::complex<double>;

constexpr std::string_view kTarget = "marvex_runtime::builtins::array::creation::meshgrid";

// ---- Device construction: reshapes and tilings on the provider of x's device, in a fixed order.
// A step reads an axis (kX, kY, kZ) or an earlier step's handle.

constexpr int kAxisX = -1, kAxisY = -2, kAxisZ = -3;

// A source of 0 or more is an index into the handles made so far, so a step must come after the
// one it reads. dims is the target shape for a reshape, but the repeat count per dimension for a
// tiling.
struct DeviceStep {
    int source;
    bool tile;  // repmat, else reshape
    Shape dims;
    std::string_view what;
};

}  // namespace

// The axes passed in must hold device handles, because the steps dereference them without a test.
// A null z selects the two-grid plan.
qv::Result<std::vector<Grid>, RuntimeError> device_grids(AccelProvider& p, const Axis& x, const Axis& y,
                                                         const Axis* z) {
    const uint64_t nx = x.len, ny = y.len, nz = z ? z->len : 1;
    // Reshaping first makes row and column vectors alike: x becomes 1-by-nx and y becomes ny-by-1,
    // whatever their stored orientation.
    std::vector<DeviceStep> steps = {{kAxisX, false, {1, nx}, "reshape X"}, {kAxisY, false, {ny, 1}, "reshape Y"}};
    std::vector<size_t> outputs;
    if (!z) {
        // With nx = 3 and ny = 2, the 1-by-3 x repeated {2, 1} times gives the 2-by-3 grid X, and
        // the 2-by-1 y repeated {1, 3} times gives Y.
        steps.push_back({0, true, {ny, 1}, "repmat X"});
        steps.push_back({1, true, {1, nx}, "repmat Y"});
        outputs = {2, 3};
    } else {
        // The numbers are positions in steps: 2 and 3 are the three-dimensional reshapes, 4 and 5
        // the X and Y tilings, 6 and 7 the reshapes of z, 8 its tiling. Inserting or moving a step
        // means renumbering the sources and outputs.
        steps.push_back({0, false, {1, nx, 1}, "reshape X(3d)"});
        steps.push_back({1, false, {ny, 1, 1}, "reshape Y(3d)"});
        steps.push_back({2, true, {ny, 1, nz}, "repmat X"});
        steps.push_back({3, true, {1, nx, nz}, "repmat Y"});
        steps.push_back({kAxisZ, false, {1, nz}, "reshape Z"});
        steps.push_back({6, false, {1, 1, nz}, "reshape Z(3d)"});
        steps.push_back({7, true, {ny, nx, 1}, "repmat Z"});
        outputs = {4, 5, 8};
    }
    std::vector<GpuTensorHandle> made;
    for (const DeviceStep& step : steps) {
        const GpuTensorHandle& source = step.source == kAxisX   ? *x.device
                                        : step.source == kAxisY ? *y.device
                                        : step.source == kAxisZ ? *z->device
                                                                : made[static_cast<size_t>(step.source)];
        auto r = step.tile ? p.repmat(source, step.dims) : p.reshape(source, step.dims);
        if (!r) {
            // Releases what the earlier steps made. The axes' own handles are not in made and stay
            // with the caller.
            for (const GpuTensorHandle& h : made) (void)p.free(h);
            return fail_text("meshgrid: " + std::string(step.what) + " failed: " + r.error().to_string());
        }
        made.push_back(std::move(r).value());
    }
    std::vector<Grid> grids(outputs.size());
    // outputs lists the results in the order X, Y, Z, so the place of k in it is the grid's slot:
    // with two axes, made[3] goes to grids[1]. Other handles are intermediates and are released.
    // The grids' shape stays unset, which grid_output_value does not read for a device grid.
    for (size_t k = 0; k < made.size(); ++k) {
        const auto out = std::find(outputs.begin(), outputs.end(), k);
        if (out == outputs.end()) {
            (void)p.free(made[k]);
        } else {
            grids[static_cast<size_t>(out - outputs.begin())].device = made[k];
        }
    }
    return grids;
}

// Written a column (one run of ny elements) at a time.
qv::Result<Grid, RuntimeError> host_grid(Which which, const Axis& x, const Axis& y, const Axis* z, bool complex) {
    // Axes must be on the host already, since a device axis has a len but an empty re. Asking for
    // Z needs a z axis.
    const uint64_t nx = x.len, ny = y.len, nz = z ? z->len : 1;
    Grid g;
    // A z of one element gives a two-dimensional grid. An empty z keeps its dimension: ny = 3, nx
    // = 2, nz = 0 gives 3-by-2-by-0.
    g.shape = z && nz != 1 ? Shape{ny, nx, nz} : Shape{ny, nx};
    auto checked =
        common::random_args::checked_allocation(kName, g.shape, complex ? 2 * sizeof(double) : sizeof(double));
    if (!checked) return fail_text(checked.error());
    const uint64_t total = *checked;
    const Axis& src = which == Which::X ? x : which == Which::Y ? y : *z;
    const bool with_im = complex && !src.im.empty();
    // NaN compares unequal to 0 and so counts as non-real. An empty grid has no element to lose,
    // so it raises no flag even when the axis has imaginary parts.
    if (!complex && total > 0) {
        for (double v : src.im) g.has_nonreal = g.has_nonreal || v != 0;
    }
    // Appended a column at a time, so each element is written once.
    auto reserve = [total](std::vector<double>& v) {
        // The reserve must come first: it fixes the buffer that the advice applies to, and later
        // inserts up to total elements do not move it.
        v.reserve(total);
        marvex_builtins::advise_huge_pages(v.data(), total * sizeof(double));
    };
    reserve(g.re);
    if (complex) reserve(g.im);
    // One column of zeros, used when the output is complex but this axis has no imaginary parts;
    // otherwise empty.
    const std::vector<double> no_im(with_im ? 0 : complex ? ny : 0, 0.0);
    // Pages outside, columns inside, matching column-major storage. With x = 1, 2 and ny = 3, X is
    // written as 1 1 1 2 2 2 for each page, while Y repeats the whole y vector once per column.
    for (uint64_t j = 0; j < nz; ++j) {
        for (uint64_t i = 0; i < nx; ++i) {
            const uint64_t k = which == Which::X ? i : j;
            if (which == Which::Y) {
                g.re.insert(g.re.end(), src.re.begin(), src.re.end());
            } else {
                g.re.insert(g.re.end(), ny, src.re[k]);
            }
            // For complex output the same number of elements goes to im as to re, because
            // grid_output_value pairs them by index.
            if (!complex) continue;
            if (!with_im) {
                g.im.insert(g.im.end(), no_im.begin(), no_im.end());
            } else if (which == Which::Y) {
                g.im.insert(g.im.end(), src.im.begin(), src.im.end());
            } else {
                g.im.insert(g.im.end(), ny, src.im[k]);
            }
        }
    }
    return g;
}

BuiltinResult grid_output_value(Grid g, bool complex_out, bool gpu_out) {
    if (g.device) return Value(std::move(*g.device));
    const uint64_t n = g.re.size();
    if (complex_out) {
        // A complex grid stays on the host even when device output was asked for; a warning tells
        // the user.
        if (gpu_out) {
            qv::log::warn(kTarget, "meshgrid: complex GPU outputs are not implemented; returning host complex array");
        }
        std::vector<Cplx> data = marvex_builtins::sized_buffer<Cplx>(n);
        for (uint64_t k = 0; k < n; ++k) data[k] = {g.re[k], g.im[k]};
        if (n == 1) return Value(data[0]);
        auto c = marvex_builtins::make_complex_tensor(std::move(data), std::move(g.shape));
        if (!c) return fail_text("meshgrid: " + c.error());
        return Value(std::move(c).value());
    }
    // Tested after the complex branch and before any upload, so imaginary parts are never dropped
    // silently, on the host or on the device.
    if (g.has_nonreal) return qv::fail(kErrors.row(kComplexReal));
    // The upload is tried before the scalar case below, so a one-element grid still becomes a
    // device array. Without a provider, or after a failed upload, the host value is returned; g.re
    // is not moved from until then.
    if (gpu_out) {
        if (AccelProvider* p = marvex_builtins::current_accel_provider()) {
            auto h = p->upload(marvex_builtins::HostTensorView{g.re, g.shape});
            if (h) return Value(std::move(h).value());
            qv::log::warn(kTarget, "meshgrid: failed to upload tensor to GPU, returning host array: {}",
                          h.error().to_string());
        }
    }
    if (n == 1) return Value(g.re[0]);
    auto t = make_tensor(std::move(g.re), std::move(g.shape));
    if (!t) return fail_text("meshgrid: " + t.error());
    return Value(std::move(t).value());
}

}  // namespace marvex_runtime::builtins::array::creation::meshgrid
