/*
 * Multiplies two stacks of matrices page by page on the host, where the first two dimensions form
 * a matrix and the rest number the pages. pagefun_host_path gathers both inputs, views each as a
 * PagedInput, broadcasts their page dimensions and gives each input strides for finding its page
 * at a broadcast coordinate. Real pairs then go straight to a product kernel, possibly over
 * several threads, while a pair with a complex member calls mtimes once per page and collects the
 * results in an Accumulator. The strides must be set after broadcasting and before a page is
 * located.
 */
#include "marvex/marvex-runtime/builtins/acceleration/gpu/page_batch.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <thread>
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/products.hpp"
#include "marvex/marvex-runtime/dispatcher.hpp"

namespace marvex_runtime::builtins::acceleration::gpu::page_batch {

// Selected by row constants such as kPageDims and kInternal through kErrors.row, so the order here
// must stay in step with them.
const ErrorRow kRows[9] = {
    {"MX.PAGEFUN.INVALID_CALLABLE", "Function selector is not a supported pagefun operator handle.",
     "pagefun: invalid function selector", "Marvex:pagefun:InvalidCallable"},
    {"MX.PAGEFUN.UNSUPPORTED_OPERATION", "Operator is not implemented by pagefun.", "pagefun: unsupported operation",
     "Marvex:pagefun:UnsupportedOperation"},
    {"MX.PAGEFUN.INVALID_ARITY", "Provided operand count does not satisfy operator arity requirements.",
     "pagefun: invalid number of input arrays", "Marvex:pagefun:InvalidArity"},
    {"MX.PAGEFUN.INVALID_INPUT", "Input values are not supported numeric/pageable arrays for the operation.",
     "pagefun: invalid input array", "Marvex:pagefun:InvalidInput"},
    {"MX.PAGEFUN.PAGE_DIM_MISMATCH", "Trailing page dimensions cannot be broadcast across inputs.",
     "pagefun: page dimensions are not compatible", "Marvex:pagefun:PageDimensionMismatch"},
    {"MX.PAGEFUN.MATRIX_DIM_MISMATCH", "Matrix inner dimensions do not align for the selected operation.",
     "pagefun: inner matrix dimensions must agree", "Marvex:pagefun:MatrixDimensionMismatch"},
    {"MX.PAGEFUN.RESULT_SHAPE", "Per-page operator results produce inconsistent matrix shapes.",
     "pagefun: result matrix shape mismatch", "Marvex:pagefun:ResultShapeMismatch"},
    {"MX.PAGEFUN.RESULT_TYPE", "Per-page operator result is not a supported matrix/scalar type.",
     "pagefun: operator returned unsupported result type", "Marvex:pagefun:ResultTypeMismatch"},
    {"MX.PAGEFUN.INTERNAL", "Internal pagefun execution/assembly failure occurred.", "pagefun: internal error",
     "Marvex:pagefun:InternalError"},
};
const BuiltinErrors kErrors{"pagefun", kRows};

// Supplies the type names used in error texts. Several kinds of function handle share one name,
// and a kind without its own case is reported as MException.
std::string_view value_kind_name(Value::Kind k) {
    using K = Value::Kind;
    switch (k) {
        case K::Int: return "int";
        case K::Num: return "double";
        case K::Complex: return "complex double";
        case K::Bool: return "logical";
        case K::LogicalArray: return "logical array";
        case K::String: return "string";
        case K::StringArray: return "string array";
        case K::CharArray: return "char array";
        case K::Tensor: return "double array";
        case K::ComplexTensor: return "complex double array";
        case K::Cell: return "cell array";
        case K::Struct: return "struct";
        case K::GpuTensor: return "gpuArray";
        case K::Object: return "object";
        case K::HandleObject: return "handle object";
        case K::Listener: return "listener";
        case K::OutputList: return "output list";
        case K::FunctionHandle:
        case K::ExternalFunctionHandle:
        case K::MethodFunctionHandle:
        case K::BoundFunctionHandle: return "function handle";
        case K::Closure: return "closure";
        case K::ClassRef: return "class reference";
        default: return "MException";
    }
}

// Gives every shape at least two dimensions, which the reads of dims[0], dims[1] and page_dims_of
// depend on. An empty shape becomes 1x1 and a single dimension n becomes the row 1xn.
Dims normalize_matrix_shape(const Shape& s) {
    if (s.empty()) return {1, 1};
    if (s.size() == 1) return {1, s[0]};
    return Dims(s.begin(), s.end());
}

// Needs a normalized shape, since with fewer than two entries the start iterator would pass the
// end. A plain matrix gives an empty list, meaning one page.
Dims page_dims_of(const Dims& s) { return Dims(s.begin() + 2, s.end()); }

// Combines page dimensions position by position from the first, with missing trailing ones taken
// as 1. Pages [4,1] and [1,3] give [4,3], [5] and [] give [5], while [2] and [3] fail.
qv::Result<Dims, RuntimeError> broadcast_pages(const Dims& a, const Dims& b) {
    Dims out(std::max(a.size(), b.size()));
    for (size_t k = 0; k < out.size(); ++k) {
        uint64_t acc = 1;
        for (uint64_t c : {k < a.size() ? a[k] : 1, k < b.size() ? b[k] : 1}) {
            if (c == 1) continue;
            // Zero wins over any other size, so 0 against 5 gives 0 pages and not a mismatch.
            if (c == 0) {
                acc = 0;
                break;
            }
            if (acc == 1) {
                acc = c;
            } else if (acc != c) {
                // Page dimensions start at the array's third dimension, and k counts from 0, hence
                // the 3 in the reported number.
                return qv::fail(kErrors.row(kPageDims, "dimension " + std::to_string(k + 3) + " mismatch (" +
                                                           std::to_string(acc) + " vs " + std::to_string(c) + ")"));
            }
        }
        out[k] = acc;
    }
    return out;
}

RuntimeError inner_mismatch(const Dims& a, const Dims& b) {
    return kErrors.row(kMatrixDims, "inner matrix dimensions must agree (" + std::to_string(a[0]) + "x" +
                                        std::to_string(a[1]) + " * " + std::to_string(b[0]) + "x" +
                                        std::to_string(b[1]) + ")");
}

// Appends ones up to rank. A rank below the current length would drop dimensions, so callers must
// pass one at least as large.
Dims padded(Dims d, size_t rank) {
    d.resize(rank, 1);
    return d;
}

namespace {

using marvex_builtins::AccelProvider;
using Complex = std::complex<double>;

// A view of one input as a run of equally sized pages. Either real or pairs is set, according to
// is_complex, and it points into holder. strides count pages, not elements, and stay empty until
// set_strides runs.
struct PagedInput {
    bool is_complex = false;
    const double* real = nullptr;
    const Complex* pairs = nullptr;
    Dims page_dims;
    uint64_t rows = 1, cols = 1;
    Dims strides;
    Value holder;  // keeps the elements alive
};

// Accepts host values only. Scalars become 1x1 arrays so that later steps see a single layout;
// logical arrays, text and device handles are refused as invalid input.
qv::Result<PagedInput, RuntimeError> paged_input(Value v) {
    PagedInput in;
    switch (v.kind()) {
        case Value::Kind::Int: v = Value(*make_tensor({static_cast<double>(v.as<IntValue>().to_i64())}, {1, 1})); break;
        case Value::Kind::Num: v = Value(*make_tensor({v.as<double>()}, {1, 1})); break;
        case Value::Kind::Bool: v = Value(*make_tensor({v.as<bool>() ? 1.0 : 0.0}, {1, 1})); break;
        case Value::Kind::Complex:
            v = Value(*marvex_builtins::make_complex_tensor({v.as<Complex>()}, {1, 1}));
            break;
        case Value::Kind::Tensor:
        case Value::Kind::ComplexTensor: break;
        default:
            return qv::fail(
                kErrors.row(kInvalidInput, "unsupported input type " + std::string(value_kind_name(v.kind()))));
    }
    in.is_complex = v.is<ComplexTensor>();
    const Shape& shape = in.is_complex ? v.as<ComplexTensor>().shape : v.as<Tensor>().shape;
    const size_t length = in.is_complex ? v.as<ComplexTensor>().data.size() : v.as<Tensor>().data.size();
    const Dims dims = normalize_matrix_shape(shape);
    uint64_t n = 1;
    for (uint64_t d : dims) n *= d;
    // Later reads use bare pointers with computed offsets and no bounds checks, so the element
    // count has to agree with the shape here.
    if (n != length) return qv::fail(kErrors.row(kInternal, "tensor data does not match its shape"));
    in.rows = dims[0];
    in.cols = dims[1];
    in.page_dims = page_dims_of(dims);
    // shape refers into v, so the dimensions are copied out before this move, and the data
    // pointers are taken from holder afterwards.
    in.holder = std::move(v);
    if (in.is_complex) {
        in.pairs = in.holder.as<ComplexTensor>().data.data();
    } else {
        in.real = in.holder.as<Tensor>().data.data();
    }
    return in;
}

// Pads the page dimensions to the broadcast rank and computes strides with the first page
// dimension varying fastest: [2,3] gives strides [1,2]. A zero counts as 1, and a product that
// would overflow stays at UINT64_MAX.
void set_strides(PagedInput& in, size_t rank) {
    in.page_dims.resize(rank, 1);
    in.strides.assign(rank, 1);
    for (size_t k = 1; k < rank; ++k) {
        const uint64_t d = std::max<uint64_t>(in.page_dims[k - 1], 1);
        in.strides[k] = in.strides[k - 1] > UINT64_MAX / d ? UINT64_MAX : in.strides[k - 1] * d;
    }
}

// The page of an input at the broadcast coordinate, as its own matrix.
uint64_t page_offset(const PagedInput& in, const Dims& coord) {
    // A dimension of size 1 adds nothing, so its page is reused along the whole broadcast
    // dimension. With page dimensions [1,3], strides [1,1] and coordinate [1,2] the page index is
    // 2, and for 2x2 pages the element offset is 8.
    uint64_t index = 0;
    for (size_t k = 0; k < coord.size(); ++k)
        if (in.page_dims[k] != 1) index += coord[k] * in.strides[k];
    return index * in.rows * in.cols;
}

// Copies the page into a matrix of its own, because mtimes takes boxed values and not pointers
// into a larger array.
Value page_operand(const PagedInput& in, const Dims& coord) {
    const uint64_t n = in.rows * in.cols, offset = page_offset(in, coord);
    if (in.is_complex)
        return Value(*marvex_builtins::make_complex_tensor({in.pairs + offset, in.pairs + offset + n}, {in.rows, in.cols}));
    return Value(*make_tensor({in.real + offset, in.real + offset + n}, {in.rows, in.cols}));
}

// Real pages: mtimes of two real matrices is this product kernel, each element's sums in their fixed
// order, so no page is boxed. Large pages are split in contiguous ranges over threads, each range
// written to its own buffer and joined in page order; the results do not depend on the split.
void real_pages(const PagedInput& a, const PagedInput& b, const Dims& pages, uint64_t count, std::vector<double>& out) {
    const uint64_t per_page = a.rows * b.cols;
    // The cost of one page is estimated in double so that large dimensions cannot overflow the
    // product.
    const double work = static_cast<double>(a.rows) * static_cast<double>(a.cols) * static_cast<double>(b.cols);
    // Cheap pages stay on the calling thread: 32x32 by 32x32 is 32768 multiplications and gets one
    // worker, 64x64 by 64x64 is 262144 and may get more. hardware_concurrency may return 0, hence
    // the minimum of 1. count must not be 0 here, or the division for chunk could be by zero; the
    // caller handles that case.
    const uint64_t workers =
        work < 65536.0 ? 1 : std::min<uint64_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    const auto run = [&](uint64_t first, uint64_t last, std::vector<double>& dest) {
        Dims coord(pages.size(), 0);
        // Turns the linear page number into a coordinate by repeated division, so a range can
        // start in the middle. With pages [2,3], page 3 gives 3 % 2 = 1, then 1 % 3 = 1, so the
        // coordinate is [1,1].
        for (size_t k = 0, rest = first; k < coord.size(); rest /= pages[k], ++k) coord[k] = rest % pages[k];
        std::vector<double> product;
        dest.reserve(dest.size() + (last - first) * per_page);
        for (uint64_t p = first; p < last; ++p) {
            common::linalg::product_real(a.real + page_offset(a, coord), b.real + page_offset(b, coord), a.rows,
                                         a.cols, b.cols, product, workers == 1 ? 0 : 1);
            dest.insert(dest.end(), product.begin(), product.end());
            // Steps the coordinate like an odometer: with pages [2,3], [1,0] overflows its first
            // place, which resets to 0 and carries, giving [0,1].
            for (size_t k = 0; k < coord.size() && ++coord[k] == pages[k]; ++k) coord[k] = 0;
        }
    };
    // Rounded up so the ranges cover all pages. Five pages over four workers give chunks of 2:
    // 0-2, 2-4, 4-5 and an empty 5-5, which is why both ends are capped at count below.
    const uint64_t chunk = (count + workers - 1) / workers;
    // Sized before any thread starts and never resized, since each thread holds a reference to its
    // own element.
    std::vector<std::vector<double>> parts(workers - 1);
    std::vector<std::thread> threads;
    for (uint64_t w = 1; w < workers; ++w)
        threads.emplace_back(run, std::min(count, w * chunk), std::min(count, (w + 1) * chunk), std::ref(parts[w - 1]));
    out.reserve(per_page * count);
    // The calling thread takes the first range and writes directly to out, so appending the parts
    // by worker number after the joins restores page order. Parts must not be read before their
    // threads are joined.
    run(0, std::min(count, chunk), out);
    for (std::thread& t : threads) t.join();
    for (const std::vector<double>& part : parts) out.insert(out.end(), part.begin(), part.end());
}

// The page results, appended to one buffer of the first result's size.
struct Accumulator {
    bool complex = false;
    std::optional<std::pair<uint64_t, uint64_t>> size;
    std::vector<double> real;
    std::vector<Complex> pairs;
    uint64_t pages = 0;

    // Checks one page result and appends its elements. The result must match the accumulator's
    // complex flag: a complex accumulator refuses a real value instead of widening it. Scalars
    // count as 1x1, which covers products such as 1x3 by 3x1.
    qv::Status<RuntimeError> add(const Value& r) {
        const char* expected = complex ? "expected complex matrix result, received " : "expected numeric matrix result, received ";
        uint64_t rows = 1, cols = 1;
        const double* xs = nullptr;
        const Complex* cs = nullptr;
        double scalar = 0;
        Complex cscalar;
        if (!complex && r.is<IntValue>()) {
            scalar = static_cast<double>(r.as<IntValue>().to_i64());
            xs = &scalar;
        } else if (!complex && r.is<double>()) {
            xs = &r.as<double>();
        } else if (complex && r.is<Complex>()) {
            cscalar = r.as<Complex>();
            cs = &cscalar;
        } else if ((!complex && r.is<Tensor>()) || (complex && r.is<ComplexTensor>())) {
            const Shape& shape = complex ? r.as<ComplexTensor>().shape : r.as<Tensor>().shape;
            const size_t length = complex ? r.as<ComplexTensor>().data.size() : r.as<Tensor>().data.size();
            if (shape.size() >= 3)
                return qv::fail(kErrors.row(kResultType, "operator returned an array with more than two dimensions"));
            const Dims d = normalize_matrix_shape(shape);
            rows = d[0];
            cols = d[1];
            if (rows * cols != length) return qv::fail(kErrors.row(kResultShape, "result size mismatch"));
            if (complex) {
                cs = r.as<ComplexTensor>().data.data();
            } else {
                xs = r.as<Tensor>().data.data();
            }
        } else {
            return qv::fail(kErrors.row(kResultType, expected + std::string(value_kind_name(r.kind()))));
        }
        // The first page fixes the size that the others must match, and pages, set by the caller,
        // lets the whole result be reserved at once.
        if (!size) {
            size = {rows, cols};
            complex ? pairs.reserve(rows * cols * pages) : real.reserve(rows * cols * pages);
        } else if (*size != std::pair{rows, cols}) {
            return qv::fail(kErrors.row(kResultShape, "result matrices must be the same size"));
        }
        if (complex) {
            pairs.insert(pairs.end(), cs, cs + rows * cols);
        } else {
            real.insert(real.end(), xs, xs + rows * cols);
        }
        return qv::Ok{};
    }
};

// A real result goes back to the device when every input came from it; a failed upload keeps it here.
Value residency(Tensor t, bool all_on_device) {
    AccelProvider* p = all_on_device ? marvex_builtins::current_accel_provider() : nullptr;
    if (!p) return Value(std::move(t));
    // The upload receives only a view of t, so t is still whole and can be returned if the upload
    // fails.
    auto h = p->upload({std::span<const double>(t.data.data(), t.data.size()), t.shape});
    if (!h) return Value(std::move(t));
    return Value(std::move(h).value());
}

}  // namespace

// Expects two operands in inputs, and empties those slots as it consumes them, so the caller must
// not use the values afterwards. A 2x3x4 array times a 3x5 matrix reuses the matrix for all four
// pages and gives 2x5x4.
BuiltinResult pagefun_host_path(std::vector<Value>& inputs) {
    bool all_on_device = true;
    // Has to be settled before the next loop, which gathers the values and clears the slots that
    // show where they came from.
    for (const Value& v : inputs) all_on_device = all_on_device && v.is<GpuTensorHandle>();
    std::vector<PagedInput> paged;
    for (Value& v : inputs) {
        Value host = QV_TRY(gather_if_needed(v));
        v = Value();
        paged.push_back(QV_TRY(paged_input(std::move(host))));
    }
    PagedInput &a = paged[0], &b = paged[1];
    const Dims pages = QV_TRY(broadcast_pages(a.page_dims, b.page_dims));
    // Tested even when there are no pages, so incompatible matrices fail whatever the page count;
    // a page mismatch is reported first.
    if (a.cols != b.rows) return qv::fail(inner_mismatch({a.rows, a.cols}, {b.rows, b.cols}));
    set_strides(a, pages.size());
    set_strides(b, pages.size());
    uint64_t count = 1;
    for (uint64_t d : pages) count *= d;
    Accumulator acc{.complex = a.is_complex || b.is_complex, .pages = count};
    Shape shape;
    // With no pages nothing is multiplied, but the result keeps its outer sizes: 2x3x0 times 3x4
    // gives an empty 2x4x0 array.
    if (count == 0) {
        shape = {a.rows, b.cols};
    } else {
        Dims coord(pages.size(), 0);
        std::array<Value, 2> operands;
        if (!acc.complex) {
            real_pages(a, b, pages, count, acc.real);
            // real_pages writes into the buffer without going through add, so the page size used
            // for the shape has to be set by hand.
            acc.size = {a.rows, b.cols};
        }
        // Runs for complex work only. If just one input is complex, the other's pages are still
        // passed as real matrices, and mtimes handles the mix.
        for (uint64_t p = 0; acc.complex && p < count; ++p) {
            operands[0] = page_operand(a, coord);
            operands[1] = page_operand(b, coord);
            Value r = QV_TRY(call_builtin("mtimes", operands));
            // mtimes may leave its result on the device, while add accepts host values only.
            QV_CHECK(acc.add(r.is<GpuTensorHandle>() ? QV_TRY(gather_if_needed(r)) : r));
            for (size_t k = 0; k < coord.size() && ++coord[k] == pages[k]; ++k) coord[k] = 0;
        }
        shape = {acc.size->first, acc.size->second};
    }
    shape.insert(shape.end(), pages.begin(), pages.end());
    if (acc.complex) {
        auto t = marvex_builtins::make_complex_tensor(std::move(acc.pairs), shape);
        if (!t) return qv::fail(kErrors.row(kInternal, std::string(count == 0 ? "failed to build empty complex tensor ("
                                                                              : "failed to construct complex result tensor (") +
                                                           t.error() + ")"));
        // Complex results stay on the host even when both inputs came from the device; only the
        // real path below goes through residency.
        return Value(std::move(t).value());
    }
    auto t = make_tensor(std::move(acc.real), shape);
    if (!t) return qv::fail(kErrors.row(kInternal, std::string(count == 0 ? "failed to build empty tensor ("
                                                                          : "failed to construct result tensor (") +
                                                       t.error() + ")"));
    return residency(std::move(t).value(), all_on_device);
}

}  // namespace marvex_runtime::builtins::acceleration::gpu::page_batch
