// jsonencode: runtime values to JSON text.
#include <algorithm>
#include <cmath>

#include "marvex/marvex-runtime/builtin.hpp"
#include "marvex/marvex-runtime/builtins/common/host_value.hpp"
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/io/json/json_writer.hpp"

namespace marvex_runtime::builtins::io::jsonencode {

namespace {

using json::JsonArray;
using json::JsonNode;
using json::JsonObject;

constexpr std::string_view kName = "jsonencode";

constexpr ParamDoc kValueInput = {.name = "value", .description = "Value to encode as JSON."};
constexpr ParamDoc kValueOnly[] = {kValueInput};
constexpr ParamDoc kWithOptions[] = {
    kValueInput,
    {.name = "options", .description = "Options struct with fields such as PrettyPrint and ConvertInfAndNaN."}};
constexpr ParamDoc kWithPair[] = {kValueInput,
                                  {.name = "name",
                                   .description = "Option name (for example \"PrettyPrint\" or \"ConvertInfAndNaN\").",
                                   .kind = ParamKind::OptionName},
                                  {.name = "optionValue",
                                   .description = "Option value for the preceding option name.",
                                   .kind = ParamKind::OptionValue}};
constexpr ParamDoc kWithPairs[] = {kValueInput,
                                   {.name = "nameValuePairs...", .description = "Name-value option pairs."}};
constexpr ParamDoc kOutputs[] = {
    {.name = "jsonText", .description = "JSON text encoded as a character row vector.", .kind = ParamKind::Text}};
constexpr SignatureForm kForms[] = {
    {.form = "jsonText = jsonencode(value)", .inputs = kValueOnly, .outputs = kOutputs},
    {.form = "jsonText = jsonencode(value, options)", .inputs = kWithOptions, .outputs = kOutputs},
    {.form = "jsonText = jsonencode(value, name, optionValue)", .inputs = kWithPair, .outputs = kOutputs},
    {.form = "jsonText = jsonencode(value, nameValuePairs...)", .inputs = kWithPairs, .outputs = kOutputs},
};
constexpr ErrorRow kRows[] = {
    {.code = "MX.JSONENCODE.OPTIONS_CONFIG",
     .condition = "Single options argument is provided but is not a struct.",
     .message = "jsonencode: expected name/value pairs or options struct"},
    {.code = "MX.JSONENCODE.NAME_VALUE_PAIRS",
     .condition = "Name-value options do not come in pairs.",
     .message = "jsonencode: name/value pairs must come in pairs"},
    {.code = "MX.JSONENCODE.OPTION_NAME",
     .condition = "Option name is not a character vector or string scalar.",
     .message = "jsonencode: option names must be character vectors or strings"},
    {.code = "MX.JSONENCODE.OPTION_VALUE",
     .condition = "Option value is not a scalar logical/numeric or boolean-like text.",
     .message = "jsonencode: option value must be scalar logical or numeric"},
    {.code = "MX.JSONENCODE.UNKNOWN_OPTION",
     .condition = "Option name is not recognized.",
     .message = "jsonencode: unknown option name"},
    {.code = "MX.JSONENCODE.INF_NAN",
     .condition = "Input contains NaN/Inf while ConvertInfAndNaN is false.",
     .message = "jsonencode: ConvertInfAndNaN must be true to encode NaN or Inf values"},
    {.code = "MX.JSONENCODE.UNSUPPORTED_TYPE",
     .condition = "Input value type is not supported for JSON encoding.",
     .message = "jsonencode: unsupported input type; expected numeric, logical, string, struct, cell, or object data"},
    {.code = "MX.JSONENCODE.UNEXPECTED_GPU",
     .condition = "A GPU tensor handle reaches encoding after gather pass.",
     .message = "jsonencode: unexpected gpuArray handle after gather pass"},
    {.code = "MX.JSONENCODE.INTERNAL",
     .condition = "Internal JSON conversion or container materialization fails.",
     .message = "jsonencode: internal conversion failed"},
};
enum Row {
    kOptionsConfig,
    kNameValuePairs,
    kOptionName,
    kOptionValue,
    kUnknownOption,
    kInfNan,
    kUnsupportedType,
    kUnexpectedGpu,
    kInternal,
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kRows};
constexpr BuiltinErrors kErrors{kName, kRows};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "serialization"},
    .name = kName,
    .notes = "Serialization sink that gathers GPU data to host memory before emitting UTF-8 JSON text."};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kName, .notes = "jsonencode is a residency sink and never participates in fusion planning."};

// Values nested deeper than this (cells in cells, structs in structs) are refused rather than
// walked on the call stack.
constexpr size_t kMaxDepth = 1000;

using NodeResult = qv::Result<JsonNode, RuntimeError>;

struct Options {
    bool pretty_print = false;
    bool convert_inf_and_nan = true;
};

qv::Result<bool, RuntimeError> flag_from_text(std::string_view text) {
    const std::string t = ascii_lower(trim_unicode_space(text));
    if (t == "1" || t == "true" || t == "yes" || t == "on") return true;
    if (t == "0" || t == "false" || t == "no" || t == "off") return false;
    return qv::fail(kErrors.row(kOptionValue));
}

qv::Result<bool, RuntimeError> flag_from_value(const Value& v) {
    if (auto* i = v.get_if<IntValue>()) return i->to_i64() != 0;
    if (auto* d = v.get_if<double>()) {
        if (!std::isfinite(*d)) return qv::fail(kErrors.row(kOptionValue));
        return *d != 0;
    }
    if (auto* b = v.get_if<bool>()) return *b;
    if (auto* l = v.get_if<LogicalArray>(); l && l->data.size() == 1) return l->data[0] != 0;
    if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1 && std::isfinite(t->data[0])) return t->data[0] != 0;
    if (auto* s = v.get_if<std::string>()) return flag_from_text(*s);
    if (auto* sa = v.get_if<StringArray>(); sa && sa->data.size() == 1) return flag_from_text(sa->data[0]);
    if (auto* c = v.get_if<CharArray>(); c && c->rows == 1) return flag_from_text(c->row_text(0));
    return qv::fail(kErrors.row(kOptionValue));
}

qv::Status<RuntimeError> apply_option(std::string_view name, const Value& value, Options& options) {
    const std::string lowered = ascii_lower(name);
    if (lowered == "convertinfandnan") {
        options.convert_inf_and_nan = QV_TRY(flag_from_value(value));
    } else if (lowered == "prettyprint") {
        options.pretty_print = QV_TRY(flag_from_value(value));
    } else {
        return qv::fail(kErrors.message("jsonencode: unknown option name ('" + lowered + "')"));
    }
    return {};
}

qv::Result<Options, RuntimeError> read_options(std::span<const Value> args) {
    Options options;
    if (args.empty()) return options;
    if (args.size() == 1) {
        auto* s = args[0].get_if<StructValue>();
        if (!s) return qv::fail(kErrors.row(kOptionsConfig));
        for (const auto& [name, value] : s->fields) QV_CHECK(apply_option(name, value, options));
        return options;
    }
    if (args.size() % 2) return qv::fail(kErrors.row(kNameValuePairs));
    for (size_t k = 0; k < args.size(); k += 2) {
        auto name = common::value_as_text(args[k]);
        if (!name) return qv::fail(kErrors.row(kOptionName));
        QV_CHECK(apply_option(*name, args[k + 1], options));
    }
    return options;
}

NodeResult real_node(double x, const Options& o) {
    if (std::isfinite(x)) return JsonNode{x};
    if (o.convert_inf_and_nan) return JsonNode{};
    return qv::fail(kErrors.row(kInfNan));
}

NodeResult complex_node(std::complex<double> z, const Options& o) {
    JsonObject pair;
    pair.emplace_back("real", QV_TRY(real_node(z.real(), o)));
    pair.emplace_back("imag", QV_TRY(real_node(z.imag(), o)));
    return JsonNode{std::move(pair)};
}

// Arrays of more than one element: one nesting level per extent that is not 1, the first
// outermost; elements read in place through column-major strides.
struct Nesting {
    std::vector<uint64_t> extents;
    std::vector<uint64_t> strides;
};

Nesting nesting_of(const Shape& shape) {
    Nesting n;
    uint64_t stride = 1;
    for (uint64_t e : shape) {
        if (e != 1) {
            n.extents.push_back(e);
            n.strides.push_back(stride);
        }
        stride *= e == 0 ? 1 : e;
    }
    return n;
}

template <class Leaf>
NodeResult nest(const Nesting& n, size_t level, uint64_t base, const Leaf& leaf) {
    JsonArray items;
    items.reserve(n.extents[level]);
    for (uint64_t i = 0; i < n.extents[level]; ++i) {
        const uint64_t at = base + i * n.strides[level];
        if (level + 1 == n.extents.size()) {
            items.push_back(QV_TRY(leaf(at)));
        } else {
            items.push_back(QV_TRY(nest(n, level + 1, at, leaf)));
        }
    }
    return JsonNode{std::move(items)};
}

template <class Leaf>
NodeResult array_node(const Shape& shape, size_t count, const Leaf& leaf) {
    if (count == 0) return JsonNode{JsonArray{}};
    const Nesting n = nesting_of(shape);
    if (n.extents.empty()) return leaf(0);
    return nest(n, 0, 0, leaf);
}

NodeResult to_node(const Value& v, const Options& o, size_t depth);

NodeResult sorted_object(const FieldMap& fields, const Options& o, size_t depth) {
    std::vector<const FieldMap::Entry*> order;
    order.reserve(fields.size());
    for (const auto& entry : fields) order.push_back(&entry);
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
    JsonObject members;
    members.reserve(order.size());
    for (const auto* entry : order) members.emplace_back(entry->first, QV_TRY(to_node(entry->second, o, depth + 1)));
    return JsonNode{std::move(members)};
}

NodeResult char_node(const CharArray& c) {
    if (c.rows == 0) return JsonNode{JsonArray{}};
    if (c.rows == 1) return JsonNode{c.row_text(0)};
    JsonArray rows;
    rows.reserve(c.rows);
    for (uint64_t r = 0; r < c.rows; ++r) rows.push_back(JsonNode{c.cols == 0 ? std::string() : c.row_text(r)});
    return JsonNode{std::move(rows)};
}

NodeResult cell_node(const CellArray& c, const Options& o, size_t depth) {
    if (c.rows == 0 || c.cols == 0) return JsonNode{JsonArray{}};
    auto element = [&](uint64_t r, uint64_t col) -> NodeResult {
        auto v = c.get(r, col);
        if (!v) return qv::fail(kErrors.message("jsonencode: internal conversion failed (" + v.error() + ")"));
        return to_node(*v, o, depth + 1);
    };
    JsonArray items;
    if (c.rows == 1 || c.cols == 1) {
        for (uint64_t k = 0; k < c.rows * c.cols; ++k) {
            items.push_back(QV_TRY(c.rows == 1 ? element(0, k) : element(k, 0)));
        }
        return JsonNode{std::move(items)};
    }
    for (uint64_t r = 0; r < c.rows; ++r) {
        JsonArray row;
        for (uint64_t col = 0; col < c.cols; ++col) row.push_back(QV_TRY(element(r, col)));
        items.push_back(JsonNode{std::move(row)});
    }
    return JsonNode{std::move(items)};
}

NodeResult to_node(const Value& v, const Options& o, size_t depth) {
    if (depth > kMaxDepth) {
        return qv::fail(kErrors.message("jsonencode: internal conversion failed (values nested deeper than " +
                                        std::to_string(kMaxDepth) + " levels)"));
    }
    switch (v.kind()) {
        case Value::Kind::Int: {
            const IntValue& i = v.as<IntValue>();
            if (i.is_signed()) return JsonNode{i.to_i64()};
            return std::visit([](auto x) { return JsonNode{static_cast<uint64_t>(x)}; }, i.variant());
        }
        case Value::Kind::Num: return real_node(v.as<double>(), o);
        case Value::Kind::Complex: return complex_node(v.as<std::complex<double>>(), o);
        case Value::Kind::Bool: return JsonNode{v.as<bool>()};
        case Value::Kind::String: return JsonNode{v.as<std::string>()};
        case Value::Kind::LogicalArray: {
            const LogicalArray& l = v.as<LogicalArray>();
            if (l.shape.empty()) return JsonNode{JsonArray{}};
            return array_node(l.shape, l.data.size(),
                              [&](uint64_t at) -> NodeResult { return JsonNode{l.data[at] != 0}; });
        }
        case Value::Kind::StringArray: {
            const StringArray& s = v.as<StringArray>();
            return array_node(s.shape, s.data.size(), [&](uint64_t at) -> NodeResult { return JsonNode{s.data[at]}; });
        }
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            return array_node(t.shape, t.data.size(), [&](uint64_t at) { return real_node(t.data[at], o); });
        }
        case Value::Kind::ComplexTensor: {
            const ComplexTensor& t = v.as<ComplexTensor>();
            return array_node(t.shape, t.data.size(), [&](uint64_t at) { return complex_node(t.data[at], o); });
        }
        case Value::Kind::CharArray: return char_node(v.as<CharArray>());
        case Value::Kind::Cell: return cell_node(v.as<CellArray>(), o, depth);
        case Value::Kind::Struct: return sorted_object(v.as<StructValue>().fields, o, depth);
        case Value::Kind::Object: return sorted_object(v.as<ObjectInstance>().properties, o, depth);
        case Value::Kind::GpuTensor: return qv::fail(kErrors.row(kUnexpectedGpu));
        default: return qv::fail(kErrors.row(kUnsupportedType));
    }
}

RuntimeError rewrap(RuntimeError cause) {
    const auto identifier = cause.identifier;
    return kErrors.wrap(std::move(cause), {}, identifier);
}

BuiltinResult jsonencode_builtin(std::vector<Value> args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    for (Value& a : args) {
        BuiltinResult host = common::host_value(std::move(a));
        if (!host) return qv::fail(rewrap(std::move(host).error()));
        a = std::move(*host);
    }
    const Options options = QV_TRY(read_options(std::span<const Value>(args).subspan(1)));
    const JsonNode tree = QV_TRY(to_node(args[0], options, 0));
    std::string text;
    json::write_json_node(text, tree, options.pretty_print);
    return Value(make_char_row(text));
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Serialize MATLAB values to UTF-8 JSON text.",
    .category = "io/json",
    .keywords = "jsonencode,json,serialization,struct,gpu",
    .param_types = {Type::Any{}, Type::Any{}},
    .implementation = jsonencode_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::io::jsonencode
