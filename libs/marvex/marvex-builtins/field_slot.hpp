// One field of a struct or object rewritten where it stands, for a write along a path: the field
// is taken out of its record (whose entries are unshared first when another copy holds them),
// the new value is built from it and put back at the same position, with one look-up of the name
// and the record still knowing whether a device array may lie below it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "marvex/marvex-builtins/value.hpp"

namespace marvex_builtins {

// The position of the field of that name, its value moved into `out` (the Num 0 left in its
// place); nothing, and the record left as it is (not unshared), when there is no such field.
std::optional<size_t> take_field(FieldMap& fields, std::string_view name, Value& out);
// Stores the value at a position take_field answered; no other write may come in between.
void put_field(FieldMap& fields, size_t position, Value value);

// The value of the field of that name for writing where it stands (the entries unshared first
// when another copy holds them), the record's device flag left alone; null, and the record left
// as it is, when there is no such field.
Value* field_for_write(FieldMap& fields, std::string_view name);
// The record learns that a device array may now lie below it (a value written into a field of
// one of its fields).
void note_device_below(FieldMap& fields);

// A device array may lie in or below the value, now or after a write that leaves the value's
// holder untouched (a cell's elements are handles).
bool may_hold_device_below(const Value& v);

}  // namespace marvex_builtins
