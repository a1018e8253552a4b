// kron: the Kronecker product of two arrays of any number of dimensions.
#include <algorithm>
#include <complex>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/common/random_args.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape::kron {

namespace {

constexpr std::string_view kName = "kron";

constexpr ParamDoc kInputs[] = {
    {.name = "A", .description = "Left numeric/logical/complex input array.", .kind = ParamKind::Any},
    {.name = "B", .description = "Right numeric/logical/complex input array.", .kind = ParamKind::Any},
};
constexpr ParamDoc kOut[] = {
    {.name = "C", .description = "Kronecker product of inputs A and B.", .kind = ParamKind::Any}};
constexpr SignatureForm kForms[] = {{.form = "C = kron(A, B)", .inputs = kInputs, .outputs = kOut}};
constexpr ErrorRow kRows[] = {
    {"MX.KRON.TOO_MANY_INPUTS", "Extra arguments were supplied after A and B.", "kron: too many input arguments",
     "Marvex:kron:TooManyInputs"},
    {"MX.KRON.UNSUPPORTED_INPUT", "Input values are not numeric/logical/complex arrays.",
     "kron: unsupported input type", "Marvex:kron:UnsupportedInput"},
    {"MX.KRON.INTERNAL", "Internal conversion/allocation/provider path fails.", "kron: internal operation failed",
     "Marvex:kron:Internal"},
};
// The enumerators index kRows, so a row that is added or moved there needs the same change here.
// Otherwise errors would carry another row's identifier.
enum Row { kTooMany, kUnsupported, kInternal };
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr uint8_t kPrecisions[] = {0, 1};
constexpr marvex_builtins::ProviderHook kHooks[] = {{.name = "kron"}};
constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "kronecker"},
    .name = kName,
    .precisions = kPrecisions,
    .hooks = kHooks,
    .notes =
        "Executes entirely on-device when the provider implements `kron`; otherwise the runtime gathers inputs, "
        "computes on the host, and re-uploads the result when possible.",
    .marks = {0, 0, 2, 0, 1},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "Kronecker products allocate a fresh tensor and terminate fusion graphs."};

// The text goes out as the complete message under the Internal identifier. Callers must therefore
// put the "kron: " prefix in it themselves.
RuntimeError internal(std::string text) {
    return kErrors.message(std::move(text), kRows[kInternal].identifier);
}

// Unwraps the result of a make_ function, turning its failure text into an Internal error with the
// prefix added. Used inside QV_TRY, it lets a failed construction leave the calling function at
// once.
template <class T>
qv::Result<T, RuntimeError> built(Built<T> b) {
    if (!b) return qv::fail(internal("kron: " + b.error()));
    return std::move(b).value();
}

// A host operand: real or complex elements with their shape.
struct Operand {
    // Exactly one of the two is set; operand_of makes sure of it. shape() relies on this, since it
    // reads the complex member without a check whenever the real one is absent.
    std::optional<Tensor> real;
    std::optional<ComplexTensor> complex;
    const Shape& shape() const { return real ? real->shape : complex->shape; }
};

// Reduces the accepted host values to a real or a complex array in column-major storage, so the
// product code needs just two element types. A device handle would land in the default case, which
// is why device_kron downloads its operands before the host product runs.
qv::Result<Operand, RuntimeError> operand_of(Value v) {
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::Tensor: {
            auto t = common::tensor::value_into_tensor(kName, std::move(v));
            if (!t) return qv::fail(internal(t.error()));
            return Operand{std::move(t).value(), std::nullopt};
        }
        case Value::Kind::LogicalArray: return Operand{Tensor::from_logical(v.as<LogicalArray>()), std::nullopt};
        case Value::Kind::Complex:
            return Operand{std::nullopt,
                           QV_TRY(built(marvex_builtins::make_complex_tensor({v.as<std::complex<double>>()}, {1, 1})))};
        case Value::Kind::ComplexTensor: return Operand{std::nullopt, v.take<ComplexTensor>()};
        case Value::Kind::CharArray: {
            // Characters are stored row by row while tensors are stored column by column, so the
            // codes are rearranged while being widened. In a 2x3 array the first character of the
            // second row moves from index 3 to index 1.
            const CharArray& c = v.as<CharArray>();
            std::vector<double> codes(c.data.size());
            for (uint64_t i = 0; i < c.rows; ++i) {
                for (uint64_t j = 0; j < c.cols; ++j)
                    codes[i + j * c.rows] = static_cast<double>(c.data[i * c.cols + j]);
            }
            return Operand{QV_TRY(built(marvex_builtins::make_tensor(std::move(codes), {c.rows, c.cols}))),
                           std::nullopt};
        }
        default:
            return qv::fail(kErrors.message(
                "kron: unsupported input type " + v.fmt_debug() + "; expected numeric, logical, or complex values",
                kRows[kUnsupported].identifier));
    }
}

// Lets a real operand meet a complex one: each real element gets a zero imaginary part. An operand
// that is already complex is moved through without a copy.
qv::Result<ComplexTensor, RuntimeError> as_complex(Operand op) {
    if (op.complex) return std::move(*op.complex);
    std::vector<std::complex<double>> data(op.real->data.begin(), op.real->data.end());
    return built(marvex_builtins::make_complex_tensor(std::move(data), op.real->shape));
}

// The real product of two elements, and the complex one in the documented order.
inline double times(double a, double b) {
    return b * a;
}
// Written out by components, so the result is this plain formula without the special treatment of
// infinities and NaN that library complex multiplication may add. For a = 1+1i and b = 2-1i the
// real part is 2*1 - (-1)*1 = 3 and the imaginary part is 1*2 + 1*(-1) = 1.
inline std::complex<double> times(std::complex<double> a, std::complex<double> b) {
    return {b.real() * a.real() - b.imag() * a.imag(), a.imag() * b.real() + a.real() * b.imag()};
}

// Output elements in storage order: for every output column (the dimensions after the first,
// each index split into A's and B's subscripts), every element of A's column scales B's column
// as one contiguous run.
template <class T>
std::vector<T> product(std::span<const T> a, const Shape& as, std::span<const T> b, const Shape& bs, const Shape& out,
                       uint64_t count) {
    // The shapes must already be padded to the same length as out. The caller skips this function
    // for an empty result, so here every extent is at least 1 and count is the exact number of
    // elements.
    std::vector<T> data;
    // Reserving the full count first gives the page advice a real allocation to work on. It also
    // means the resize calls below never move the storage.
    data.reserve(count);
    if constexpr (std::is_trivially_copyable_v<T>) marvex_builtins::advise_huge_pages(data.data(), count * sizeof(T));
    const size_t n = out.size();
    std::vector<uint64_t> sa(n, 0), tb(n, 0), stride_a(n, 1), stride_b(n, 1);
    // Strides are the products of the earlier extents: a 2x3x4 operand gets 1, 2 and 6. Stride 0
    // keeps its initial 1 and is not used, because the first dimension is walked directly.
    for (size_t d = 1; d < n; ++d) {
        stride_a[d] = stride_a[d - 1] * as[d - 1];
        stride_b[d] = stride_b[d - 1] * bs[d - 1];
    }
    uint64_t columns = 1;
    for (size_t d = 1; d < n; ++d) columns *= out[d];
    uint64_t off_a = 0, off_b = 0;
    // off_a and off_b are the positions in A and B where the current source columns start. They
    // are kept up to date by the carry loop below instead of being recomputed from the subscripts.
    for (uint64_t col = 0; col < columns; ++col) {
        const T* bcol = b.data() + off_b;
        const size_t at = data.size();
        data.resize(at + out[0]);
        T* q = data.data() + at;
        // q moves on by one B column for each element of A's column. With A's column [1 3] and B's
        // column [1 1] the run written is 1 1 3 3.
        for (uint64_t s = 0; s < as[0]; ++s, q += bs[0]) {
            const T x = a[off_a + s];
            for (uint64_t t = 0; t < bs[0]; ++t) q[t] = times(x, bcol[t]);
        }
        // Counts up the subscripts like an odometer. Within a dimension B's subscript is the fast
        // digit and A's the slow one, because the output index is sa * bs + tb. With two columns
        // in both operands the (sa, tb) pairs run (0,0), (0,1), (1,0), (1,1); when both digits
        // wrap, the carry passes to the next dimension.
        for (size_t d = 1; d < n; ++d) {
            if (++tb[d] < bs[d]) {
                off_b += stride_b[d];
                break;
            }
            // The step that reached the extent was never added to the offset, so only bs[d] - 1
            // strides have to be taken back. The same holds for A's offset below.
            off_b -= (bs[d] - 1) * stride_b[d];
            tb[d] = 0;
            if (++sa[d] < as[d]) {
                off_a += stride_a[d];
                break;
            }
            off_a -= (as[d] - 1) * stride_a[d];
            sa[d] = 0;
        }
    }
    return data;
}

// Both values must already be on the host. A non-null reupload asks for the result to be sent back
// to that provider; kron_builtin passes null when neither argument came from a device.
BuiltinResult host_kron(Value a, Value b, marvex_builtins::AccelProvider* reupload) {
    Operand x = QV_TRY(operand_of(std::move(a)));
    Operand y = QV_TRY(operand_of(std::move(b)));
    // The lower bound of 1 guarantees that out[0] exists, which the product code reads
    // unconditionally.
    const size_t n = std::max<size_t>({x.shape().size(), y.shape().size(), 1});
    Shape as = x.shape(), bs = y.shape(), out(n);
    // Missing trailing dimensions count as extent 1, so a 2x3 operand with a 1x1x3 one gives a
    // 2x3x3 result.
    as.resize(n, 1);
    bs.resize(n, 1);
    uint64_t count = 1;
    bool zero = false;
    // Each extent is multiplied and checked before zeros are considered. A wrapped extent would
    // otherwise end up in the shape of an empty result, where the element count could not reveal
    // it.
    for (size_t d = 0; d < n; ++d) {
        if (__builtin_mul_overflow(as[d], bs[d], &out[d]))
            return qv::fail(internal("kron: requested output exceeds maximum size"));
    }
    // The count stops growing at the first zero extent and is then reset to 0, so a partial
    // product is never taken for the size.
    for (size_t d = 0; d < n && !zero; ++d) {
        zero = out[d] == 0;
        if (!zero && __builtin_mul_overflow(count, out[d], &count))
            return qv::fail(internal("kron: requested output exceeds maximum size"));
    }
    if (zero) count = 0;
    // Two real operands need 8 bytes an element, and one complex operand raises that to 16 for the
    // whole result. The size is checked before the buffer is reserved, so an oversized request
    // comes back as a kron error.
    const uint64_t element_bytes = x.real && y.real ? sizeof(double) : sizeof(std::complex<double>);
    if (auto fits = common::random_args::checked_allocation(kName, out, element_bytes); !fits)
        return qv::fail(internal(std::move(fits.error())));
    if (x.real && y.real) {
        std::vector<double> data;
        if (count)
            data = product<double>({x.real->data.data(), x.real->data.size()}, as,
                                   {y.real->data.data(), y.real->data.size()}, bs, out, count);
        Tensor t = QV_TRY(built(marvex_builtins::make_tensor(std::move(data), out)));
        // A failed upload is not reported; the result is returned as a host value instead.
        if (reupload) {
            if (auto up = reupload->upload({{t.data.data(), t.data.size()}, t.shape}))
                return Value(std::move(up).value());
        }
        return common::tensor::tensor_result_into_value(std::move(t));
    }
    // The complex branch does not look at reupload, so a complex result stays on the host even
    // when the other operand came from a device.
    ComplexTensor cx = QV_TRY(as_complex(std::move(x)));
    ComplexTensor cy = QV_TRY(as_complex(std::move(y)));
    std::vector<std::complex<double>> data;
    if (count)
        data = product<std::complex<double>>({cx.data.data(), cx.data.size()}, as, {cy.data.data(), cy.data.size()}, bs,
                                             out, count);
    return common::tensor::complex_tensor_into_value(built(marvex_builtins::make_complex_tensor(std::move(data), out)));
}

// Device operands: the provider's kron (a host operand uploaded for the call), else the host
// product of the downloaded operands, uploaded again.
BuiltinResult device_kron(Value a, Value b) {
    marvex_builtins::AccelProvider* provider = marvex_builtins::current_accel_provider();
    if (provider) {
        // One slot is enough, because kron_builtin comes here only if at least one operand is
        // already a device handle. It records the upload made for this call, which this function
        // has to free; the caller's own handles are left alone.
        std::optional<GpuTensorHandle> temporary;
        const auto handle_of = [&](const Value& v) -> std::optional<GpuTensorHandle> {
            if (v.is<GpuTensorHandle>()) return v.as<GpuTensorHandle>();
            // A value that cannot become a real tensor, or cannot be uploaded, gives nullopt
            // rather than an error. The host path below then computes the result or reports the
            // proper message.
            auto t = common::tensor::value_into_tensor(kName, v);
            if (!t) return std::nullopt;
            auto up = provider->upload({{t->data.data(), t->data.size()}, t->shape});
            if (!up) return std::nullopt;
            temporary = *up;
            return *up;
        };
        const std::optional<GpuTensorHandle> ha = handle_of(a);
        // B is not converted when A already failed, which avoids an upload for a call that cannot
        // be made.
        const std::optional<GpuTensorHandle> hb = ha ? handle_of(b) : std::nullopt;
        if (ha && hb) {
            auto r = provider->kron(*ha, *hb);
            // The temporary is released before the outcome is examined, so it is freed whether the
            // hook succeeded or failed. A failed hook falls through to the host computation.
            if (temporary) (void)provider->free(*temporary);
            if (r) return Value(std::move(r).value());
        } else if (temporary) {
            (void)provider->free(*temporary);
        }
    }
    const auto host = [](Value v) -> BuiltinResult {
        if (!v.is<GpuTensorHandle>()) return v;
        return common::tensor::tensor_result_into_value(QV_TRY(common::gather_to_host(v.as<GpuTensorHandle>())));
    };
    Value ha = QV_TRY(host(std::move(a)));
    Value hb = QV_TRY(host(std::move(b)));
    // Without a provider this pointer is null, and the result then stays on the host.
    return host_kron(std::move(ha), std::move(hb), provider);
}

// The count is checked before any operand is converted. Extra arguments get kron's own identifier,
// while missing ones give the general argument count message.
BuiltinResult kron_builtin(BuiltinArgs args) {
    if (args.size() > 2) return qv::fail(kErrors.row(kTooMany));
    if (args.size() < 2) return qv::fail(argument_count_error(2, args.size()));
    if (args[0].is<GpuTensorHandle>() || args[1].is<GpuTensorHandle>())
        return device_kron(std::move(args[0]), std::move(args[1]));
    return host_kron(std::move(args[0]), std::move(args[1]), nullptr);
}

// Only the first argument is consulted. A tensor result is declared without a shape, even when the
// operand shapes are known, and a cell keeps its element type but loses its length.
Type kron_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    if (args.empty()) return Type::Any{};
    switch (args[0].kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool:
        case Type::Kind::Tensor: return Type::Tensor{};
        case Type::Kind::Logical: return Type::Logical{};
        case Type::Kind::Cell:
            return Type::Cell{.length = std::nullopt, .element = args[0].get_if<Type::Cell>()->element};
        default: return Type::Any{};
    }
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Compute the Kronecker (tensor) product of two arrays.",
    .category = "array/shape",
    .keywords = "kron,kronecker product,tensor product,block matrix,gpu",
    .param_types = {Type::Any{}, Type::Any{}, Type::Any{}},
    .type_resolver = kron_type,
    .implementation = kron_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::array::shape::kron
