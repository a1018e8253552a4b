#include "marvex/marvex-builtins/value.hpp"

#include <cmath>
#include <limits>

#include "marvex/marvex-builtins/text.hpp"

namespace marvex_builtins {

// ---------------------------------------------------------------------------------------------
// Heap cells

namespace {

class OwnCells {
public:
    static void destroy(GcBox* box) noexcept {
        if (box->owner) {
            box->owner->reclaim(box);
        } else {
            delete box;
        }
    }
};

}  // namespace

namespace detail {

namespace {
// The queue of the outermost release running on this thread. A plain pointer to a local of that call,
// not a thread_local container: statics destroyed at exit release cells after such a container is gone.
thread_local std::vector<GcBox*>* release_queue = nullptr;
}  // namespace

// Destroying a value can release further cells; they are queued and freed by the outermost call
// so that long chains of cells do not recurse.
void release_box(GcBox* box) noexcept {
    if (release_queue) {
        release_queue->push_back(box);
        return;
    }
    std::vector<GcBox*> pending;
    release_queue = &pending;
    OwnCells::destroy(box);
    while (!pending.empty()) {
        GcBox* b = pending.back();
        pending.pop_back();
        OwnCells::destroy(b);
    }
    release_queue = nullptr;
}

}  // namespace detail

GcPtr make_heap_cell(Value value) { return GcPtr(new GcBox(std::move(value))); }

// ---------------------------------------------------------------------------------------------
// Scalars

int64_t IntValue::to_i64() const {
    return std::visit(
        [](auto v) -> int64_t {
            using T = decltype(v);
            if constexpr (std::is_same_v<T, uint64_t>) {
                return v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                           ? std::numeric_limits<int64_t>::max()
                           : static_cast<int64_t>(v);
            } else {
                return static_cast<int64_t>(v);
            }
        },
        v_);
}

std::string_view int_class_name(IntClass c) {
    static constexpr std::string_view names[] = {"I8", "I16", "I32", "I64", "U8", "U16", "U32", "U64"};
    return names[static_cast<size_t>(c)];
}

std::string_view dtype_name(NumericDType d) {
    static constexpr std::string_view names[] = {"F64", "F32", "U8", "U16"};
    return names[static_cast<size_t>(d)];
}

// ---------------------------------------------------------------------------------------------
// Value's special members

static_assert(std::is_nothrow_move_constructible_v<Value> && std::is_nothrow_move_assignable_v<Value>);

// What a value, a struct field with its name and a cell element (the value in its heap cell)
// take; a change that grows them fails here. A struct or object value holds one pointer to its
// shared fields; records larger than Value::kInlineBytes one pointer to a shared record.
static_assert(sizeof(Value) <= 48);
static_assert(sizeof(FieldName) == sizeof(void*) && sizeof(FieldMap::Entry) <= 64);
static_assert(sizeof(GcBox) <= 64);
static_assert(sizeof(FieldMap) == sizeof(void*) && sizeof(StructValue) == sizeof(void*));

// The records held behind a shared pointer; each has its Boxed members instantiated below. Small
// scalars, strings and the struct value stay inline.
static_assert(Value::is_boxed<StringArray> && Value::is_boxed<Tensor> && Value::is_boxed<ComplexTensor> &&
              Value::is_boxed<CellArray> && Value::is_boxed<HandleRef> && Value::is_boxed<Listener> &&
              Value::is_boxed<Closure> && Value::is_boxed<MException>);
static_assert(!Value::is_boxed<IntValue> && !Value::is_boxed<double> && !Value::is_boxed<std::complex<double>> &&
              !Value::is_boxed<LogicalArray> && !Value::is_boxed<std::string> && !Value::is_boxed<CharArray> &&
              !Value::is_boxed<StructValue> && !Value::is_boxed<ObjectInstance> &&
              !Value::is_boxed<GpuTensorHandle> && !Value::is_boxed<OutputList> &&
              !Value::is_boxed<BoundFunctionHandle> && !Value::is_boxed<ClassRef>);

namespace detail {

template <class T>
void Boxed<T>::unshare() {
    *this = Boxed(get());
}

template <class T>
void Boxed<T>::destroy(Rep* rep) noexcept {
    delete rep;
}

template <class T>
const T& Boxed<T>::empty() {
    static const T e{};
    return e;
}

template class Boxed<StringArray>;
template class Boxed<Tensor>;
template class Boxed<ComplexTensor>;
template class Boxed<CellArray>;
template class Boxed<HandleRef>;
template class Boxed<Listener>;
template class Boxed<Closure>;
template class Boxed<MException>;

template <class>
inline constexpr bool is_boxed_storage = false;
template <class T>
inline constexpr bool is_boxed_storage<Boxed<T>> = true;

}  // namespace detail

Value::Sharing Value::sharing() const {
    return std::visit(
        [](const auto& x) {
            if constexpr (detail::is_boxed_storage<std::remove_cvref_t<decltype(x)>>) {
                return Sharing{x.identity(), x.holders()};
            } else {
                return Sharing{};
            }
        },
        v_);
}

void Value::move_slow(Value& o) noexcept {
    if (on_index(o.v_.index(), CommonKinds{}, [&](auto i) {
            ::new (static_cast<void*>(&v_)) Storage(std::in_place_index<i>, std::move(o.slot<i>()));
        }))
        return;
    ::new (static_cast<void*>(&v_)) Storage(std::move(o.v_));
}

std::string_view kind_name(Value::Kind k) {
    static constexpr std::string_view names[] = {
        "Int",         "Num",         "Complex",      "Bool",         "LogicalArray",
        "String",      "StringArray", "CharArray",    "Tensor",       "ComplexTensor",
        "Cell",        "Struct",      "GpuTensor",    "Object",       "HandleObject",
        "Listener",    "OutputList",  "FunctionHandle", "ExternalFunctionHandle", "MethodFunctionHandle",
        "BoundFunctionHandle", "Closure", "ClassRef", "MException"};
    return names[static_cast<size_t>(k)];
}

std::string CharArray::row_text(uint64_t r) const {
    return encode_utf8(std::span<const char32_t>(data.data() + r * cols, cols));
}

}  // namespace marvex_builtins
