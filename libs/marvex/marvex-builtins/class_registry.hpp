// The process-wide class registry of classdef objects and the set of abstract class names.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {

enum class Access : uint8_t { Public, Private, Protected };

struct PropertyDef {
    std::string name;
    std::optional<Value> default_value;
    bool is_static = false;
    uint8_t mark = 0;
    bool is_dependent = false;  // read and written through the "get.<name>" / "set.<name>" builtins
    Access get_access = Access::Public;
    Access set_access = Access::Public;
};

struct MethodDef {
    std::string name;
    std::string function_name;  // the builtin that implements the method, e.g. "Point.move"
    std::optional<std::string> owner_class;
    bool is_static = false;
    std::array<uint8_t, 2> marks{};
    Access access = Access::Public;
};

struct ClassDef {
    std::string name;
    std::optional<std::string> parent;  // "handle" (any case) as parent or ancestor: a handle class
    std::unordered_map<std::string, PropertyDef> properties;
    std::unordered_map<std::string, MethodDef> methods;
};

// A member found in a class definition; `in` keeps the definition alive while `def` is used.
template <class Def>
struct Found {
    std::shared_ptr<const ClassDef> in;
    const Def& def;
    std::string owner;  // the class in whose definition it was found
};

// The properties of a class and its ancestors, each under its nearest definition: what a property
// read or write needs, resolved once per class and registry version rather than per access.
class AccessorTable {
public:
    struct Entry {
        const PropertyDef* def;
        std::string owner;  // the class in whose definition it was found
    };
    const Entry* find(std::string_view property) const;
    uint64_t version() const { return version_; }
    // No property of the class (its ancestors' included) is static, private to get or dependent.
    bool all_plain() const { return all_plain_; }

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    friend std::shared_ptr<const AccessorTable> build_accessor_table(std::string_view class_name);
    std::vector<std::shared_ptr<const ClassDef>> defs_;  // keeps the definitions alive
    std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> entries_;
    uint64_t version_ = 0;
    bool all_plain_ = true;
};

inline constexpr std::string_view kHandleValidProperty = "__marvex_handle_valid__";

// Inserts or replaces the definition, then removes the name from the abstract set.
void register_class(ClassDef def);
// The registered definition itself (a replaced definition stays alive while it is held).
std::shared_ptr<const ClassDef> get_class(std::string_view name);
// Counts the registrations; a table derived from definitions is current while this is unchanged.
uint64_t class_registry_version();
// The member in the class or its nearest ancestor; a parent cycle ends the walk with nothing.
std::optional<Found<MethodDef>> lookup_method(std::string_view class_name, std::string_view method);
std::optional<Found<PropertyDef>> lookup_property(std::string_view class_name, std::string_view property);
// The class's accessor table for the current registry version (empty for a class that is not
// registered). Tables are kept per thread, so a repeated access finds its table without the lock.
std::shared_ptr<const AccessorTable> accessor_table(std::string_view class_name);
// The names are equal, or `other` is an ancestor of `class_name`.
bool class_is_a(std::string_view class_name, std::string_view other);
// The validity of a handle object from its stored target and valid mark.
bool is_handle_valid(const GcPtr& target, bool valid);

// Names that must not be instantiated. Nothing in the library adds to it.
void mark_class_abstract(std::string_view name);
bool is_class_abstract(std::string_view name);

}  // namespace marvex_builtins
