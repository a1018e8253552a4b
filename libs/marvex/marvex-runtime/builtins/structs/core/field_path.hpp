// What the struct builtins share: struct-array recognition, element positions, the field-path
// grammar of getfield and setfield, the path read and the path write.
//
// A struct array is a cell whose elements are all structs. One linear position k selects the
// same element for every kind: the k-th in column-major order, whatever order the kind stores
// its elements in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "marvex/marvex-runtime/builtin.hpp"

namespace marvex_runtime::builtins::structs::core {

// The error of a row of the builtin's table with a detail appended directly to its message
// (" (got ...)", " (element 2 is not a struct)").
RuntimeError row_with_detail(const BuiltinErrors& errors, size_t row, std::string_view detail);

// Every element is a struct (an empty cell is a struct array).
bool is_struct_array(const CellArray& cell);

// The storage position of the column-major linear position h (0-based) in a row-major array of
// the given shape; nothing when h lies past the elements.
std::optional<uint64_t> row_major_position(const Shape& shape, uint64_t rows, uint64_t cols, uint64_t h,
                                           uint64_t stored);

// The result type of rmfield and setfield: a struct type, or a cell of a struct type, without its
// field list; any other first argument gives Any.
Type resolve_struct_update(std::span<const Type> args, const marvex_builtins::ResolverContext& ctx);

// ---------------------------------------------------------------------------------------------
// Field paths

struct IndexScalar {
    uint64_t position = 1;
};
struct IndexEnd {};
struct IndexVector {
    std::vector<uint64_t> positions;
    Shape shape;
};
using IndexComponent = std::variant<IndexScalar, IndexEnd, IndexVector>;
using IndexSelector = std::vector<IndexComponent>;

struct FieldStep {
    std::string name;
    std::optional<IndexSelector> selector;
};

// The steps of a path: up to kInline held in the list itself, so a short path allocates no list
// (and a move moves only the steps there are).
class FieldSteps {
public:
    static constexpr size_t kInline = 4;

    FieldSteps() noexcept = default;
    FieldSteps(FieldSteps&& o) noexcept {
        if (o.heap_.empty()) {
            for (size_t i = 0; i < o.size_; ++i) ::new (slot(i)) FieldStep(std::move(*o.slot(i)));
            o.destroy_inline();
        } else {
            heap_ = std::move(o.heap_);
            o.heap_.clear();
        }
        size_ = std::exchange(o.size_, 0);
    }
    FieldSteps& operator=(FieldSteps&& o) noexcept {
        if (this != &o) {
            this->~FieldSteps();
            ::new (this) FieldSteps(std::move(o));
        }
        return *this;
    }
    ~FieldSteps() { clear(); }

    // A new step with an empty name and no selector, at the end.
    FieldStep& emplace_back() {
        if (heap_.empty() && size_ < kInline) return *::new (slot(size_++)) FieldStep();
        if (heap_.empty()) {
            heap_.reserve(2 * kInline);
            for (size_t i = 0; i < size_; ++i) heap_.push_back(std::move(*slot(i)));
            destroy_inline();
        }
        ++size_;
        return heap_.emplace_back();
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const FieldStep* begin() const { return heap_.empty() ? slot(0) : heap_.data(); }
    const FieldStep* end() const { return begin() + size_; }
    const FieldStep& operator[](size_t i) const { return begin()[i]; }
    operator std::span<const FieldStep>() const { return {begin(), size_}; }  // NOLINT

private:
    FieldStep* slot(size_t i) { return std::launder(reinterpret_cast<FieldStep*>(inline_)) + i; }
    const FieldStep* slot(size_t i) const { return std::launder(reinterpret_cast<const FieldStep*>(inline_)) + i; }
    void destroy_inline() {
        for (size_t i = 0; i < std::min(size_, kInline); ++i) slot(i)->~FieldStep();
    }
    void clear() {
        if (heap_.empty()) destroy_inline();
        heap_.clear();
        size_ = 0;
    }

    std::vector<FieldStep> heap_;  // all the steps once there are more than kInline
    size_t size_ = 0;
    alignas(FieldStep) unsigned char inline_[kInline * sizeof(FieldStep)];
};

struct FieldPath {
    std::optional<IndexSelector> leading;
    FieldSteps steps;
};

// getfield and setfield parse the same grammar; their errors differ in form.
enum class PathDialect : uint8_t { Get, Set };

// Parses the path into `path` (empty before); the error of the first bad argument.
std::optional<RuntimeError> parse_field_path(std::span<Value> rest, PathDialect dialect, FieldPath& path);

// ---------------------------------------------------------------------------------------------
// Errors of getfield and setfield

// "getfield: " + text unless it begins so; the inner identifier; builtin "getfield"; inner as source.
RuntimeError rewrap_getfield_error(RuntimeError inner, bool prefix);
RuntimeError rewrap_setfield_error(RuntimeError inner, bool prefix);
// "setfield: internal error: " + detail, Marvex:setfield:InternalError.
RuntimeError setfield_internal_error(std::string detail);
RuntimeError getfield_error(std::string message, std::string_view id_suffix);

// The plain "Reference to non-existent field 'name'." of getfield's struct read.
RuntimeError missing_field_error(std::string_view name);

// Calls the accessor function of that name with the arguments when one is defined (a user
// function, else a builtin); nothing when none is. Errors raised inside an existing accessor are returned.
std::optional<BuiltinResult> call_accessor_if_defined(const std::string& name, std::span<const Value> args);

// ---------------------------------------------------------------------------------------------
// The walks

// A selector applied to a value: the element (or, for an index vector, the elements) it selects.
BuiltinResult apply_index_selector(Value value, const IndexSelector& sel);
// getfield(S, path...): reads along the path.
BuiltinResult read_path(Value s, const FieldPath& path);
// setfield(S, path..., value): writes along the path; handle targets are written in place.
BuiltinResult write_path(Value s, const FieldPath& path, Value value);
// The value stored at the end of the steps below base: the new value that replaces base.
BuiltinResult assign_path(Value base, std::span<const FieldStep> steps, Value value);
// The 1-based positions of a selector, `end` resolved against the target (a logical, string,
// char, real, complex or cell array).
qv::Result<std::vector<uint64_t>, RuntimeError> resolve_index_selector(const Value& target, const IndexSelector& sel);
// The storage position of the element one or two positions select in such an array.
qv::Result<uint64_t, RuntimeError> storage_position(const Value& array, std::span<const uint64_t> subs);
// Both: the storage position of the element a selector selects.
qv::Result<uint64_t, RuntimeError> selected_position(const Value& array, const IndexSelector& sel);
// The array with the selected element replaced by the value (a logical, string, char, real or
// complex array).
BuiltinResult write_element(Value base, const IndexSelector& sel, const Value& value);
// A property of an object by the class registry's rules: static and private-to-get properties
// refused, a dependent property through its getter or backing entry, else the instance's entry.
// The errors are getfield's or setfield's by the dialect.
BuiltinResult read_property(const ObjectInstance& obj, const std::string& name, PathDialect dialect);
// The steps into an object's property (the object updated) or a handle's target (the handle).
BuiltinResult assign_into_object(Value base, std::span<const FieldStep> steps, Value value);
BuiltinResult assign_into_handle(Value base, std::span<const FieldStep> steps, Value value);

}  // namespace marvex_runtime::builtins::structs::core
