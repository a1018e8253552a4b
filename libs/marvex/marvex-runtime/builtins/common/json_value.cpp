#include "marvex/marvex-runtime/builtins/common/json_value.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace marvex_runtime::builtins::common {

using marvex_builtins::Built;
using marvex_builtins::BuiltinArgs;
using marvex_builtins::BuiltinResult;
using marvex_builtins::RuntimeError;
using marvex_builtins::Shape;
using marvex_builtins::Value;
using Tree = qv::json::Tree;
using Node = qv::json::Tree::Node;
using Kind = qv::json::Tree::Kind;

namespace {

constexpr std::string_view kBuiltin = "jsondecode";

RuntimeError decode_failure(std::string message) {
    return marvex_builtins::build_runtime_error(std::move(message), kBuiltin);
}

RuntimeError internal_failure(const std::string& detail) {
    return decode_failure("jsondecode: internal conversion failed (" + detail + ")");
}

template <class T>
BuiltinResult built_value(Built<T> built) {
    if (!built) return qv::fail(internal_failure(built.error()));
    return Value(std::move(*built));
}

// The 0-by-0 double of null and [], built once.
BuiltinResult empty_value() {
    static const Built<marvex_builtins::Tensor> kEmpty = marvex_builtins::make_tensor({}, Shape{0, 0});
    if (kEmpty) return Value(*kEmpty);
    return built_value(marvex_builtins::make_tensor({}, Shape{0, 0}));
}

// Stacking: the shape read down the first elements, then every element checked against it while
// its leaves are written to their column-major positions.
struct Stack {
    Shape shape;
    std::vector<uint64_t> stride;  // of each level: the product of the extents before it
};

template <class T, class Leaf>
bool fill(const Tree& tree, const Node& n, size_t level, const Stack& s, uint64_t base, T* out, const Leaf& leaf) {
    if (n.kind != Kind::Array || n.count != s.shape[level]) return false;
    const auto kids = tree.children(n);
    const uint64_t stride = s.stride[level];
    if (level + 1 == s.shape.size()) {
        for (size_t k = 0; k < kids.size(); ++k) {
            if (!leaf(kids[k], out[base + k * stride])) return false;
        }
        return true;
    }
    for (size_t k = 0; k < kids.size(); ++k) {
        if (!fill(tree, kids[k], level + 1, s, base + k * stride, out, leaf)) return false;
    }
    return true;
}

template <class T, class Leaf>
std::optional<std::vector<T>> stack_leaves(const Tree& tree, const Node& n, const Stack& s, const Leaf& leaf) {
    const uint64_t total = marvex_builtins::element_count(s.shape);
    std::vector<T> data(total);
    if (!fill(tree, n, 0, s, 0, data.data(), leaf)) return std::nullopt;
    return data;
}

// Some(value) when the array stacks; none when it does not.
std::optional<BuiltinResult> stack_json(const Tree& tree, const Node& array) {
    Stack s;
    const Node* cur = &array;
    while (cur->kind == Kind::Array) {
        if (cur->count == 0) return std::nullopt;
        s.shape.push_back(cur->count);
        cur = &tree.children(*cur)[0];
    }
    s.stride.resize(s.shape.size());
    uint64_t stride = 1;
    for (size_t k = 0; k < s.shape.size(); ++k) {
        s.stride[k] = stride;
        if (__builtin_mul_overflow(stride, s.shape[k], &stride)) return std::nullopt;
    }
    if (cur->is_number()) {
        auto data = stack_leaves<double>(tree, array, s, [](const Node& x, double& out) {
            if (!x.is_number()) return false;
            out = x.as_double();
            return true;
        });
        if (!data) return std::nullopt;
        return built_value(marvex_builtins::make_tensor(std::move(*data), std::move(s.shape)));
    }
    if (cur->is_bool()) {
        auto data = stack_leaves<uint8_t>(tree, array, s, [](const Node& x, uint8_t& out) {
            if (!x.is_bool()) return false;
            out = x.kind == Kind::True;
            return true;
        });
        if (!data) return std::nullopt;
        return built_value(marvex_builtins::make_logical_array(std::move(*data), std::move(s.shape)));
    }
    if (cur->kind == Kind::String) {
        auto data = stack_leaves<std::string>(tree, array, s, [&](const Node& x, std::string& out) {
            if (x.kind != Kind::String) return false;
            out = tree.text(x);
            return true;
        });
        if (!data) return std::nullopt;
        return built_value(marvex_builtins::make_string_array(std::move(*data), std::move(s.shape)));
    }
    return std::nullopt;
}

// One text per distinct key: objects with the same keys share their field names. Names short
// enough to be held in the FieldName itself need no table.
class KeyNames {
public:
    marvex_builtins::FieldName operator()(std::string_view key) {
        if (key.size() < sizeof(marvex_builtins::FieldName)) return marvex_builtins::FieldName(key);
        auto it = names_.find(key);
        if (it != names_.end()) return it->second;
        marvex_builtins::FieldName name(key);
        names_.emplace(std::string(key), name);
        return name;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, marvex_builtins::FieldName, Hash, std::equal_to<>> names_;
};

BuiltinResult convert(const Tree& tree, const Node& node, KeyNames& keys);

BuiltinResult convert_array(const Tree& tree, const Node& array, KeyNames& keys) {
    if (array.count == 0) return empty_value();
    if (auto stacked = stack_json(tree, array)) return std::move(*stacked);
    const auto kids = tree.children(array);
    const uint32_t c = kids[0].kind == Kind::Array ? kids[0].count : 0;
    bool rows = true;
    for (const Node& k : kids) {
        if (k.kind != Kind::Array || k.count != c) {
            rows = false;
            break;
        }
    }
    std::vector<Value> values;
    if (rows) {
        values.reserve(size_t{array.count} * c);
        for (const Node& row : kids) {
            for (const Node& x : tree.children(row)) values.push_back(QV_TRY(convert(tree, x, keys)));
        }
        return built_value(marvex_builtins::make_cell_array_handles_2d(std::move(values), array.count, c));
    }
    values.reserve(array.count);
    for (const Node& x : kids) values.push_back(QV_TRY(convert(tree, x, keys)));
    return built_value(marvex_builtins::make_cell_array_handles_2d(std::move(values), 1, array.count));
}

BuiltinResult convert(const Tree& tree, const Node& node, KeyNames& keys) {
    switch (node.kind) {
        case Kind::Null: return empty_value();
        case Kind::False: return Value(false);
        case Kind::True: return Value(true);
        case Kind::U64:
        case Kind::I64:
        case Kind::F64: return Value(node.as_double());
        case Kind::String: return Value(marvex_builtins::make_char_row(tree.text(node)));
        case Kind::Array: return convert_array(tree, node, keys);
        case Kind::Object: {
            marvex_builtins::StructValue s = marvex_builtins::make_struct_value();
            const auto members = tree.children(node);
            s.fields.reserve(members.size() / 2);
            for (size_t k = 0; k < members.size(); k += 2) {
                s.insert(keys(tree.text(members[k])), QV_TRY(convert(tree, members[k + 1], keys)));
            }
            return Value(std::move(s));
        }
    }
    return empty_value();
}

}  // namespace

BuiltinResult json_to_value(const Tree& tree, const Node& node) {
    KeyNames keys;
    return convert(tree, node, keys);
}

RuntimeError jsondecode_error(std::string message, const qv::json::JsonError& reader_error) {
    return marvex_builtins::error_with_source(decode_failure(std::move(message)),
                                              marvex_builtins::new_runtime_error(reader_error.to_string()));
}

BuiltinResult decode_json_text(std::string_view text) {
    auto tree = qv::json::parse_tree(text);
    if (!tree) {
        const std::string description = tree.error().to_string();
        return qv::fail(jsondecode_error("jsondecode: invalid JSON text (" + description + ")", tree.error()));
    }
    KeyNames keys;
    return convert(*tree, tree->root(), keys);
}

}  // namespace marvex_runtime::builtins::common
