// cellfun's results: the array of uniform mode and the records of the error handler.
#include <complex>

#include "marvex/marvex-runtime/builtins/cells/core/cellfun.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::cells::core::cellfun {

RuntimeError input_error(std::string text) {
    return kErrors.message(std::move(text), *kRows[kInvalidInput].identifier);
}

RuntimeError uniform_error(std::string text) {
    return kErrors.message(std::move(text), *kRows[kUniformOutput].identifier);
}

Checked<void> Uniform::add(const Value& v, uint64_t at) {
    double x = 0, y = 0;
    State s = State::Real;
    switch (v.kind()) {
        case Value::Kind::Int: x = static_cast<double>(v.as<IntValue>().to_i64()); break;
        case Value::Kind::Num: x = v.as<double>(); break;
        case Value::Kind::Complex:
            x = v.as<std::complex<double>>().real(), y = v.as<std::complex<double>>().imag(), s = State::Complex;
            break;
        case Value::Kind::Bool: x = v.as<bool>() ? 1 : 0, s = State::Logical; break;
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() != 1) return fail();
            x = v.as<LogicalArray>().data[0] != 0 ? 1 : 0, s = State::Logical;
            break;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() != 1) return fail();
            x = v.as<Tensor>().data[0];
            break;
        case Value::Kind::ComplexTensor:
            if (v.as<ComplexTensor>().data.size() != 1) return fail();
            x = v.as<ComplexTensor>().data[0].real(), y = v.as<ComplexTensor>().data[0].imag(), s = State::Complex;
            break;
        default: return fail();
    }
    if (state == State::Empty || s > state) {
        if (s == State::Complex && state != State::Complex) im.assign(re.size(), 0.0);
        state = s;
    }
    re[at] = x;
    if (state == State::Complex) im[at] = y;
    return {};
}

qv::Result<void, RuntimeError> Uniform::fail() {
    return qv::fail(uniform_error("cellfun: callback must return scalar values when 'UniformOutput' is true"));
}

Built<Value> Uniform::finish(const Shape& dims) && {
    switch (state) {
        case State::Logical: {
            std::vector<uint8_t> bytes(re.begin(), re.end());
            return Value(QV_TRY(marvex_builtins::make_logical_array(std::move(bytes), dims)));
        }
        case State::Complex: {
            std::vector<std::complex<double>> pairs(re.size());
            for (size_t k = 0; k < re.size(); ++k) pairs[k] = {re[k], im[k]};
            return Value(QV_TRY(marvex_builtins::make_complex_tensor(std::move(pairs), dims)));
        }
        default: return Value(QV_TRY(make_tensor(std::move(re), dims)));
    }
}

namespace {

// Identifier and message handed to an error handler.
std::pair<std::string, std::string> error_fields(const RuntimeError& e) {
    if (e.identifier) return {*e.identifier, e.message};
    const std::string t(trim_unicode_space(e.message));
    const size_t first = t.find(':');
    const size_t second = first == std::string::npos ? first : t.find(':', first + 1);
    if (second != std::string::npos) {
        std::string id(trim_unicode_space(std::string_view(t).substr(0, second)));
        std::string msg(trim_unicode_space(std::string_view(t).substr(second + 1)));
        return {std::move(id), msg.empty() ? t : std::move(msg)};
    }
    const std::string lower = ascii_lower(t);
    if (lower.starts_with("matlab:") || lower.starts_with("marvex:")) return {t, ""};
    return {"Marvex:cellfun:FunctionError", t};
}

}  // namespace

Checked<Value> error_record(const RuntimeError& e, uint64_t index, const Shape& subs) {
    auto [identifier, message] = error_fields(e);
    Shape one_based(subs);
    for (uint64_t& s : one_based) ++s;
    auto indices = common::dims_to_row_vector(one_based);
    if (!indices) return qv::fail(kErrors.message("cellfun: " + indices.error()));
    StructValue record = make_struct_value();
    record.insert("identifier", Value(std::move(identifier)));
    record.insert("message", Value(std::move(message)));
    record.insert("index", Value(static_cast<double>(index + 1)));
    record.insert("indices", Value(std::move(indices).value()));
    return Value(std::move(record));
}

}  // namespace marvex_runtime::builtins::cells::core::cellfun
