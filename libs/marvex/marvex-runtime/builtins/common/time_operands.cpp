/*
 * Pairs, compares and sizes the arrays behind time objects, and runs their subsref and subsasgn. A
 * comparison starts at pair_operands, which settles steps, count and shape; compare_operands then
 * walks the pairs, and comparison_result_value wraps its doubles in the shape that pairing chose.
 * The two indexing functions are shared between classes: they reach storage, Format and result
 * construction through the function pointers of the TimeClassIndexing record they are given.
 */
#include "marvex/marvex-runtime/builtins/common/time_operands.hpp"

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/indexing.hpp"

namespace marvex_runtime::builtins::common::time {

using namespace marvex_builtins;

namespace {

// The element check comes first, so 0x0, 1x0 and a missing shape without data all become 0x1 and
// can pair with each other.
Shape effective_shape(const Tensor& t) {
    if (t.data.empty()) return {0, 1};
    if (t.shape.empty()) return {1, 1};
    return t.shape;
}

// The index value as positions; nothing for kinds that do not index.
std::optional<Tensor> index_positions(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: {
            const IntValue& i = v.as<IntValue>();
            double x = static_cast<double>(i.to_i64());
            return *make_tensor({x}, {1, 1});
        }
        case Value::Kind::Num: return *make_tensor({v.as<double>()}, {1, 1});
        case Value::Kind::LogicalArray: return Tensor::from_logical(v.as<LogicalArray>());
        case Value::Kind::Tensor: return v.as<Tensor>();
        default: return std::nullopt;
    }
}

}  // namespace

Checked<PairedOperands> pair_operands(const Tensor& lhs, const Tensor& rhs, std::string_view op,
                                      std::string_view owner) {
    const size_t a = lhs.data.size();
    const size_t b = rhs.data.size();
    PairedOperands p{.left_tensor = lhs, .right_tensor = rhs};
    // The pointers are taken from the tensors inside p, so they depend on what p holds and not on
    // the caller's arguments.
    p.left = p.left_tensor.data.data();
    p.right = p.right_tensor.data.data();
    if (a == 1 && b == 1) {
        p.count = 1;
        p.shape = {1, 1};
    } else if (a == 1) {
        // With 1 element against 3, left stays at element 0 while right walks 0, 1, 2. Against an
        // operand without elements the count is 0 and the shape 0x1, so combine yields nothing.
        p.left_step = 0;
        p.count = b;
        p.shape = effective_shape(rhs);
    } else if (b == 1) {
        p.right_step = 0;
        p.count = a;
        p.shape = effective_shape(lhs);
    } else if (Shape ls = effective_shape(lhs); ls == effective_shape(rhs)) {
        // Counts alone do not decide: 1x3 against 3x1 has three elements on each side and still
        // goes to the error below.
        p.count = a;
        p.shape = std::move(ls);
    } else {
        return qv::fail(error_with_builtin(
            new_runtime_error(std::string(op) + ": operands must be scalar or have matching sizes"), owner));
    }
    return p;
}

Value comparison_result_value(std::vector<double> values, Shape shape) {
    if (values.size() == 1) return Value(values[0]);
    // The dereference relies on there being as many values as the shape has elements; taking both
    // from one PairedOperands keeps them in step.
    return Value(*make_tensor(std::move(values), std::move(shape)));
}

std::optional<Relation> relation_of(std::string_view op) {
    static constexpr std::pair<std::string_view, Relation> kRelations[] = {
        {"eq", Relation::Eq}, {"ne", Relation::Ne}, {"lt", Relation::Lt},
        {"le", Relation::Le}, {"gt", Relation::Gt}, {"ge", Relation::Ge},
    };
    for (const auto& [word, relation] : kRelations)
        if (word == op) return relation;
    return std::nullopt;
}

std::vector<double> compare_operands(const PairedOperands& p, Relation relation) {
    auto as_double = [](bool holds) { return holds ? 1.0 : 0.0; };
    switch (relation) {
        // Only eq and ne use the tolerance: 1 and 1 + 1e-13 count as equal, while the four
        // ordering relations compare the doubles exactly.
        case Relation::Eq: return combine(p, [&](double a, double b) { return as_double(std::fabs(a - b) <= 1e-12); });
        case Relation::Ne: return combine(p, [&](double a, double b) { return as_double(std::fabs(a - b) > 1e-12); });
        case Relation::Lt: return combine(p, [&](double a, double b) { return as_double(a < b); });
        case Relation::Le: return combine(p, [&](double a, double b) { return as_double(a <= b); });
        case Relation::Gt: return combine(p, [&](double a, double b) { return as_double(a > b); });
        case Relation::Ge: return combine(p, [&](double a, double b) { return as_double(a >= b); });
    }
    return {};
}

Checked<ComponentSize> component_size(std::span<const Tensor> parts, std::span<const std::string_view> labels,
                                      std::string_view owner) {
    const std::string prefix = std::string(owner) + ": ";
    ComponentSize size;
    for (const Tensor& t : parts) {
        if (t.data.size() < 2) continue;
        // A count of 1 in size doubles as the mark for not set yet, which works because only parts
        // with two or more elements reach this point.
        if (size.count == 1) {
            size = {t.data.size(), t.shape};
        } else if (t.data.size() != size.count || t.shape != size.shape) {
            return qv::fail(error_with_builtin(
                new_runtime_error(prefix + "non-scalar component inputs must have matching sizes"), owner));
        }
    }
    // After the first pass the larger parts are known to agree, so what fails here is a part
    // without elements: counts 1, 3, 0 stop at the third, under labels[2]. Labels must therefore
    // have an entry for each part.
    for (size_t k = 0; k < parts.size(); ++k) {
        if (parts[k].data.size() != 1 && parts[k].data.size() != size.count)
            return qv::fail(error_with_builtin(
                new_runtime_error(prefix + std::string(labels[k]) + " input size does not match the other components"),
                owner));
    }
    return size;
}

BuiltinResult time_subsref(const TimeClassIndexing& c, BuiltinArgs args) {
    if (args.size() != 3) return qv::fail(argument_count_error(3, args.size()));
    auto kind = value_to_scalar_string(args[1]);
    if (!kind) return qv::fail(new_runtime_error(kind.error()));
    const std::string prefix = std::string(c.class_name) + ".subsref: ";
    auto fail = [&](std::string text) { return qv::fail(c.error(prefix + text)); };
    if (*kind != "." && *kind != "()") return fail("unsupported indexing kind '" + *kind + "'");
    const auto* receiver = args[0].get_if<ObjectInstance>();
    if (!receiver) return fail("receiver must be a " + std::string(c.class_name) + " object");
    const std::string format = c.format_of(receiver->properties);
    // A field read is answered before the storage is touched, so it does not depend on the storage
    // being readable.
    if (*kind == ".") {
        std::string name = QV_TRY(c.text_arg(args[2], "field selector"));
        if (name != "Format") return fail("unsupported " + std::string(c.class_name) + " property '" + name + "'");
        return Value(format);
    }
    Tensor storage = QV_TRY(c.storage(*receiver));
    const auto* cell = args[2].get_if<CellArray>();
    if (!cell) return fail("indexing payload must be a cell array");
    if (cell->data.empty()) return c.make(std::move(storage), format);
    if (cell->data.size() > 1)
        return fail("only linear " + std::string(c.class_name) + " indexing is currently supported");
    auto index = cell->get(0, 0);
    if (!index) return qv::fail(c.error(prefix + index.error()));
    auto positions = index_positions(*index);
    if (!positions) return fail("unsupported index value " + index->fmt_debug());
    const Value source(std::move(storage));
    std::vector<double> selected;
    selected.reserve(positions->data.size());
    // Positions are looked up one at a time, because each lookup is expected to give a plain
    // double; the first that fails ends the call and nothing partial is returned.
    for (double x : positions->data) {
        auto element = perform_indexing(source, std::span<const double>(&x, 1));
        if (!element) return fail(element.error().message);
        const auto* number = element->get_if<double>();
        if (!number) return fail("unexpected indexing result " + element->fmt_debug());
        selected.push_back(*number);
    }
    // Three positions in a 3x1 index give a 3x1 result, and an index without elements keeps its
    // own shape; a lone position is set to 1x1 whatever its shape was.
    Shape shape = selected.size() == 1 ? Shape{1, 1} : positions->shape;
    auto result = make_tensor(std::move(selected), std::move(shape));
    if (!result) return fail(result.error());
    return c.make(std::move(result).value(), format);
}

BuiltinResult time_subsasgn(const TimeClassIndexing& c, BuiltinArgs args) {
    if (args.size() != 4) return qv::fail(argument_count_error(4, args.size()));
    auto kind = value_to_scalar_string(args[1]);
    if (!kind) return qv::fail(new_runtime_error(kind.error()));
    const std::string prefix = std::string(c.class_name) + ".subsasgn: ";
    auto* receiver = args[0].get_if<ObjectInstance>();
    if (!receiver) return qv::fail(c.error(prefix + "receiver must be a " + std::string(c.class_name) + " object"));
    if (*kind != ".") return qv::fail(c.error(prefix + "unsupported indexing kind '" + *kind + "'"));
    std::string name = QV_TRY(c.text_arg(args[2], "field selector"));
    if (name != "Format")
        return qv::fail(c.error(prefix + "unsupported " + std::string(c.class_name) + " property '" + name + "'"));
    // The new pattern is checked before the insert, so a rejected value leaves the receiver as it
    // was.
    std::string pattern = QV_TRY(c.text_arg(args[3], "Format value"));
    receiver->properties.insert("Format", Value(std::move(pattern)));
    // The receiver was changed in place inside args[0] and is now moved out as the result, so the
    // pointer must not be used after this.
    return std::move(args[0]);
}

}  // namespace marvex_runtime::builtins::common::time
