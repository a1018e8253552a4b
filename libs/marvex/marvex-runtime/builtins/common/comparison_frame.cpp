/*
 * Implements the steps around a comparison's kernel. The prelude runs first and either finishes
 * the call (wrong argument count, device result) or fills in scalars for a fast path. If it leaves
 * them all empty, the operands are converted to one shared domain, a broadcast plan is made from
 * their shapes, and the computed flags are packaged as a logical value. Errors after the argument
 * count check come from the rows named in the spec.
 */
#include "marvex/marvex-runtime/builtins/common/comparison_frame.hpp"

#include "marvex/marvex-runtime/builtins/common/gpu_helpers.hpp"

namespace marvex_runtime::builtins::common {

namespace {

using marvex_builtins::current_accel_provider;
using Domain = ComparisonOperand::Domain;

RuntimeError row_error(const ComparisonSpec& spec, size_t row) { return spec.errors->row(row); }

// A scalar a provider can fill a device array with: Int, Num, Bool, one-element logical or tensor.
std::optional<double> device_scalar(const Value& v) {
    if (auto* l = v.get_if<LogicalArray>()) {
        // Any nonzero byte counts as 1, so the device compares against exactly 0 or 1.
        if (l->data.size() == 1) return l->data[0] != 0 ? 1.0 : 0.0;
        return std::nullopt;
    }
    if (auto* t = v.get_if<Tensor>()) {
        if (t->data.size() == 1) return t->data[0];
        return std::nullopt;
    }
    // Turned away before the general scalar conversion, so a char operand is left to the host
    // steps.
    if (v.get_if<CharArray>()) return std::nullopt;
    return scalar_from_value(v);
}

// A device array against a host scalar: the scalar filled into a temporary of the array's shape.
std::optional<Value> device_fill_compare(const Value& a, const Value& b, BinaryHook hook) {
    // Exactly one operand is on the device here; the caller has checked that.
    const bool left = a.get_if<GpuTensorHandle>() != nullptr;
    const GpuTensorHandle& d = left ? a.as<GpuTensorHandle>() : b.as<GpuTensorHandle>();
    auto s = device_scalar(left ? b : a);
    auto* provider = current_accel_provider();
    // Each nullopt in this function means "not done on the device", and the caller goes on with
    // the host path.
    if (!s || !provider) return std::nullopt;
    auto f = provider->fill_like(d, *s);
    if (!f) return std::nullopt;
    // The operand order is kept because orderings are not symmetric: 2 < x is not x < 2. The
    // temporary is freed before the result is checked, so a failed hook does not leak it.
    auto r = left ? (provider->*hook)(d, *f) : (provider->*hook)(*f, d);
    (void)provider->free(*f);
    if (!r) return std::nullopt;
    return logical_gpu_value(std::move(*r));
}

// The returned pointer points into v and is valid only as long as v is.
const GcPtr* handle_key(const Value& v) {
    if (auto* h = v.get_if<HandleRef>()) return &h->target;
    if (auto* l = v.get_if<Listener>()) return &l->target;
    return nullptr;
}

std::string char_text(const CharArray& c) {
    std::string s;
    // Rows are joined one after another: rows "ab" and "cd" become "abcd".
    for (uint64_t r = 0; r < c.rows; ++r) s += c.row_text(r);
    return s;
}

std::optional<std::string> scalar_text(const Value& v) {
    if (auto* s = v.get_if<std::string>()) return *s;
    // Larger string arrays give no scalar and take the general path, where they are compared
    // element by element.
    if (auto* sa = v.get_if<StringArray>(); sa && sa->data.size() == 1) return sa->data[0];
    return std::nullopt;
}

std::optional<std::complex<double>> complex_scalar(const Value& v) {
    if (auto* z = v.get_if<std::complex<double>>()) return *z;
    if (auto* t = v.get_if<ComplexTensor>(); t && t->data.size() == 1) return t->data[0];
    // Real scalars join the complex ones with a zero imaginary part.
    if (auto x = scalar_from_value(v)) return std::complex<double>(*x, 0);
    return std::nullopt;
}

ComparisonOperand numeric(std::vector<double> data, Shape shape) {
    ComparisonOperand o;
    o.real = std::move(data);
    o.shape = std::move(shape);
    return o;
}

// Takes the value by copy or move so that array buffers can be moved out of it instead of
// duplicated.
qv::Result<ComparisonOperand, RuntimeError> comparison_operand(Value v, const ComparisonSpec& spec) {
    ComparisonOperand o;
    switch (v.kind()) {
        case Value::Kind::Int: return numeric({static_cast<double>(v.as<IntValue>().to_i64())}, {1, 1});
        case Value::Kind::Num: return numeric({v.as<double>()}, {1, 1});
        case Value::Kind::Bool: return numeric({v.as<bool>() ? 1.0 : 0.0}, {1, 1});
        case Value::Kind::LogicalArray: {
            Tensor t = Tensor::from_logical(v.as<LogicalArray>());
            o.real = std::move(t.data);
            o.shape = std::move(t.shape);
            return o;
        }
        case Value::Kind::Tensor:
            o.real = std::move(v.as<Tensor>().data);
            o.shape = std::move(v.as<Tensor>().shape);
            return o;
        case Value::Kind::CharArray:
            // Chars take part as their numeric codes, in the array's own rows and columns.
            return numeric(char_codes(v.as<CharArray>()), {v.as<CharArray>().rows, v.as<CharArray>().cols});
        case Value::Kind::GpuTensor: {
            auto t = gather_to_host(v.as<GpuTensorHandle>());
            // A failed transfer from the device is reported with the same row as an unsupported
            // operand.
            if (!t) return qv::fail(row_error(spec, spec.invalid_row));
            o.real = std::move(t->data);
            o.shape = std::move(t->shape);
            return o;
        }
        case Value::Kind::Complex:
        case Value::Kind::ComplexTensor:
            // A set complex_row marks an ordering, which rejects complex input; equalities go on.
            if (spec.complex_row) return qv::fail(row_error(spec, *spec.complex_row));
            o.domain = Domain::Complex;
            if (auto* z = v.get_if<std::complex<double>>()) {
                o.complex = std::vector<std::complex<double>>{*z};
                o.shape = {1, 1};
            } else {
                o.complex = std::move(v.as<ComplexTensor>().data);
                o.shape = std::move(v.as<ComplexTensor>().shape);
            }
            return o;
        case Value::Kind::String:
            o.domain = Domain::Text;
            o.text = std::vector<std::string>{std::move(v.as<std::string>())};
            o.shape = {1, 1};
            return o;
        case Value::Kind::StringArray:
            o.domain = Domain::Text;
            o.text = std::move(v.as<StringArray>().data);
            o.shape = std::move(v.as<StringArray>().shape);
            return o;
        default: return qv::fail(row_error(spec, spec.invalid_row));
    }
}

// The shape stays as it is; the real buffer is dropped because the domain now points readers to
// the complex one.
void promote_to_complex(ComparisonOperand& o) {
    std::vector<std::complex<double>> z(o.real.size());
    for (size_t i = 0; i < z.size(); ++i) z[i] = {o.real[i], 0.0};
    o.complex = std::move(z);
    o.real = {};
    o.domain = Domain::Complex;
}

}  // namespace

// May rewrite char arguments in place, so the same args must be handed on to comparison_operands.
std::variant<BuiltinResult, ComparisonScalars> comparison_prelude(BuiltinArgs& args,
                                                                   const ComparisonSpec& spec) {
    if (args.size() != 2) return BuiltinResult(qv::fail(argument_count_error(2, args.size())));
    Value& a = args[0];
    Value& b = args[1];
    const bool ga = a.get_if<GpuTensorHandle>() != nullptr, gb = b.get_if<GpuTensorHandle>() != nullptr;
    if (ga && gb) {
        // A device attempt without a result is no error: control falls through to the host steps.
        if (auto r = device_binary(a, b, spec.hook)) return BuiltinResult(std::move(*r));
    } else if (spec.device_fill && (ga || gb)) {
        if (auto r = device_fill_compare(a, b, spec.hook)) return BuiltinResult(std::move(*r));
    }
    ComparisonScalars s;
    // Only equalities compare handles by identity.
    if (!spec.complex_row) {
        const GcPtr* ka = handle_key(a);
        const GcPtr* kb = handle_key(b);
        if (ka || kb) {
            // A handle against anything else is simply not the same, without an error. The frame
            // compares this flag with rel(0, 0), so for a "not equal" relation, where that is
            // false, a flag of false yields true.
            s.same_handle = ka && kb && ka->get() == kb->get();
            return s;
        }
    }
    auto is_text = [](const Value& v) { return v.get_if<std::string>() || v.get_if<StringArray>(); };
    // Chars become text only when the other side is text. Two char arrays, or a char array and a
    // number, stay numeric and compare by code.
    if (a.get_if<CharArray>() && is_text(b)) a = Value(char_text(a.as<CharArray>()));
    if (b.get_if<CharArray>() && is_text(a)) b = Value(char_text(b.as<CharArray>()));
    auto ta = scalar_text(a), tb = scalar_text(b);
    if (ta && tb) {
        s.text.emplace(std::move(*ta), std::move(*tb));
        return s;
    }
    // With a single text scalar everything stays empty, so the general path either expands it over
    // a string array or reports the mismatch.
    if (ta || tb) return s;
    if (spec.complex_row) {
        // Both sides must be scalars; a scalar against an array is left to broadcasting.
        auto x = scalar_from_value(a), y = scalar_from_value(b);
        if (x && y) s.number.emplace(*x, *y);
    } else {
        auto x = complex_scalar(a), y = complex_scalar(b);
        if (x && y) s.number.emplace(*x, *y);
    }
    return s;
}

qv::Result<ComparisonInputs, RuntimeError> comparison_operands(std::vector<Value> args, const ComparisonSpec& spec) {
    // Needs the two arguments the prelude has checked for. The left one is converted first, so its
    // error wins when both are bad.
    auto a = comparison_operand(std::move(args[0]), spec);
    if (!a) return qv::fail(std::move(a).error());
    auto b = comparison_operand(std::move(args[1]), spec);
    if (!b) return qv::fail(std::move(b).error());
    // Text pairs only with text, which leaves just numeric and complex to reconcile below.
    if ((a->domain == Domain::Text) != (b->domain == Domain::Text)) return qv::fail(row_error(spec, spec.invalid_row));
    // At most one of these promotions runs: after the first, both sides are already complex.
    if (a->domain == Domain::Complex && b->domain == Domain::Numeric) promote_to_complex(*b);
    if (b->domain == Domain::Complex && a->domain == Domain::Numeric) promote_to_complex(*a);
    return ComparisonInputs{std::move(*a), std::move(*b)};
}

qv::Result<BroadcastPlan, RuntimeError> comparison_plan(const ComparisonInputs& in, const ComparisonSpec& spec) {
    auto plan = logical_plan(in.a.shape, in.b.shape, spec.errors->builtin());
    // The planner's own error is replaced by the builtin's size-mismatch row.
    if (!plan) return qv::fail(row_error(spec, spec.size_row));
    return std::move(*plan);
}

BuiltinResult comparison_result_value(marvex_builtins::CowVec<uint8_t> flags, Shape shape, const ComparisonSpec& spec) {
    auto v = mask_value(std::move(flags), std::move(shape));
    if (!v) return qv::fail(row_error(spec, spec.invalid_row));
    return std::move(*v);
}

}  // namespace marvex_runtime::builtins::common
