// A name looked up once by its caller: find_builtins' answer kept with the name index it came from,
// and looked up again only when a registration has changed the index since. One thread at a time.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_builtins {

class BuiltinLookup {
public:
    explicit BuiltinLookup(std::string_view name) : name_(name) {}

    const std::string& name() const { return name_; }
    // find_builtins(name()): the span it answers stays valid for the life of the process.
    std::span<const BuiltinFunction* const> find();

private:
    std::string name_;
    const void* index_ = nullptr;
    std::span<const BuiltinFunction* const> found_;
};

}  // namespace marvex_builtins
