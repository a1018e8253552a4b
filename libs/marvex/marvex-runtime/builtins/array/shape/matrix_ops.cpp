/*
 * Derives a result type for matrix builtins and reverses a value along one dimension for the
 * mirror builtins. The caller describes its builtin in a Mirror record, and mirror_value picks a
 * flip helper by the kind of the value. The helper's outcome is turned back into a Value, or into
 * an error with that builtin's name and identifier. Cell arrays are the exception: their rows are
 * reversed here directly. Nothing is kept between calls.
 */
#include "marvex/marvex-runtime/builtins/array/shape/matrix_ops.hpp"

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/array/shape/flip_ops.hpp"
#include "marvex/marvex-runtime/builtins/common/tensor.hpp"

namespace marvex_runtime::builtins::array::shape {

Type matrix_op_result_type(std::span<const Type> args, const marvex_builtins::ResolverContext&) {
    using marvex_builtins::Dims;
    if (args.empty()) return Type::Any{};
    const Type& t = args[0];
    // Forces a shape to exactly two extents and leaves an unknown shape unknown. Three known
    // extents [3 4 5] become [3 4], and a lone [4] becomes 4 with an undetermined second extent.
    const auto two = [](const marvex_builtins::SymbolicShape& s) -> marvex_builtins::SymbolicShape {
        if (!s) return std::nullopt;
        Dims d(2);
        for (size_t i = 0; i < 2 && i < s->size(); ++i) d[i] = (*s)[i];
        return d;
    };
    switch (t.kind()) {
        case Type::Kind::Int:
        case Type::Kind::Num:
        case Type::Kind::Bool: return Type::Tensor{};
        case Type::Kind::Logical: return Type::Logical{two(t.get_if<Type::Logical>()->shape)};
        case Type::Kind::Tensor: return Type::Tensor{two(t.get_if<Type::Tensor>()->shape)};
        case Type::Kind::Cell: return Type::Cell{.length = std::nullopt, .element = t.get_if<Type::Cell>()->element};
        default: return Type::Any{};
    }
}

// Expects exactly one argument, which it may move from. The record's table needs at least two rows
// in a fixed order, since row 0 supplies the identifier for invalid input and row 1 the one for
// unsupported types.
BuiltinResult mirror_value(const Mirror& m, BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    const BuiltinErrors errors{m.name, m.rows};
    const auto invalid = [&](std::string text) { return errors.message(std::move(text), m.rows[0].identifier); };
    const auto unsupported = [&](std::string text) { return errors.message(std::move(text), m.rows[1].identifier); };
    // Failures of the flip operations keep their message, with this builtin's name and identifier.
    const auto wrapped = [&](auto r) -> BuiltinResult {
        if (!r) return qv::fail(errors.wrap(std::move(r).error(), "", m.rows[0].identifier));
        return Value(std::move(r).value());
    };
    const std::vector<uint64_t> dims = {m.dim};
    const std::string prefix = std::string(m.name) + ": ";
    Value& a = args[0];
    switch (a.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool: {
            // A real scalar takes the same route as an array, as a one-element tensor, and is
            // unwrapped again afterwards. An integer or logical scalar therefore comes back as the
            // tensor's element and not in its original kind.
            auto t = common::tensor::value_into_tensor(m.name, std::move(a));
            if (!t) return qv::fail(invalid(t.error()));
            Value out = QV_TRY(wrapped(flip_tensor(m.name, std::move(t).value(), dims)));
            return Value(out.as<Tensor>().data[0]);
        }
        case Value::Kind::Complex: {
            auto t = marvex_builtins::make_complex_tensor({a.as<std::complex<double>>()}, {1, 1});
            if (!t) return qv::fail(invalid(prefix + t.error()));
            Value out = QV_TRY(wrapped(flip_complex_tensor(m.name, std::move(t).value(), dims)));
            return Value(out.as<ComplexTensor>().data[0]);
        }
        case Value::Kind::Tensor: {
            Value out = QV_TRY(wrapped(flip_tensor(m.name, a.take<Tensor>(), dims)));
            // A one-element tensor is returned as a scalar. The complex tensor case below has no
            // such step and keeps its array form.
            if (out.as<Tensor>().data.size() == 1) return Value(out.as<Tensor>().data[0]);
            return out;
        }
        case Value::Kind::ComplexTensor:
            return wrapped(flip_complex_tensor(m.name, a.take<ComplexTensor>(), dims));
        case Value::Kind::LogicalArray:
            return wrapped(flip_logical_array(m.name, std::move(a.as<LogicalArray>()), dims));
        case Value::Kind::CharArray: return wrapped(flip_char_array(m.name, std::move(a.as<CharArray>()), dims));
        case Value::Kind::String: return std::move(a);
        case Value::Kind::StringArray: return wrapped(flip_string_array(m.name, a.take<StringArray>(), dims));
        case Value::Kind::GpuTensor: {
            // The flip result is returned as it stands, so this case rewraps just the error
            // instead of going through the lambda above.
            auto r = flip_gpu_tensor(m.name, std::move(a.as<GpuTensorHandle>()), dims);
            if (!r) return qv::fail(errors.wrap(std::move(r).error(), "", m.rows[0].identifier));
            return r;
        }
        case Value::Kind::Cell: {
            if (!m.reverses_cell_rows) return qv::fail(unsupported(prefix + "cell arrays are not yet supported"));
            CellArray& c = a.as<CellArray>();
            // With at most one row, or no elements, reversing the rows changes nothing, so the
            // input itself is handed back.
            if (c.rows <= 1 || c.data.empty()) return std::move(a);
            std::vector<GcPtr> handles;
            handles.reserve(c.data.size());
            // The test compares before it decrements, so the unsigned index ends cleanly after row
            // 0; three rows are visited as 2, 1, 0.
            for (uint64_t r = c.rows; r-- > 0;) {
                // Cells are stored row by row, so a whole row is one contiguous run. A 2x3 cell
                // with handles 0 to 5 becomes 3 4 5 0 1 2. Handles are copied, not the contents
                // they point to, and m.dim plays no part here.
                const GcPtr* row = c.data.data() + r * c.cols;
                handles.insert(handles.end(), row, row + c.cols);
            }
            auto built = marvex_builtins::make_cell_array_2d(std::move(handles), c.rows, c.cols);
            if (!built) return qv::fail(invalid(prefix + built.error()));
            return Value(std::move(built).value());
        }
        default: return qv::fail(unsupported(prefix + "unsupported input type"));
    }
}

}  // namespace marvex_runtime::builtins::array::shape
