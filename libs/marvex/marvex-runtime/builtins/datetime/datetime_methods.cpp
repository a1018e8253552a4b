/*
 * Extracts calendar fields from datetime arrays, does their arithmetic and comparisons, and
 * supplies the table that their indexing works through. Everything rests on serial day numbers
 * read from the object's properties. A field request turns each serial into a civil time and picks
 * one part, while an operator brings both sides to day counts, pairs them and then compares or
 * combines them.
 */
#include "marvex/marvex-runtime/builtins/datetime/datetime_methods.hpp"

#include <cmath>
#include <functional>

#include "marvex/marvex-runtime/builtins/common/duration_values.hpp"
#include "marvex/marvex-runtime/builtins/common/shape_for_count.hpp"

namespace marvex_runtime::builtins::datetime {

namespace ct = common::time;

namespace {

// Hour, minute and second are all cut from the second of the day: 48645 gives 48645 / 3600 = 13,
// 810 % 60 = 30 and 48645 % 60 = 45. Only the second carries a fraction, taken from the
// nanoseconds.
double component_of(const common::calendar::CivilTime& t, Component field) {
    switch (field) {
        case Component::Year: return static_cast<double>(t.year);
        case Component::Month: return t.month;
        case Component::Day: return t.day;
        case Component::Hour: return static_cast<double>(t.second_of_day / 3600);
        case Component::Minute: return static_cast<double>(t.second_of_day / 60 % 60);
        case Component::Second:
            return static_cast<double>(t.second_of_day % 60) + static_cast<double>(t.nanosecond) / 1e9;
    }
    return 0.0;
}

// Adapts the reader, which takes a property set, to the object argument that the storage entry of
// the indexing table is given.
ct::Checked<Tensor> receiver_serials(const ObjectInstance& o) {
    return ct::datetime_serials(o.properties);
}

}  // namespace

BuiltinResult datetime_component(std::string_view name, Component field, BuiltinArgs args) {
    if (args.size() != 1) return qv::fail(argument_count_error(1, args.size()));
    Tensor serials = QV_TRY(ct::require_datetime_serials(args[0]));
    std::vector<double> out;
    out.reserve(serials.data.size());
    for (double x : serials.data) {
        auto t = common::calendar::serial_to_civil(x);
        if (!t) return qv::fail(ct::datetime_error(std::move(t).error()));
        out.push_back(component_of(*t, field));
    }
    // A single element comes back as a plain number, not as a 1-by-1 tensor.
    if (out.size() == 1) return Value(out[0]);
    const uint64_t n = out.size();
    auto t = make_tensor(std::move(out), common::shape_for_count(serials.shape, n));
    if (!t) return qv::fail(ct::datetime_error(std::string(name) + ": " + t.error()));
    return Value(std::move(t).value());
}

// Days on both sides: serials, a duration's day counts, or numbers read as days.
BuiltinResult datetime_operator(std::string_view op, BuiltinArgs args) {
    if (args.size() != 2) return qv::fail(argument_count_error(2, args.size()));
    if (!ct::is_datetime(args[0])) return qv::fail(ct::datetime_error("datetime: expected a datetime value"));
    // This reference into args[0] is used again at the end for the format, so args[0] must not be
    // moved from; only args[1] is.
    const auto& lhs = args[0].as<ObjectInstance>().properties;
    Tensor left = QV_TRY(ct::datetime_serials(lhs));
    const std::optional<ct::Relation> relation = ct::relation_of(op);
    const bool arithmetic = !relation;
    bool right_is_datetime = false;
    Tensor right;
    // A duration is read as days only for arithmetic; in a comparison it goes on to the numeric
    // reader.
    if (arithmetic && ct::is_duration(args[1])) {
        right = QV_TRY(ct::duration_days(args[1]));
    } else if (op != "plus" && ct::is_datetime(args[1])) {
        right = QV_TRY(ct::datetime_serials(args[1].as<ObjectInstance>().properties));
        right_is_datetime = true;
    } else {
        // Two datetimes under plus also arrive here, since the branch above leaves plus out.
        right = QV_TRY(ct::numeric_operand_tensor(std::move(args[1]), op));
    }
    ct::PairedOperands p = QV_TRY(ct::pair_operands(left, right, op, ct::kDatetimeClass));
    if (relation) return ct::comparison_result_value(ct::compare_operands(p, *relation), std::move(p.shape));
    std::vector<double> out = op == "plus" ? ct::combine(p, std::plus<>()) : ct::combine(p, std::minus<>());
    // Subtracting two datetimes gives a plain number of days: 738000.5 - 738000 is 0.5. Shifting a
    // datetime by days gives a datetime in the left operand's format.
    if (right_is_datetime) return ct::comparison_result_value(std::move(out), std::move(p.shape));
    return ct::make_datetime_value(std::move(out), std::move(p.shape), ct::datetime_format_of(lhs));
}

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const ct::TimeClassIndexing& datetime_indexing() {
    static const ct::TimeClassIndexing kIndexing{
        .class_name = ct::kDatetimeClass,
        .error = ct::datetime_error,
        .text_arg = ct::datetime_text_arg,
        .format_of = ct::datetime_format_of,
        .storage = receiver_serials,
        .make = ct::make_datetime_object,
    };
    return kIndexing;
}

}  // namespace marvex_runtime::builtins::datetime
