// all and any: option grammar and the device chain.
#include "marvex/marvex-runtime/builtins/math/reduction/logical_reduction.hpp"

#include <algorithm>
#include <complex>

#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"
#include "marvex/marvex-runtime/builtins/math/reduction/axis_reduce.hpp"

namespace marvex_runtime::builtins::math::reduction {

namespace {

using Cplx = std::complex<double>;

// ---- Options

std::string dimension_detail(const std::string& text) {
    // The checks run in this order and the first match wins. A text that matches none passes
    // through unchanged, which is how "any: dimension must be >= 1" keeps its own prefix inside
    // the final message.
    if (text.find("finite") != text.npos) return "dimension values must be finite";
    if (text.find("integer") != text.npos) return "dimension values must be integers";
    if (text.find("non-negative") != text.npos) return "dimension values must be >= 1";
    return text;
}

// 1-based dimensions, first occurrences in order; empty: the argument is ignored.
qv::Result<std::vector<uint64_t>, std::string> read_dimensions(const Value& v, std::string_view name) {
    Shape read;
    auto list = common::tensor::dimensions_from_value(v);
    if (!list) return qv::fail(dimension_detail(list.error()));
    // Two readings are tried: first as a dimension list, then as a scalar. Either can succeed and
    // still hold nothing; read then stays empty, and the caller takes the argument as not given.
    if (*list) {
        read = **list;
    } else {
        auto d = common::tensor::scalar_dimension(name, v, false);
        if (!d) return qv::fail(dimension_detail(d.error()));
        if (*d) read = {**d};
    }
    std::vector<uint64_t> dims;
    for (uint64_t d : read) {
        // Zero must be stopped here because the device chain later passes d - 1 as the axis, and d
        // is unsigned.
        if (d == 0) return qv::fail(std::string("dimension values must be >= 1"));
        // The linear search keeps first occurrences in order: [2 2 1] becomes {2, 1}, and [3 3]
        // becomes {3}, which the caller then stores as a single Dim.
        if (std::find(dims.begin(), dims.end(), d) == dims.end()) dims.push_back(d);
    }
    return dims;
}

qv::Result<TruthArguments, RuntimeError> parse_truth_arguments(std::span<const Value> args, const TruthBuiltin& b) {
    const auto fail = [&](std::string detail) { return qv::fail(b.errors.row(b.invalid_argument, std::move(detail))); };
    TruthArguments out;
    bool nan_given = false;
    // Tokens and arguments run in parallel, so tokens[i] describes args[i]. Words arrive in lower
    // case: "OmitNaN" matches below, and "Native" is reported as 'native'.
    const std::vector<ArgToken> tokens = common::args_to_option_tokens(args);
    for (size_t i = 0; i < args.size(); ++i) {
        if (const std::string* word = tokens[i].as_text()) {
            if (*word == "all") {
                // This catches a dimension or a second 'all' given earlier. The opposite order,
                // 'all' and then a dimension, is caught further down with a different message.
                if (!out.dims.is_default()) return fail("'all' cannot be combined with dimension arguments");
                out.dims.kind = ReductionDimSpec::Kind::All;
            } else if (*word == "includenan" || *word == "omitnan") {
                // A separate flag is needed because Include is also the default: out.nan alone
                // could not show that "includenan" was already given.
                if (nan_given) return fail("multiple NaN handling options specified");
                out.nan = *word == "omitnan" ? ReductionNaNMode::Omit : ReductionNaNMode::Include;
                nan_given = true;
            } else {
                return fail("unknown option '" + *word + "'");
            }
            continue;
        }
        auto dims = read_dimensions(args[i], b.errors.builtin());
        if (!dims) return fail(dims.error());
        // An empty argument is skipped before the test for a second specification, so [] may stand
        // beside a real dimension or 'all' without an error.
        if (dims->empty()) continue;
        if (!out.dims.is_default()) return fail("multiple dimension specifications are not supported");
        // Braces evaluate left to right, so both size and kind are settled before the vector is
        // moved out of dims.
        out.dims = {dims->size() == 1 ? ReductionDimSpec::Kind::Dim : ReductionDimSpec::Kind::List, std::move(*dims)};
    }
    return out;
}

// ---- Device

// The downloaded result: one value a logical scalar, else an array (NaN true).
BuiltinResult logical_from_host_tensor(marvex_builtins::HostTensor t, const TruthBuiltin& b) {
    std::vector<uint8_t> bytes(t.data.size());
    for (size_t i = 0; i < t.data.size(); ++i) bytes[i] = t.data[i] != 0.0;  // NaN counts
    Shape shape = std::move(t.shape);
    const uint64_t n = bytes.size();
    // A scalar shape whose count agrees becomes {1, 1}. A scalar shape that arrives with a
    // different count is replaced by a flat one: 3 values give {3}, no values give {}. Other
    // shapes go on as they are.
    if (marvex_builtins::element_count(shape) == n) {
        if (scalar_shaped(shape)) shape = {1, 1};
    } else if (scalar_shaped(shape)) {
        shape = n ? Shape{n} : Shape{};
    }
    return logical_value(std::move(bytes), std::move(shape), b);
}

// The provider's reduction, downloaded; nothing when a hook declines or fails or a dimension lies
// beyond the rank. Every handle the chain made is released (the newest first, then the others in
// the order they were made); the caller's never.
qv::Result<std::optional<Value>, RuntimeError> truth_device(AccelProvider& p, const GpuTensorHandle& h,
                                                            const TruthArguments& a, const TruthBuiltin& b) {
    const bool omit = a.omit();
    std::vector<GpuTensorHandle> made;  // in the order made; the last is the current result
    const auto release = [&] {
        if (!made.empty()) (void)p.free(made.back());
        // Written as i + 1 < size so that an empty vector does not wrap around. With 1000, 1001
        // and 1002 made, the frees run 1002, 1000, 1001.
        for (size_t i = 0; i + 1 < made.size(); ++i) (void)p.free(made[i]);
    };
    const auto finish = [&](const GpuTensorHandle& result) -> qv::Result<std::optional<Value>, RuntimeError> {
        // The download must come before release(), which frees this very result. A failed download
        // still releases the chain, but it ends the call with an error, whereas a declined hook
        // only sends the work to the host.
        auto host = p.download(result);
        release();
        if (!host) return qv::fail(b.errors.message(std::string(b.errors.builtin()) + ": " + host.error().message));
        return std::optional<Value>(QV_TRY(logical_from_host_tensor(std::move(*host), b)));
    };
    if (a.dims.kind == ReductionDimSpec::Kind::All) {
        // If the whole-array hook gives no result, nothing has been made yet, and control drops to
        // the chain over single dimensions.
        if (auto whole = (p.*b.whole)(h, omit)) {
            made.push_back(*whole);
            return finish(*whole);
        }
    }
    std::vector<uint64_t> dims;
    switch (a.dims.kind) {
        case ReductionDimSpec::Kind::Default: dims = {default_reduction_dim(h.shape)}; break;
        case ReductionDimSpec::Kind::Dim:
        case ReductionDimSpec::Kind::List: dims = a.dims.dims; break;
        case ReductionDimSpec::Kind::All:
            dims = {1};
            for (uint64_t d = 2; d <= h.shape.size() && !scalar_shaped(h.shape); ++d) dims.push_back(d);
            break;
    }
    // Ascending order fixes the order of the hook calls: [2 1] runs axis 0 first and then axis 1
    // on its result.
    std::sort(dims.begin(), dims.end());
    dims.erase(std::unique(dims.begin(), dims.end()), dims.end());
    GpuTensorHandle current = h;
    for (uint64_t d : dims) {
        // The rank is tested step by step, so [1 3] on a 2x3 input runs dimension 1 before it
        // stops at 3. That partial result is released and the host starts again from the original
        // input.
        if (d == 0 || d > current.shape.size()) {
            release();
            return std::optional<Value>();
        }
        auto next = (p.*b.dim)(current, d - 1, omit);
        if (!next) {
            release();
            return std::optional<Value>();
        }
        made.push_back(*next);
        current = *next;
    }
    if (made.empty()) return std::optional<Value>();
    return finish(made.back());
}

}  // namespace

BuiltinResult truth_reduction(std::vector<Value> args, const TruthBuiltin& b) {
    if (args.empty()) return qv::fail(no_input_error());
    // Options are parsed before the input is looked at, so a bad option is reported even when the
    // input kind is unsupported too.
    const TruthArguments a = QV_TRY(parse_truth_arguments(std::span<const Value>(args).subspan(1), b));
    if (const auto* h = args[0].get_if<GpuTensorHandle>()) {
        AccelProvider* p = marvex_builtins::current_accel_provider();
        if (p && (b.device_when_omit || !a.omit())) {
            // An empty optional falls through to the host path below; an error from the device
            // attempt returns at once through QV_TRY.
            if (auto v = QV_TRY(truth_device(*p, *h, a, b))) return std::move(*v);
        }
        return truth_host(Value(QV_TRY(common::gather_to_host(*h))), a, b);
    }
    return truth_host(args[0], a, b);
}

}  // namespace marvex_runtime::builtins::math::reduction
