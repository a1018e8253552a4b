/*
 * Words execution errors for three uses and carries variable values between JSON and the typed
 * VariableValue. Each error text comes from a visitor over the error's variant: a plain English
 * one, one for learners that names the page to open, and a debug form with quoted fields. JSON is
 * converted by shape, numeric arrays becoming vectors or arrays and whatever fits no typed kind
 * staying JSON. values_match then compares two such values, with a tolerance for numbers and exact
 * structure for held JSON. Marks for oversized values travel as ordinary JSON objects, and the
 * comparison refuses them.
 */
#include "quorvel_core/calivorn-course-execution/types.hpp"

#include "common/json/value_io.hpp"
#include "common/json/walk.hpp"
#include "common/text/utf8.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace calivorn_course_execution::types {

using json = nlohmann::json;

std::string_view display_name(DiagnosticSeverity s) {
    switch (s) {
        case DiagnosticSeverity::Error: return "Error";
        case DiagnosticSeverity::Warning: return "Warning";
        case DiagnosticSeverity::Info: return "Info";
    }
    // Reached only by a value outside the three enumerators, which then counts as an error.
    return "Error";
}

// Writes nanoseconds in the largest unit that gives a whole part of at least one. For 1500000 the
// seconds are skipped, the millisecond step gives 1 with remainder 500000, and trimming zeros
// leaves "1.5ms". A negative duration is clamped and gives "0ns".
std::string duration_debug(Duration d) {
    const std::uint64_t total = static_cast<std::uint64_t>(std::max<std::int64_t>(d.count(), 0));
    struct Unit {
        std::uint64_t size;
        int digits;
        const char* name;
    };
    for (Unit u : {Unit{1000000000, 9, "s"}, Unit{1000000, 6, "ms"}, Unit{1000, 3, "\u00b5s"}}) {
        if (total < u.size) continue;
        // Padding to the unit's width keeps leading zeros: 1050 ns leaves 50, written "050" and
        // trimmed to "05", so the result is 1.05 and not 1.5 microseconds.
        std::string frac = fmt::format("{:0{}}", total % u.size, u.digits);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        return std::to_string(total / u.size) + (frac.empty() ? "" : "." + frac) + u.name;
    }
    return std::to_string(total) + "ns";
}

// The visitor has one overload per alternative of the variant. A new alternative needs one here
// and in the visitors of learner_text and debug_string.
std::string ExecutionError::to_string() const {
    struct V {
        std::string operator()(const EngineNotFound& e) const { return "Engine not found for language: " + e.language; }
        std::string operator()(const Timeout& e) const {
            return "Execution timed out after " + duration_debug(e.after);
        }
        std::string operator()(const Io& e) const { return "I/O error: " + e.text; }
        std::string operator()(const SubprocessFailed& e) const {
            return fmt::format("Subprocess failed with exit code {}: {}", e.code, e.stderr);
        }
        std::string operator()(const JitRuntime& e) const { return "JIT runtime error: " + e.message; }
        std::string operator()(const EngineInit& e) const { return "Engine initialization failed: " + e.text; }
        std::string operator()(const Unsupported& e) const { return "Unsupported operation: " + e.text; }
        std::string operator()(const SecurityBlocked& e) const {
            return fmt::format("code blocked by safety scanner: {} violation(s)", e.violations.size());
        }
        std::string operator()(const Other& e) const { return e.text; }
    };
    return std::visit(V{}, value);
}

namespace {

// The tool behind an engine or language name, as the environments view names it.
struct ToolName {
    // Keys are lower case, because missing_tool lowers the name before it compares.
    std::string_view key, shown;
};
constexpr ToolName tool_names[] = {{"uv", "Python 运行工具 uv"},       {"python", "Python 运行工具 uv"},
                                   {"cjit", "C 语言运行工具 cjit"},     {"c", "C 语言运行工具 cjit"},
                                   {"marvex", "MATLAB 语言运行工具 Marvex"}, {"matlab", "MATLAB 语言运行工具 Marvex"}};

// Only ASCII letters are lowered, so "Python" finds the key "python" and is shown as uv. A name
// without a table entry goes into the general message in its original spelling.
std::string missing_tool(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& t : tool_names)
        if (t.key == lower)
            return fmt::format("未找到 {}。请打开「运行环境」页安装它，然后重新提交。", t.shown);
    return fmt::format("未找到运行“{}”代码的工具。请打开「运行环境」页检查已安装的工具。", name);
}

constexpr std::string_view rebuild_venv = "请打开「运行环境」页重建本课程的 Python 环境，然后重新提交。";

// Picks the learner's message by how the text begins, the first matching prefix winning; a text
// with no known prefix is returned unchanged. The prefixes are matched literally, so rewording an
// error where it is raised silently loses its translation here.
std::string other_text(std::string_view text) {
    // substr clamps the length, so a text shorter than the prefix compares unequal instead of
    // throwing.
    const auto starts = [&](std::string_view p) { return text.substr(0, p.size()) == p; };
    if (starts("uv not found")) return missing_tool("uv");
    if (starts("uv run timed out")) return std::string(text);  // read as a time-out by the submission
    // The prefix stays in scope for the branch, where cutting off its length leaves just the
    // folder path.
    if (constexpr std::string_view p = "Python course instance directory does not exist: "; starts(p))
        return fmt::format("找不到本课程的文件夹（{}）。请在课程列表中重新导入本课程。", text.substr(p.size()));
    if (starts("failed to spawn uv"))
        return fmt::format("无法启动 uv（{}）。请打开「运行环境」页检查 uv 的安装，然后重新提交。", text);
    if (starts("uv command failed") || starts("uv sync") || starts("pyproject.toml missing"))
        return fmt::format("本课程的 Python 环境未能准备好：{}。{}", text, rebuild_venv);
    return std::string(text);
}

}  // namespace

std::string ExecutionError::learner_text() const {
    struct V {
        std::string operator()(const EngineNotFound& e) const { return missing_tool(e.language); }
        // Wraps the alternative in an ExecutionError again to reuse to_string, so a time-out reads
        // the same in both texts.
        std::string operator()(const Timeout& e) const { return ExecutionError(e).to_string(); }
        std::string operator()(const Io& e) const { return "读写评测文件失败：" + e.text; }
        std::string operator()(const SubprocessFailed& e) const {
            return fmt::format("运行工具异常退出（退出码 {}）：{}", e.code, e.stderr);
        }
        std::string operator()(const JitRuntime& e) const { return "C 程序运行出错：" + e.message; }
        std::string operator()(const EngineInit& e) const {
            // The whole text must equal one of the two constants; with anything added to it, the
            // error gets the general start-up message below.
            if (e.text == cjit_not_found_text) return missing_tool("cjit");
            if (e.text == marvex_not_found_text) return missing_tool("marvex");
            return fmt::format("运行工具启动失败：{}。请打开「运行环境」页检查工具的安装。", e.text);
        }
        std::string operator()(const Unsupported& e) const { return "不支持的操作：" + e.text; }
        std::string operator()(const SecurityBlocked& e) const {
            return fmt::format("代码被安全策略拦截：{} 处问题。", e.violations.size());
        }
        std::string operator()(const Other& e) const { return other_text(e.text); }
    };
    return std::visit(V{}, value);
}

// Builds a constructor-like form for logs and comparisons, such as Timeout(1.5s). Texts pass
// through debug_quoted, which keeps a field's end recognisable. Doubled braces in the fmt strings
// print as single ones.
std::string ExecutionError::debug_string() const {
    using qv::text::debug_quoted;
    struct V {
        std::string operator()(const EngineNotFound& e) const {
            return "EngineNotFound(" + debug_quoted(e.language) + ")";
        }
        std::string operator()(const Timeout& e) const { return "Timeout(" + duration_debug(e.after) + ")"; }
        std::string operator()(const Io& e) const { return "Io(" + debug_quoted(e.text) + ")"; }
        std::string operator()(const SubprocessFailed& e) const {
            return fmt::format("SubprocessFailed {{ code: {}, stderr: {} }}", e.code, debug_quoted(e.stderr));
        }
        std::string operator()(const JitRuntime& e) const {
            return fmt::format("JitRuntime {{ message: {}, panic_summary: {} }}", debug_quoted(e.message),
                               e.panic_summary ? "Some(" + debug_quoted(*e.panic_summary) + ")" : "None");
        }
        std::string operator()(const EngineInit& e) const { return "EngineInit(" + debug_quoted(e.text) + ")"; }
        std::string operator()(const Unsupported& e) const { return "Unsupported(" + debug_quoted(e.text) + ")"; }
        std::string operator()(const SecurityBlocked& e) const {
            std::string out = "SecurityBlocked { violations: [";
            for (std::size_t k = 0; k < e.violations.size(); ++k)
                out += (k ? ", " : "") + e.violations[k].debug_string();
            return out + "] }";
        }
        std::string operator()(const Other& e) const { return "Other(" + debug_quoted(e.text) + ")"; }
    };
    return std::visit(V{}, value);
}

// Saturates instead of wrapping: -3 and NaN give 0, 2.9 gives 2, and a float of 2^64 or more gives
// the largest value. Only a non-number yields no value.
std::optional<std::uint64_t> json_number_as_u64(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // is_number_integer is also true for unsigned numbers, so those must be handled first; one
    // above the int64 maximum would otherwise turn negative here.
    if (v.is_number_integer()) return v.get<std::int64_t>() < 0 ? 0 : static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (!v.is_number_float()) return std::nullopt;
    double d = v.get<double>();
    if (std::isnan(d) || d <= 0) return 0;
    // The constant is 2^64, the first double beyond the range; casting it or anything larger would
    // be undefined behaviour.
    if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(d);
}

namespace {

// Expects a number, which callers check first. Integers beyond 2^53 may be rounded to the nearest
// double.
double as_double(const json& v) {
    if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
    return v.get<double>();
}

// Flattens `top` against `shape`: each level an array of exactly the shape's length, numbers at the
// last level. Iterative, so nesting depth never reaches the call stack.
bool flatten(const json& top, const std::vector<std::uint64_t>& shape, std::vector<double>& out) {
    // One open array: its depth, which is also its index into the shape, and the next element to
    // visit.
    struct Frame {
        const json* array;
        std::size_t level;
        std::size_t next;
    };
    std::vector<Frame> stack{{&top, 0, 0}};
    // Reads shape[0], so the shape must not be empty; from_array calls only when it has at least
    // one dimension.
    if (!top.is_array() || top.size() != shape[0]) return false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.array->size()) {
            stack.pop_back();
            continue;
        }
        // The position advances before a child is pushed, since push_back may move the frames and
        // leave f dangling. Visiting depth first puts the numbers out in row-major order.
        const json& e = (*f.array)[f.next++];
        if (f.level + 1 == shape.size()) {
            if (!e.is_number()) return false;
            out.push_back(as_double(e));
        } else {
            // Rejects ragged input: [[1,2],[3]] has the shape 2 by 2 from its first row, and the
            // second row has length 1. The numbers gathered so far stay in out, which the caller
            // then drops.
            if (!e.is_array() || e.size() != shape[f.level + 1]) return false;
            stack.push_back({&e, f.level + 1, 0});
        }
    }
    return true;
}

// `v` as a held JSON value: moved when `owned` (which is `v` itself) allows it, else copied.
VariableValue held(const json& v, json* owned) {
    // The move also empties v, the same object, so v must not be read after this.
    if (owned) return {VariableValue::Json{std::move(*owned)}};
    return {VariableValue::Json{v}};
}

// `owned`, when given, is `v` itself and may be moved from (a fallback then costs no deep copy).
VariableValue from_array(const json& v, json* owned) {
    std::vector<std::uint64_t> shape;
    const json* cur = &v;
    while (cur->is_array() && !cur->empty()) {
        shape.push_back(cur->size());
        cur = &(*cur)[0];
    }
    if (cur->is_number() && !shape.empty()) {
        std::vector<double> data;
        if (flatten(v, shape, data)) {
            if (shape.size() == 1) return {VariableValue::Vector{std::move(data)}};
            return {VariableValue::Array{std::move(shape), std::move(data)}};
        }
    }
    // A non-empty array of plain numbers has returned above, so this loop ends normally only for
    // [], which becomes an empty Vector. Any other array meets a non-number and is held whole.
    std::vector<double> numbers;
    for (const json& e : v) {
        if (!e.is_number()) return held(v, owned);
        numbers.push_back(as_double(e));
    }
    return {VariableValue::Vector{std::move(numbers)}};
}

// JSON has no way to write NaN or an infinity, so they become null.
json finite_or_null(double d) {
    return std::isfinite(d) ? json(d) : json(nullptr);
}

json numbers_json(const std::vector<double>& values) {
    json out = json::array();
    for (double d : values) out.push_back(finite_or_null(d));
    return out;
}

// A flat text of the value's tokens with the kind of every number, for structural equality in which
// an integer never equals a float.
class Canonical final : public qv::json::ValueVisitor {
public:
    std::string out;
    void scalar(const json& v) override {
        if (v.is_number_float()) {
            double d = v.get<double>();
            // Negative zero equals zero but prints differently, so both are written as zero. The
            // default format is the shortest that reads back exactly, which keeps different
            // doubles apart.
            out += "f" + fmt::format("{}", d == 0 ? 0.0 : d) + ";";
        } else if (v.is_number()) {
            // Signed and unsigned storage of the same integer give the same text, so 5 matches 5
            // however it was stored, while 1 and 1.0 differ in their leading letter.
            out += "i" +
                   (v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>())
                                           : std::to_string(v.get<std::int64_t>())) +
                   ";";
        } else if (v.is_string()) {
            const std::string& s = v.get_ref<const std::string&>();
            // The length comes first, "ab" giving s2:ab, so that brackets or semicolons inside a
            // string cannot pass for tokens.
            out += "s" + std::to_string(s.size()) + ":" + s;
        } else {
            out += qv::json::dump_strict(v) + ";";
        }
    }
    void begin_array() override { out += "["; }
    void end_array() override { out += "]"; }
    void begin_object() override { out += "{"; }
    void key(std::string_view k) override { out += "k" + std::to_string(k.size()) + ":" + std::string(k); }
    void end_object() override { out += "}"; }
};

std::string canonical(const json& v) {
    Canonical c;
    qv::json::walk(v, c);
    return std::move(c.out);
}

// The tolerance is absolute and inclusive. NaN is close to nothing, and two equal infinities also
// fail, as their difference is NaN.
bool close(double a, double b, double tol) {
    return std::fabs(a - b) <= tol;
}

bool all_close(const std::vector<double>& a, const std::vector<double>& b, double tol) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!close(a[k], b[k], tol)) return false;
    return true;
}

// A vector of n values matches a 1 by n or n by 1 array. {1,2,3} can match shapes {1,3} and {3,1},
// but not {1,1,3}. With one dimension equal to 1 the data order is the same either way, so the
// values compare directly.
bool vector_matches_array(const VariableValue::Vector& v, const VariableValue::Array& a, double tol) {
    const std::uint64_t n = v.values.size();
    if (a.shape.size() != 2) return false;
    if (!(a.shape[0] == 1 && a.shape[1] == n) && !(a.shape[0] == n && a.shape[1] == 1)) return false;
    return all_close(v.values, a.data, tol);
}

}  // namespace

namespace {

// Tests the scalar kinds first, then arrays, then objects carrying both a shape and a data array.
// Null and other objects are held as JSON.
VariableValue convert(const json& v, json* owned) {
    if (v.is_number()) return {VariableValue::Number{as_double(v)}};
    if (v.is_string()) return {VariableValue::Text{v.get<std::string>()}};
    if (v.is_boolean()) return {VariableValue::Bool{v.get<bool>()}};
    if (v.is_array()) return from_array(v, owned);
    if (v.is_object()) {
        auto shape = v.find("shape");
        auto data = v.find("data");
        if (shape != v.end() && data != v.end() && shape->is_array() && data->is_array()) {
            VariableValue::Array a;
            for (const json& e : *shape)
                if (e.is_number()) a.shape.push_back(*json_number_as_u64(e));
            for (const json& e : *data)
                if (e.is_number()) a.data.push_back(as_double(e));
            // Needs two dimensions or more and some data: {"shape":[3],"data":[1,2,3]} stays a
            // JSON object.
            if (a.shape.size() >= 2 && !a.data.empty()) return {std::move(a)};
        }
    }
    return held(v, owned);
}

}  // namespace

VariableValue json_to_variable_value(const json& v) {
    return convert(v, nullptr);
}

// Passes the same object twice, once to read and once as permission to move, so the caller's value
// may be emptied.
VariableValue json_to_variable_value(json&& v) {
    return convert(v, &v);
}

// Writes the form convert reads for numbers, texts, booleans, vectors and arrays. Complex and
// Empty do not come back as themselves: the real and imag object and the null are both read as
// held JSON.
json variable_value_to_json(const VariableValue& value) {
    using V = VariableValue;
    struct Visit {
        // A lone non-finite number is written as 0, unlike one inside a vector, array or complex
        // value, which becomes null.
        json operator()(const V::Number& n) const { return std::isfinite(n.value) ? json(n.value) : json(0); }
        json operator()(const V::Complex& c) const {
            return json{{"imag", finite_or_null(c.im)}, {"real", finite_or_null(c.re)}};
        }
        json operator()(const V::Vector& v) const { return numbers_json(v.values); }
        json operator()(const V::Array& a) const { return json{{"data", numbers_json(a.data)}, {"shape", a.shape}}; }
        json operator()(const V::Text& t) const { return t.value; }
        json operator()(const V::Bool& b) const { return b.value; }
        json operator()(const V::Json& j) const { return j.value; }
        json operator()(const V::Empty&) const { return nullptr; }
    };
    return std::visit(Visit{}, value.value);
}

// The kind of the actual value selects the branch, and the expected one must have the same kind,
// except that vectors and single-row or single-column arrays may match each other. The tolerance,
// 1e-9 by default, covers numbers, vectors and arrays but not numbers inside held JSON.
bool values_match(const VariableValue& actual, const VariableValue& expected, std::optional<double> tolerance) {
    using V = VariableValue;
    const double tol = tolerance.value_or(1e-9);
    if (auto a = actual.get_if<V::Number>()) {
        auto e = expected.get_if<V::Number>();
        return e && close(a->value, e->value, tol);
    }
    if (auto a = actual.get_if<V::Vector>()) {
        if (auto e = expected.get_if<V::Vector>()) return all_close(a->values, e->values, tol);
        if (auto e = expected.get_if<V::Array>()) return vector_matches_array(*a, *e, tol);
        return false;
    }
    if (auto a = actual.get_if<V::Array>()) {
        // The arguments are swapped because the helper takes the vector first; the comparison
        // itself is symmetric.
        if (auto e = expected.get_if<V::Vector>()) return vector_matches_array(*e, *a, tol);
        auto e = expected.get_if<V::Array>();
        return e && a->shape == e->shape && all_close(a->data, e->data, tol);
    }
    if (auto a = actual.get_if<V::Text>()) {
        auto e = expected.get_if<V::Text>();
        return e && a->value == e->value;
    }
    if (auto a = actual.get_if<V::Bool>()) {
        auto e = expected.get_if<V::Bool>();
        return e && a->value == e->value;
    }
    if (auto a = actual.get_if<V::Json>()) {
        auto e = expected.get_if<V::Json>();
        // Two identical marks would have equal canonical texts though the real values are unknown,
        // so a marked actual value is refused first. A marked expected value needs no check, as an
        // unmarked actual one cannot equal it.
        return e && !is_too_large(actual) && canonical(a->value) == canonical(e->value);
    }
    return false;
}

json too_large_mark(std::string_view type) {
    json mark = json::object();
    mark[std::string(too_large_key)] = true;
    if (!type.empty()) mark["type"] = std::string(type);
    return mark;
}

// Builds on the too-large mark, so an unread value also counts as too large wherever that is
// tested.
json unread_mark() {
    json mark = too_large_mark();
    mark["unread"] = true;
    return mark;
}

// The key must hold the boolean true; an object with false, 1 or a text under it is ordinary data.
bool is_too_large_mark(const json& v) {
    if (!v.is_object()) return false;
    const auto it = v.find(too_large_key);
    return it != v.end() && it->is_boolean() && it->get<bool>();
}

bool is_unread_mark(const json& v) {
    if (!is_too_large_mark(v)) return false;
    const auto it = v.find("unread");
    return it != v.end() && it->is_boolean() && it->get<bool>();
}

// Looking only at held JSON is enough, since convert leaves a mark, which has no shape and data
// arrays, as a JSON object.
bool is_too_large(const VariableValue& v) {
    const auto* j = v.get_if<VariableValue::Json>();
    return j && is_too_large_mark(j->value);
}

}  // namespace calivorn_course_execution::types
