// Debug renderings of the validation records, in the form that log lines and step identifiers show:
// `Kind { field: value, ... }`, texts quoted, `None` / `Some(x)` for optional values.
#include "quorvel_core/course_model/course_model.hpp"

#include "common/json/number_text.hpp"
#include "common/json/walk.hpp"
#include "common/text/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace course_model {
namespace {

void debug_text(std::string& out, std::string_view s) { out += qv::text::debug_quoted(s); }

// Floating-point numbers as a debug rendering shows them: "1.0", "0.5", "1e16", "1e-7", "NaN", "inf".
void debug_f64(std::string& out, double v) {
    // NaN and the infinities are taken out first. A NaN compares false with both bounds below and
    // would reach the positional formatter, while an infinity would enter the exponent branch,
    // find no 'e' in "inf" and come out as "infeinf".
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    double a = std::fabs(v);
    // Zero is excluded by name because it is below 1e-4 and would otherwise print as "0e0". The
    // lower bound is strict and the upper one is not: 0.0001 stays positional, 0.00001 becomes
    // "1e-5", and 1e16 already takes an exponent.
    if (a != 0 && (a < 1e-4 || a >= 1e16)) {
        // Shortest digits with an exponent: "1e16", "1.5e-7".
        char buf[64];
        // Without a precision argument to_chars gives the shortest digits that read back to the
        // same double. The longest such text has 24 characters, so the call cannot run out of room
        // in 64 bytes.
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
        std::size_t e = s.find('e');
        out.append(s.substr(0, e));
        out += 'e';
        std::string_view exp = s.substr(e + 1);
        // to_chars writes a sign and at least two exponent digits, so both are trimmed here:
        // 1.5e-07 becomes 1.5e-7 and 1e+16 becomes 1e16. A minus sign of the number itself is in
        // the part before the 'e', already copied.
        if (!exp.empty() && exp[0] == '-') {
            out += '-';
            exp.remove_prefix(1);
        } else if (!exp.empty() && exp[0] == '+') {
            exp.remove_prefix(1);
        }
        while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
        out.append(exp);
        return;
    }
    out += qv::json::format_f64_positional(v);
}

// A parsed value as "Object {\"k\": Array [Number(1), Null]}", walked without recursion.
class DebugVisitor final : public qv::json::ValueVisitor {
public:
    explicit DebugVisitor(std::string& out) : out_(out) {}
    void scalar(const JsonValue& v) override {
        separate();
        switch (v.type()) {
            case JsonValue::value_t::boolean: out_ += v.get<bool>() ? "Bool(true)" : "Bool(false)"; break;
            // Unsigned and signed integers are read through their own types. Taken as int64,
            // 18446744073709551615 would print as -1.
            case JsonValue::value_t::number_unsigned: out_ += "Number(" + std::to_string(v.get<std::uint64_t>()) + ")"; break;
            case JsonValue::value_t::number_integer: out_ += "Number(" + std::to_string(v.get<std::int64_t>()) + ")"; break;
            case JsonValue::value_t::number_float:
                out_ += "Number(";
                // Floats inside JSON values use the JSON number formatter, while plain double
                // fields such as tolerances go through debug_f64; a change to one does not reach
                // the other.
                qv::json::append_f64(out_, v.get<double>());
                out_ += ")";
                break;
            case JsonValue::value_t::string:
                out_ += "String(";
                debug_text(out_, v.get_ref<const std::string&>());
                out_ += ")";
                break;
            default: out_ += "Null"; break;  // null, binary, discarded
        }
    }
    void begin_array() override { open("Array ["); }
    void end_array() override { close(']'); }
    void begin_object() override { open("Object {"); }
    void key(std::string_view k) override {
        // The comma belongs before the key, not before its value. Setting after_key_ at the end
        // makes the next separate() call, made by the scalar or container that follows, write
        // nothing.
        separate();
        debug_text(out_, k);
        out_ += ": ";
        after_key_ = true;
    }
    void end_object() override { close('}'); }

private:
    // Before a member or element: ", " after the first one in its container.
    void separate() {
        // Rendering {"a":1,"b":2}: key a finds the flag true and clears it, value 1 consumes
        // after_key_, and key b finds the flag false and writes ", ". A value at the root has no
        // open container, so it gets no separator either.
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (first_.empty()) return;
        if (!first_.back()) out_ += ", ";
        first_.back() = false;
    }
    void open(std::string_view head) {
        // separate() has to run before the push, since it must act on the flag of the enclosing
        // container. After the push it would clear the new container's own flag: [[1]] would then
        // print a comma in front of the 1.
        separate();
        out_ += head;
        first_.push_back(true);
    }
    void close(char c) {
        // Popping brings back the parent's flag, which open() already cleared, so the next sibling
        // gets its comma: [[],{}] gives Array [Array [], Object {}].
        first_.pop_back();
        out_ += c;
    }

    std::string& out_;
    std::vector<bool> first_;  // per open container: whether nothing was written in it yet
    bool after_key_ = false;
};

void debug_json(std::string& out, const JsonValue& v) {
    DebugVisitor visitor(out);
    qv::json::walk(v, visitor);
}

// Struct::field and the optional and vector templates choose among these overloads by argument
// type, which is how nested records render themselves without a common base class.
void debug_value(std::string& out, const std::string& v) { debug_text(out, v); }
void debug_value(std::string& out, const JsonValue& v) { debug_json(out, v); }
void debug_value(std::string& out, double v) { debug_f64(out, v); }
void debug_value(std::string& out, bool v) { out += v ? "true" : "false"; }
void debug_value(std::string& out, std::uint64_t v) { out += std::to_string(v); }
void debug_value(std::string& out, ComparisonStrategy v) { out += kind_name(v); }
// These are declared ahead of the templates because the overloads sit in an unnamed namespace,
// which argument-dependent lookup does not enter. An unqualified debug_value call in a template
// therefore finds only those declared before it.
void debug_value(std::string& out, const ExpectedOutput& v);
void debug_value(std::string& out, const CodeValidationConfig& v);
void debug_value(std::string& out, const RubricStep& v);
void debug_value(std::string& out, const ScoreLevel& v);
void debug_value(std::string& out, const AnswerRubric& v);
void debug_value(std::string& out, const LuaValidationConfig& v);

template <class T>
void debug_value(std::string& out, const std::optional<T>& v) {
    // An empty optional and one that holds a JSON null stay distinct: the first gives None, the
    // second Some(Null).
    if (!v) {
        out += "None";
        return;
    }
    out += "Some(";
    debug_value(out, *v);
    out += ")";
}

template <class T>
void debug_value(std::string& out, const std::vector<T>& v) {
    out += "[";
    for (std::size_t k = 0; k < v.size(); ++k) {
        if (k) out += ", ";
        debug_value(out, v[k]);
    }
    out += "]";
}

// `Name { a: x, b: y }`
class Struct {
public:
    // Writes only the name. The opening brace waits for the first field, so a record without
    // fields would show as its bare name.
    Struct(std::string& out, std::string_view name) : out_(out) { out_ += name; }
    template <class T>
    Struct& field(std::string_view name, const T& v) {
        out_ += first_ ? " { " : ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        debug_value(out_, v);
        return *this;
    }
    // Has to follow the last field, because no destructor writes the closing brace.
    void done() { out_ += first_ ? "" : " }"; }

private:
    std::string& out_;
    bool first_ = true;
};

void debug_value(std::string& out, const ExpectedOutput& v) {
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            // kind_name() reads the index of the same variant that is being visited, so the name
            // matches the branch taken below.
            Struct s(out, v.kind_name());
            // Field names and their order are spelled out here and not taken from the JSON tables,
            // so they show the C++ names: marvex_scene, not marvexScene. Reordering them changes
            // the rendered text.
            if constexpr (std::is_same_v<K, ExpectedOutput::Variable>) {
                s.field("name", k.name).field("value", k.value).field("tolerance", k.tolerance);
            } else if constexpr (std::is_same_v<K, ExpectedOutput::PlotFile>) {
                s.field("filename", k.filename);
            } else if constexpr (std::is_same_v<K, ExpectedOutput::ConsoleContains>) {
                s.field("substring", k.substring);
            } else {
                s.field("marvex_scene", k.marvex_scene)
                    .field("scene_pattern", k.scene_pattern)
                    .field("filename_pattern", k.filename_pattern)
                    .field("tolerance", k.tolerance)
                    .field("allow_extra_elements", k.allow_extra_elements);
            }
            s.done();
        },
        v.kind);
}

void debug_value(std::string& out, const CodeValidationConfig& v) {
    // The kind name wraps the record in parentheses, giving the shape Kind(CValidationConfig { ...
    // }), with the inner record name written by the branch.
    out += v.kind_name();
    out += "(";
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, MatlabValidationConfig>) {
                Struct(out, "MatlabValidationConfig")
                    .field("starter_code_path", c.starter_code_path)
                    .field("reference_code_path", c.reference_code_path)
                    .field("data_setup", c.data_setup)
                    .field("expected_outputs", c.expected_outputs)
                    .field("timeout_seconds", c.timeout_seconds)
                    .field("allow_mlint_warnings", c.allow_mlint_warnings)
                    .field("allow_dangerous_calls", c.allow_dangerous_calls)
                    .done();
            } else if constexpr (std::is_same_v<C, PythonValidationConfig>) {
                Struct(out, "PythonValidationConfig")
                    .field("starter_code_path", c.starter_code_path)
                    .field("reference_code_path", c.reference_code_path)
                    .field("data_setup", c.data_setup)
                    .field("expected_outputs", c.expected_outputs)
                    .field("timeout_seconds", c.timeout_seconds)
                    .field("allow_dangerous_calls", c.allow_dangerous_calls)
                    .done();
            } else {
                Struct(out, "CValidationConfig")
                    .field("starter_code_path", c.starter_code_path)
                    .field("reference_code_path", c.reference_code_path)
                    .field("entry_signature", c.entry_signature)
                    .field("data_setup", c.data_setup)
                    .field("expected_outputs", c.expected_outputs)
                    .field("timeout_seconds", c.timeout_seconds)
                    .field("allow_dangerous_calls", c.allow_dangerous_calls)
                    .done();
            }
        },
        v.kind);
    out += ")";
}

void debug_value(std::string& out, const RubricStep& v) {
    Struct(out, "RubricStep")
        .field("id", v.id)
        .field("description", v.description)
        .field("output_schema", v.output_schema)
        .done();
}

void debug_value(std::string& out, const ScoreLevel& v) {
    Struct(out, "ScoreLevel").field("name", v.name).field("description", v.description).done();
}

void debug_value(std::string& out, const AnswerRubric& v) {
    Struct(out, "AnswerRubric").field("steps", v.steps).field("score_levels", v.score_levels).done();
}

void debug_value(std::string& out, const LuaValidationConfig& v) {
    Struct(out, "LuaValidationConfig")
        .field("expected_type", v.expected_type)
        .field("validation_template", v.validation_template)
        .field("correct_answer_lua", v.correct_answer_lua)
        .field("correct_answer_code", v.correct_answer_code)
        .field("correct_answer_spec", v.correct_answer_spec)
        .field("correct_answer_template", v.correct_answer_template)
        .field("comparison_strategy", v.comparison_strategy)
        .field("timeout_ms", v.timeout_ms)
        .field("tolerance", v.tolerance)
        .done();
}

}  // namespace

std::string debug_string(const JsonValue& value) {
    std::string out;
    debug_json(out, value);
    return out;
}

std::string debug_string(const ExpectedOutput& output) {
    std::string out;
    debug_value(out, output);
    return out;
}

std::string debug_string(const CodeValidationConfig& config) {
    std::string out;
    debug_value(out, config);
    return out;
}

// Strategies are the outermost record, and no other record here contains one, so the rendering
// sits in this function and not in a debug_value overload. Nested configurations still go through
// the overloads above, down to each expected output.
std::string debug_string(const ValidationStrategy& strategy) {
    std::string out;
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            Struct s(out, strategy.kind_name());
            if constexpr (std::is_same_v<K, ValidationStrategy::Exact>) {
                s.field("correct_answer", k.correct_answer)
                    .field("alternatives", k.alternatives)
                    .field("distractors", k.distractors)
                    .field("tolerance", k.tolerance)
                    .field("normalize_rules", k.normalize_rules);
            } else if constexpr (std::is_same_v<K, ValidationStrategy::ExactCode>) {
                s.field("correct_answer", k.correct_answer)
                    .field("alternatives", k.alternatives)
                    .field("tolerance", k.tolerance)
                    .field("normalize_rules", k.normalize_rules);
            } else if constexpr (std::is_same_v<K, ValidationStrategy::CodeExecution>) {
                s.field("code_validation", k.code_validation).field("reference_answer", k.reference_answer);
            } else if constexpr (std::is_same_v<K, ValidationStrategy::LuaJit>) {
                s.field("lua_validation", k.lua_validation)
                    .field("correct_answer_spec", k.correct_answer_spec)
                    .field("tolerance", k.tolerance);
            } else {
                // Whatever is not matched above must have rubric and correct_answer members, so a
                // new strategy kind without them fails to compile here.
                s.field("rubric", k.rubric).field("correct_answer", k.correct_answer);
            }
            s.done();
        },
        strategy.kind);
    return out;
}

}  // namespace course_model
