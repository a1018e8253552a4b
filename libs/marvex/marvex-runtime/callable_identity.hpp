// How a host's compiled code names a callable, and the plain names derived from those identities.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace marvex_runtime {

// The number of a function compiled by a host.
struct FunctionId {
    uint64_t value = 0;
    bool operator==(const FunctionId&) const = default;
};
struct BuiltinId {
    std::string text;
    bool operator==(const BuiltinId&) const = default;
};
struct MethodId {
    std::string text;
    bool operator==(const MethodId&) const = default;
};
struct SymbolName {
    std::string text;
    bool operator==(const SymbolName&) const = default;
};
struct PackageName {
    std::string text;
    bool operator==(const PackageName&) const = default;
};
struct QualifiedName {
    std::vector<SymbolName> segments;
    bool operator==(const QualifiedName&) const = default;
};
// The single item kind of a definition path: a function.
struct DefPathItem {
    SymbolName function;
    bool operator==(const DefPathItem&) const = default;
};
struct DefPath {
    PackageName package;
    QualifiedName module;
    std::vector<DefPathItem> item;
    bool operator==(const DefPath&) const = default;
};

class CallableIdentity {
public:
    struct BoundFunction {
        FunctionId id;
        bool operator==(const BoundFunction&) const = default;
    };
    struct Builtin {
        BuiltinId id;
        bool operator==(const Builtin&) const = default;
    };
    struct Imported {
        DefPath path;
        bool operator==(const Imported&) const = default;
    };
    struct Method {
        MethodId id;
        bool operator==(const Method&) const = default;
    };
    struct AnonymousFunction {
        FunctionId id;
        bool operator==(const AnonymousFunction&) const = default;
    };
    struct DynamicName {
        SymbolName name;
        bool operator==(const DynamicName&) const = default;
    };
    struct ExternalName {
        QualifiedName name;
        bool operator==(const ExternalName&) const = default;
    };

    // Variant order is fixed (it is also the order of the debug texts).
    using Variant = std::variant<BoundFunction, Builtin, Imported, Method, AnonymousFunction, DynamicName, ExternalName>;

    template <class T>
        requires std::is_constructible_v<Variant, T&&>
    CallableIdentity(T&& v) : v_(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

    static CallableIdentity dynamic_name(std::string text) { return DynamicName{SymbolName{std::move(text)}}; }
    static CallableIdentity method(std::string text) { return Method{MethodId{std::move(text)}}; }
    static CallableIdentity builtin(std::string text) { return Builtin{BuiltinId{std::move(text)}}; }
    static CallableIdentity bound_function(uint64_t id) { return BoundFunction{FunctionId{id}}; }
    static CallableIdentity external_name(std::vector<std::string> segments);

    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&v_);
    }
    const Variant& variant() const { return v_; }

    // DynamicName(SymbolName("foo")), ExternalName(QualifiedName([SymbolName("pkg"), SymbolName("f")])), ...
    std::string fmt_debug() const;

    bool operator==(const CallableIdentity&) const = default;

private:
    Variant v_;
};

// One byte travelling with an identity. Calls by BoundFunction pass Unexamined, which nothing reads.
enum class NameForm : uint8_t { Unexamined = 0, Plain = 1, Qualified = 3 };

// Whether the identity is acceptable in that form: Plain takes a non-blank Method or DynamicName and
// an Imported path whose leaf matches; Qualified takes an ExternalName of two or more non-blank segments.
bool name_node_has_form(const CallableIdentity& identity, NameForm form);
// Imported paths: a non-empty module without empty segments whose last segment is not blank, and a
// last item whose name is not blank and equals that segment byte for byte.
bool name_node_leaf_matches(const DefPath& path);
// The plain name of an acceptable identity: DynamicName and Method trimmed, ExternalName's segments
// joined with ".", Imported's module segments joined with "."; nothing for the other variants.
std::optional<std::string> derived_name(const CallableIdentity& identity);

// Splits the name at every ".": two or more non-empty segments give a Qualified ExternalName;
// anything else a Plain DynamicName of the whole text. Nothing is trimmed.
std::pair<CallableIdentity, NameForm> identity_from_name(std::string_view name);

// Two or more "."-separated segments, none empty.
bool is_dotted_name(std::string_view name);

}  // namespace marvex_runtime
