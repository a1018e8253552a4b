// cellfun's results: the array of uniform mode and the records of the error handler.
#include <complex>

#include "marvex/marvex-runtime/builtins/cells/core/cellfun.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_helpers.hpp"

namespace marvex_runtime::builtins::cells::core::cellfun {

// Builds what cellfun hands back: errors that carry its identifiers, the single array of uniform
// mode, and the struct passed to an error handler. Callback results enter through add, which sorts
// them by kind and refuses those that are not one element; put then widens the storage as the
// kinds demand, from logical to real to complex. finish moves that storage into a value once the
// elements are in. error_record turns a callback's error into an identifier, a message and
// one-based positions.
RuntimeError input_error(std::string text) {
    return kErrors.message(std::move(text), *kRows[kInvalidInput].identifier);
}

RuntimeError uniform_error(std::string text) {
    return kErrors.message(std::move(text), *kRows[kUniformOutput].identifier);
}

RuntimeError not_scalar_error() {
    return uniform_error("cellfun: callback must return scalar values when 'UniformOutput' is true");
}

// Returns false, with nothing stored, when the result is not a single element or is neither
// numeric nor logical; a one-element array counts as its scalar. at is the position in the
// result's own storage, not in the cell's.
bool Uniform::add(const Value& v, uint64_t at) {
    switch (v.kind()) {
        case Value::Kind::Int: put_real(static_cast<double>(v.as<IntValue>().to_i64()), at); break;
        case Value::Kind::Num: put_real(v.as<double>(), at); break;
        case Value::Kind::Complex:
            put(v.as<std::complex<double>>().real(), v.as<std::complex<double>>().imag(), State::Complex, at);
            break;
        case Value::Kind::Bool: put_logical(v.as<bool>(), at); break;
        case Value::Kind::LogicalArray:
            if (v.as<LogicalArray>().data.size() != 1) return false;
            put_logical(v.as<LogicalArray>().data[0] != 0, at);
            break;
        case Value::Kind::Tensor:
            if (v.as<Tensor>().data.size() != 1) return false;
            put_real(v.as<Tensor>().data[0], at);
            break;
        case Value::Kind::ComplexTensor: {
            if (v.as<ComplexTensor>().data.size() != 1) return false;
            const std::complex<double> z = v.as<ComplexTensor>().data[0];
            put(z.real(), z.imag(), State::Complex, at);
            break;
        }
        default: return false;
    }
    return true;
}

void Uniform::put(double x, double y, State s, uint64_t at) {
    if (state_ == State::Empty) {
        if (s == State::Logical) {
            bits_.assign(count_, 0);
        } else {
            re_.assign(count_, 0.0);
        }
        state_ = s;
    } else if (s > state_) {
        // Values already stored survive the change of kind: with three elements, true and false
        // followed by 5 turn {1, 0, 0} into {1.0, 0.0, 5.0}.
        if (state_ == State::Logical) {
            re_.assign(bits_.begin(), bits_.end());
            bits_ = {};
        }
        if (s == State::Complex) im_.assign(count_, 0.0);
        state_ = s;
    }
    switch (state_) {
        case State::Logical: bits_[at] = x != 0; break;
        case State::Complex: im_[at] = y; [[fallthrough]];
        default: re_[at] = x; break;
    }
}

Built<Value> Uniform::finish(const Shape& dims) && {
    switch (state_) {
        case State::Logical: return Value(QV_TRY(marvex_builtins::make_logical_array(std::move(bits_), dims)));
        case State::Complex: {
            std::vector<std::complex<double>> pairs(re_.size());
            for (size_t k = 0; k < re_.size(); ++k) pairs[k] = {re_[k], im_[k]};
            return Value(QV_TRY(marvex_builtins::make_complex_tensor(std::move(pairs), dims)));
        }
        case State::Real: return Value(QV_TRY(make_tensor(std::move(re_), dims)));
        // Nothing was added, as for an empty cell, so no kind is known and the result is a double
        // array of the given shape.
        default: return Value(QV_TRY(make_tensor(std::vector<double>(count_, 0.0), dims)));
    }
}

namespace {

// Identifier and message handed to an error handler.
std::pair<std::string, std::string> error_fields(const RuntimeError& e) {
    if (e.identifier) return {*e.identifier, e.message};
    const std::string t(trim_unicode_space(e.message));
    const size_t first = t.find(':');
    // "a:b:c d" splits at its second colon into "a:b" and "c d"; "a:b:" has no text after it, so
    // the whole string stays the message.
    const size_t second = first == std::string::npos ? first : t.find(':', first + 1);
    if (second != std::string::npos) {
        std::string id(trim_unicode_space(std::string_view(t).substr(0, second)));
        std::string msg(trim_unicode_space(std::string_view(t).substr(second + 1)));
        return {std::move(id), msg.empty() ? t : std::move(msg)};
    }
    const std::string lower = ascii_lower(t);
    // The prefix test ignores case, but the identifier keeps the text as written and the message
    // is empty.
    if (lower.starts_with("matlab:") || lower.starts_with("marvex:")) return {t, ""};
    return {"Marvex:cellfun:FunctionError", t};
}

}  // namespace

Checked<Value> error_record(const RuntimeError& e, uint64_t index, const Shape& subs) {
    auto [identifier, message] = error_fields(e);
    // subs and index count from zero and the record counts from one: in a 2-by-2 cell, subs {0, 1}
    // with index 2 become indices [1 2] and index 3.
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
