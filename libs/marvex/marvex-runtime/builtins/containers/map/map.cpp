// containers.Map: a new map from optional keys and values and the KeyType, ValueType,
// UniformValues and ComparisonMethod options; the result is the map's handle.
#include "marvex/marvex-runtime/builtins/common/options.hpp"
#include "marvex/marvex-runtime/builtins/containers/map/map_rules.hpp"

namespace marvex_runtime::builtins::containers::map::constructor {

namespace {

// Builds a map in one pass and registers it under a new id. The arguments are divided into
// optional data and name-value options; the options are read first because the key type decides
// how the keys are split and normalised. Keys and values are gathered into two parallel lists,
// joined entry by entry with duplicate and type checks, and only a complete map is given a handle.
constexpr std::string_view kName = "containers.Map";

constexpr ParamDoc kOut[] = {{.name = "M", .description = "containers.Map handle object."}};
constexpr ParamDoc kKeysValues[] = {
    {.name = "keys", .description = "Key container (cell, string/char, or numeric vector)."},
    {.name = "values", .description = "Value container aligned with keys."},
};
constexpr ParamDoc kKeysValuesOptions[] = {
    {.name = "keys", .description = "Key container (cell, string/char, or numeric vector)."},
    {.name = "values", .description = "Value container aligned with keys."},
    {.name = "options", .description = "Name/value options (KeyType, ValueType, UniformValues, ComparisonMethod)."},
};
constexpr ParamDoc kOptions[] = {
    {.name = "options", .description = "Name/value options (KeyType, ValueType, UniformValues, ComparisonMethod)."},
};
constexpr SignatureForm kForms[] = {
    {.form = "M = containers.Map()", .outputs = kOut},
    {.form = "M = containers.Map(keys, values)", .inputs = kKeysValues, .outputs = kOut},
    {.form = "M = containers.Map(keys, values, Name, Value, ...)", .inputs = kKeysValuesOptions, .outputs = kOut},
    {.form = "M = containers.Map(Name, Value, ...)", .inputs = kOptions, .outputs = kOut},
};
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = common::kMapErrorRows};

constexpr GpuOpSpec kGpuSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "map"},
                             .name = kName,
                             .notes = "Map storage is host-resident; GPU inputs are gathered only when split into "
                                      "multiple entries."};
constexpr FusionSpec kFusionSpec{.kind = 2,
                                 .name = kName,
                                 .notes = "Handles act as fusion sinks; map construction terminates GPU fusion plans."};

// The defaults apply to an option that is not given: char keys, values of any type, and no demand
// that the values be uniform.
struct Options {
    MapKeyType key_type = MapKeyType::Char;
    MapValueType value_type = MapValueType::Any;
    bool uniform_values = false;
};

RuntimeError invalid(std::string_view detail) { return common::map_invalid_argument(detail, kName); }

// The name is matched in lower case, so 'Double' works, and 'character' is a second spelling of
// 'char'.
MapResult<MapKeyType> key_type_of(const Value& v) {
    const std::string text = ascii_lower(QV_TRY(text_scalar_to_string(v, "containers.Map: expected a KeyType string", kName)));
    static constexpr std::pair<std::string_view, MapKeyType> kTypes[] = {
        {"char", MapKeyType::Char},     {"character", MapKeyType::Char}, {"string", MapKeyType::String},
        {"double", MapKeyType::Double}, {"single", MapKeyType::Single},  {"int32", MapKeyType::Int32},
        {"uint32", MapKeyType::UInt32}, {"int64", MapKeyType::Int64},    {"uint64", MapKeyType::UInt64},
        {"logical", MapKeyType::Logical},
    };
    for (const auto& [name, t] : kTypes)
        if (text == name) return t;
    return qv::fail(invalid("containers.Map: unsupported KeyType '" + text +
                            "'. Valid types: char, string, double, int32, uint32, int64, uint64, logical."));
}

// This list is shorter than that of the key types: the integer names are refused here, while 'any'
// exists only for values.
MapResult<MapValueType> value_type_of(const Value& v) {
    const std::string text =
        ascii_lower(QV_TRY(text_scalar_to_string(v, "containers.Map: expected a ValueType string", kName)));
    static constexpr std::pair<std::string_view, MapValueType> kTypes[] = {
        {"any", MapValueType::Any},       {"char", MapValueType::Char},     {"character", MapValueType::Char},
        {"string", MapValueType::String}, {"double", MapValueType::Double}, {"single", MapValueType::Single},
        {"logical", MapValueType::Logical},
    };
    for (const auto& [name, t] : kTypes)
        if (text == name) return t;
    return qv::fail(invalid("containers.Map: unsupported ValueType '" + text +
                            "'. Valid types: any, char, string, double, single, logical."));
}

// Reads the arguments as name and value pairs. No arguments give the defaults, and when an option
// is repeated the later value replaces the earlier one.
MapResult<Options> read_options(std::span<const Value> args) {
    Options o;
    for (size_t p = 0; p < args.size(); p += 2) {
        auto name = common::keyword_from_value(args[p]);
        if (!name) return qv::fail(invalid("containers.Map: expected option name (e.g. 'KeyType')"));
        // An odd number of arguments leaves the last name without a value, which is caught before
        // args[p + 1] is read.
        if (p + 1 >= args.size()) return qv::fail(invalid("containers.Map: missing value for option '" + *name + "'"));
        const Value& v = args[p + 1];
        if (*name == "keytype") {
            o.key_type = QV_TRY(key_type_of(v));
        } else if (*name == "valuetype") {
            o.value_type = QV_TRY(value_type_of(v));
        } else if (*name == "uniformvalues") {
            o.uniform_values = QV_TRY(logical_key_value(v, "containers.Map: UniformValues must be logical", kName));
        } else if (*name == "comparisonmethod") {
            // The method is checked but not stored, since strcmp is the sole accepted choice.
            auto method = QV_TRY(text_scalar_to_string(v, "containers.Map: ComparisonMethod must be a string", kName));
            if (ascii_lower(method) != "strcmp")
                return qv::fail(invalid("containers.Map: only ComparisonMethod='strcmp' is supported."));
        } else {
            return qv::fail(invalid("containers.Map: unrecognised option '" + *name + "'"));
        }
    }
    return o;
}

// The raw keys of the keys argument, split by its kind.
MapResult<std::vector<Value>> split_keys(const Value& keys, MapKeyType key_type) {
    Value v = QV_TRY(host_argument(keys, kName));
    std::vector<Value> out;
    switch (v.kind()) {
        case Value::Kind::Int:
        case Value::Kind::Num:
        case Value::Kind::Bool:
        case Value::Kind::String: out.push_back(std::move(v)); break;
        case Value::Kind::LogicalArray:
            // Logical arrays are not turned into numbers for other key types, although a single
            // logical value is passed on to the key rules.
            if (key_type != MapKeyType::Logical)
                return qv::fail(invalid("containers.Map: logical arrays can only be used with KeyType='logical'"));
            for (uint8_t b : v.as<LogicalArray>().data) out.emplace_back(b != 0);
            break;
        case Value::Kind::StringArray:
            for (const std::string& s : v.as<StringArray>().data) out.emplace_back(s);
            break;
        // Each row becomes one key at the full width of the matrix, so the blanks that pad shorter
        // rows remain part of the key.
        case Value::Kind::CharArray: out = char_rows_to_values(v.as<CharArray>()); break;
        case Value::Kind::Tensor: {
            const Tensor& t = v.as<Tensor>();
            const Shape& s = t.shape;
            // One element passes whatever its rank; otherwise at most two dimensions are allowed
            // and one of them must be 1. A 1-by-0 array gives no keys, while 0-by-0 and
            // 1-by-1-by-5 arrays are refused.
            const bool vector = t.data.size() == 1 || s.size() <= 1 || (s.size() == 2 && (s[0] == 1 || s[1] == 1));
            if (!vector) return qv::fail(invalid("containers.Map: numeric keys must be scalar or vector shaped"));
            for (double x : t.data) out.emplace_back(x);
            break;
        }
        case Value::Kind::Cell:
            for (const GcPtr& p : v.as<CellArray>().data) {
                // An empty slot is read as the empty matrix, so each slot yields exactly one key
                // and the count still matches the values.
                const Value e = p ? *p : empty_matrix_value();
                if (e.is<CellArray>()) return qv::fail(invalid("containers.Map: nested cell arrays are not supported for keys"));
                out.push_back(QV_TRY(host_argument(e, kName)));
            }
            break;
        case Value::Kind::GpuTensor:
            return qv::fail(invalid("containers.Map: GPU keys must be gathered to the host before construction"));
        default: return qv::fail(invalid("containers.Map: unsupported key container " + v.fmt_debug()));
    }
    return out;
}

// Accepts nothing, options alone, or keys and values followed by options. All checks return before
// registration, so a failed call leaves no new handle behind.
BuiltinResult map_builtin(BuiltinArgs args) {
    std::span<const Value> option_args;
    std::optional<size_t> data_args;
    if (!args.empty()) {
        // The first argument alone decides the form: if it reads as a keyword, every argument is
        // treated as an option.
        if (common::keyword_from_value(args[0])) {
            option_args = args;
        } else {
            if (args.size() == 1)
                return qv::fail(invalid("containers.Map: constructor requires both keys and values when either is provided."));
            data_args = 2;
            // The first two arguments are the data, and the size check above ensures that both are
            // there before the span is cut.
            option_args = std::span<const Value>(args).subspan(2);
        }
    }
    const Options o = QV_TRY(read_options(option_args));

    std::vector<std::pair<MapKey, Value>> keys;
    std::vector<Value> values;
    if (data_args) {
        // Each raw key becomes a pair of the key to compare by and the value to keep, in the order
        // the container gave them, because position is what ties a key to its value.
        for (const Value& raw : QV_TRY(split_keys(args[0], o.key_type)))
            keys.push_back(QV_TRY(canonicalize_map_key(raw, o.key_type, kName)));
        values = QV_TRY(split_map_values(QV_TRY(host_argument(args[1], kName)), kName));
    }
    // Without data both lists are empty, so the counts agree and the result is an empty map.
    if (keys.size() != values.size()) {
        return qv::fail(invalid("containers.Map: number of keys (" + std::to_string(keys.size()) +
                                ") must match number of values (" + std::to_string(values.size()) + ")"));
    }
    auto storage = std::make_unique<common::MapStorage>(o.key_type, o.value_type, o.uniform_values);
    for (size_t i = 0; i < keys.size(); ++i) {
        // Duplicates are found on normalised keys, so under Double the keys 0 and -0 clash. The
        // constructor refuses them instead of letting the later value win.
        if (storage->find(keys[i].first)) return qv::fail(invalid("containers.Map: Duplicate key name was provided."));
        // The value is converted to the value type before the uniformity check, so that check sees
        // what will actually be stored.
        Value v = QV_TRY(coerce_map_value(std::move(values[i]), o.value_type, kName));
        QV_CHECK(check_uniform_value(storage->uniform_class, o.uniform_values, v, kName));
        // The key is moved only here, after the lookup above has finished with it.
        storage->append({std::move(keys[i].first), std::move(keys[i].second), std::move(v)});
    }
    // The id is taken once all entries have passed, and register_map then takes over ownership of
    // the storage.
    const uint64_t id = common::next_map_id();
    return common::register_map(id, std::move(storage), kName);
}

const BuiltinRegistration kRegistration({
    .name = kName,
    .summary = "Create key-value dictionary objects.",
    .category = "containers/map",
    .keywords = "map,containers.Map,dictionary,hash map,lookup",
    .param_types = {Type::Any{}},
    .type_resolver = resolve_as<Type::Any>,
    .implementation = map_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::containers::map::constructor
