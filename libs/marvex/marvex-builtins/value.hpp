// The Marvex value: the one type that every builtin takes and returns.
//
// A Value is a tagged union of 24 kinds whose tag order is fixed (see Value::Kind). Small records
// are held inline; larger ones sit behind one shared pointer, and array records share their
// element buffers as well, all copy-on-write: copying a Value is cheap, and the copy behaves as a
// deep copy. Element handles (GcPtr) refer to values held elsewhere; copies share their targets.
#pragma once

#include <atomic>
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/cow.hpp"
#include "marvex/marvex-builtins/shape.hpp"

namespace marvex_builtins {

class Value;
struct GcBox;
struct ValueWalk;

// Builders and conversions report problems as a plain text; callers wrap it in their own error.
template <class T>
using Built = qv::Result<T, std::string>;

// ---------------------------------------------------------------------------------------------
// Element handles

// A possibly null, reference-counted handle to a Value held in a heap cell (a GcBox). The cell
// lives while a handle refers to it; cells of the collected heap are also reclaimed when they
// are reachable only from one another.
class GcPtr {
public:
    GcPtr() = default;
    GcPtr(std::nullptr_t) {}  // NOLINT
    explicit GcPtr(GcBox* box);  // takes a new reference
    GcPtr(const GcPtr& o);
    GcPtr(GcPtr&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
    GcPtr& operator=(const GcPtr& o);
    GcPtr& operator=(GcPtr&& o) noexcept;
    ~GcPtr();

    Value* get() const;
    Value& operator*() const { return *get(); }
    Value* operator->() const { return get(); }
    explicit operator bool() const { return box_ != nullptr; }
    bool is_null() const { return box_ == nullptr; }
    GcBox* box() const { return box_; }
    uintptr_t address() const { return reinterpret_cast<uintptr_t>(box_); }
    // Identity: both refer to the same cell (or both are null).
    bool same_target(const GcPtr& o) const { return box_ == o.box_; }

private:
    GcBox* box_ = nullptr;
};
template <>
inline constexpr bool zero_bytes_are_default<GcPtr> = true;  // the null handle

// Moves a value into a new heap cell of its own (not on the collected heap); it is freed when
// the last handle goes.
GcPtr make_heap_cell(Value value);

// ---------------------------------------------------------------------------------------------
// Scalars

enum class IntClass : uint8_t { I8, I16, I32, I64, U8, U16, U32, U64 };

// An integer together with its integer class; I8 5 and I16 5 are different values.
class IntValue {
public:
    using Variant = std::variant<int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t, uint64_t>;

    IntValue() : v_(int32_t{0}) {}
    template <class T>
        requires(std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                 std::is_same_v<T, int64_t> || std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> ||
                 std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>)
    explicit IntValue(T v) : v_(v) {}

    static IntValue i8(int8_t v) { return IntValue(v); }
    static IntValue i16(int16_t v) { return IntValue(v); }
    static IntValue i32(int32_t v) { return IntValue(v); }
    static IntValue i64(int64_t v) { return IntValue(v); }
    static IntValue u8(uint8_t v) { return IntValue(v); }
    static IntValue u16(uint16_t v) { return IntValue(v); }
    static IntValue u32(uint32_t v) { return IntValue(v); }
    static IntValue u64(uint64_t v) { return IntValue(v); }

    IntClass int_class() const { return static_cast<IntClass>(v_.index()); }
    bool is_signed() const { return v_.index() < 4; }
    // Exact for every class but U64 above INT64_MAX, which gives INT64_MAX.
    int64_t to_i64() const;
    const Variant& variant() const { return v_; }

    bool operator==(const IntValue&) const = default;

private:
    Variant v_;
};

std::string_view int_class_name(IntClass c);  // "I8" ... "U64"

// The numeric class a Tensor's elements stand for; elements are always stored as doubles.
enum class NumericDType : uint8_t { F64, F32, U8, U16 };

std::string_view dtype_name(NumericDType d);  // "F64", "F32", "U8", "U16"

// ---------------------------------------------------------------------------------------------
// Array records. Fields in the documented order; build them with the make_* functions, which
// keep rows, cols and the element count consistent with the shape.

struct LogicalArray;

struct Tensor {
    CowVec<double> data;  // column-major
    Shape shape;
    uint64_t rows = 0;
    uint64_t cols = 0;
    NumericDType dtype = NumericDType::F64;

    // A copy of the record of a Tensor value; "cannot convert {:?} to Tensor" otherwise.
    static Built<Tensor> try_from_value(const Value& v);
    // 1.0 where the logical element is non-zero, 0.0 elsewhere; the same shape.
    static Tensor from_logical(const LogicalArray& l);

    View2d view() const { return view_2d(shape); }
    friend bool operator==(const Tensor& a, const Tensor& b);
};

struct ComplexTensor {
    CowVec<std::complex<double>> data;  // column-major
    Shape shape;
    uint64_t rows = 0;
    uint64_t cols = 0;

    View2d view() const { return view_2d(shape); }
    friend bool operator==(const ComplexTensor& a, const ComplexTensor& b);
};

struct LogicalArray {
    CowVec<uint8_t> data;  // column-major, each 0 or 1
    Shape shape;

    View2d view() const { return view_2d(shape); }
    friend bool operator==(const LogicalArray& a, const LogicalArray& b);
};

// Always two-dimensional; characters are Unicode scalar values stored row-major.
struct CharArray {
    CowVec<char32_t> data;
    uint64_t rows = 0;
    uint64_t cols = 0;

    // The characters of row r as UTF-8.
    std::string row_text(uint64_t r) const;
    friend bool operator==(const CharArray& a, const CharArray& b);
};

// The element text "<missing>" stands for a missing string.
struct StringArray {
    CowVec<std::string> data;  // column-major
    Shape shape;
    uint64_t rows = 0;
    uint64_t cols = 0;

    View2d view() const { return view_2d(shape); }
    friend bool operator==(const StringArray& a, const StringArray& b);
};

inline constexpr std::string_view kMissingString = "<missing>";

struct CellArray {
    CowVec<GcPtr> data;  // row-major element handles
    Shape shape;
    uint64_t rows = 0;
    uint64_t cols = 0;

    // A copy of element (row, col); "Cell index ({}, {}) out of bounds for {}x{} cell array"
    // outside rows x cols. A null handle reads as the empty matrix.
    Built<Value> get(uint64_t row, uint64_t col) const;
    View2d view() const { return view_2d(shape); }
    friend bool operator==(const CellArray& a, const CellArray& b);
};

// A struct field or object property name in one word: a name of up to seven bytes is held in
// it, a longer one in a text that copies share, so records that repeat names (copies being
// written, a decoder's objects with the same keys) hold one text per name. Reads as its text.
class FieldName {
public:
    FieldName() = default;  // the empty name
    explicit FieldName(std::string_view text);
    explicit FieldName(const char* text) : FieldName(std::string_view(text)) {}
    explicit FieldName(const std::string& text) : FieldName(std::string_view(text)) {}
    FieldName(const FieldName& o) noexcept : bits_(o.bits_) {
        if (shared()) rep()->refs.fetch_add(1, std::memory_order_relaxed);
    }
    FieldName(FieldName&& o) noexcept : bits_(std::exchange(o.bits_, 0)) {}
    FieldName& operator=(const FieldName& o) noexcept {
        FieldName tmp(o);
        std::swap(bits_, tmp.bits_);
        return *this;
    }
    FieldName& operator=(FieldName&& o) noexcept {
        FieldName tmp(std::move(o));
        std::swap(bits_, tmp.bits_);
        return *this;
    }
    ~FieldName() {
        if (shared()) release();
    }

    std::string_view view() const {
        if (shared()) return {reinterpret_cast<const char*>(rep() + 1), rep()->size};
        return {reinterpret_cast<const char*>(&bits_) + 1, static_cast<size_t>((bits_ & 0xff) >> 1)};
    }
    operator std::string_view() const { return view(); }  // NOLINT: reads as its text
    operator std::string() const { return std::string(view()); }  // NOLINT
    std::string str() const { return std::string(view()); }
    size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    const char* data() const { return view().data(); }
    char operator[](size_t i) const { return view()[i]; }
    bool starts_with(std::string_view p) const { return view().starts_with(p); }
    bool ends_with(std::string_view p) const { return view().ends_with(p); }

    // Another copy holds the same text.
    bool shares_text_with(const FieldName& o) const { return shared() && bits_ == o.bits_; }
    // A name of fewer than 8 bytes is held in one word, in one way: two such names are equal when
    // their words are. The word of such a text; 0 for a longer or empty one.
    static uintptr_t short_word(std::string_view text) noexcept;
    uintptr_t word() const noexcept { return bits_; }

    friend bool operator==(const FieldName& a, const FieldName& b) { return a.bits_ == b.bits_ || a.view() == b.view(); }
    friend bool operator==(const FieldName& a, std::string_view b) { return a.view() == b; }
    friend auto operator<=>(const FieldName& a, const FieldName& b) { return a.view() <=> b.view(); }
    friend auto operator<=>(const FieldName& a, std::string_view b) { return a.view() <=> b; }
    friend std::string operator+(const FieldName& a, std::string_view b) {
        std::string out(a.view());
        out += b;
        return out;
    }
    friend std::string operator+(std::string_view a, const FieldName& b) {
        std::string out(a);
        out += b.view();
        return out;
    }

private:
    // A longer name's text follows its head.
    struct Rep {
        std::atomic<uint32_t> refs{1};
        uint32_t size = 0;
    };
    // 0: the empty name; low bit set: the length times two plus one in the low byte, the bytes in
    // the seven above it; otherwise the text's head.
    bool shared() const { return bits_ != 0 && (bits_ & 1) == 0; }
    Rep* rep() const { return reinterpret_cast<Rep*>(bits_); }
    void release() noexcept;

    uintptr_t bits_ = 0;
};

// Name-to-value map that keeps insertion order (struct fields; object properties, whose order
// is unspecified). Copies share their entries, so copying is constant time; the first write
// through a copy (a non-const find, insert, remove or reserve) gives it entries of its own. A few
// fields are looked up by a scan (a short name is one word); a map of many keeps an index of its
// names besides, so that look-up and insertion take constant time on average whatever its size.
class FieldMap {
public:
    using Entry = std::pair<FieldName, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    FieldMap() = default;
    FieldMap(const FieldMap& o) noexcept;
    FieldMap(FieldMap&& o) noexcept : rep_(std::exchange(o.rep_, nullptr)) {}
    FieldMap& operator=(const FieldMap& o) noexcept {
        FieldMap tmp(o);
        std::swap(rep_, tmp.rep_);
        return *this;
    }
    FieldMap& operator=(FieldMap&& o) noexcept {
        FieldMap tmp(std::move(o));
        std::swap(rep_, tmp.rep_);
        return *this;
    }
    ~FieldMap() {
        if (rep_) release();
    }

    size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;

    const Value* find(std::string_view name) const;
    Value* find(std::string_view name);
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    // An existing name keeps its position and hands back the previous value; a new name is appended.
    std::optional<Value> insert(std::string_view name, Value value);
    std::optional<Value> insert(FieldName name, Value value);
    std::optional<Value> remove(std::string_view name);
    // Room for n fields in all, for a builder that knows their number.
    void reserve(size_t n);

    // Another copy holds the same entries.
    bool shares_entries_with(const FieldMap& o) const { return rep_ && rep_ == o.rep_; }
    // Whether a device array may lie below: false only while every value stored was known to hold
    // none (so a walk looking for one can skip the entries). An entry handed out for writing
    // (the non-const find) or a value that can change in place (a cell, whose elements are
    // handles) makes it true for good.
    bool may_hold_device_arrays() const;
    // The copies holding these entries (0 when there are none) and their identity, for walks that
    // must look into shared entries once.
    uint32_t holders() const;
    const void* entries_identity() const { return rep_; }

private:
    friend struct ValueWalk;
    friend class Value;
    struct Rep;
    void release() noexcept;
    // Lets go of the entries unless this is their last holder (true); the last holder keeps them
    // for the walk that destroys their values.
    bool let_go_unless_last() noexcept;
    // The entries for writing, unshared first when another copy holds them.
    std::vector<Entry>& entries_mut();
    // The entry of that name for writing, leaving may_hold_device_arrays alone.
    Value* find_for_write(std::string_view name);
    // The position of the entry whose value this is (one that find answered).
    size_t position_of(const Value* value) const;
    Rep* rep_ = nullptr;
};

struct StructValue {
    FieldMap fields;

    std::optional<Value> insert(std::string_view name, Value value);
    std::optional<Value> insert(FieldName name, Value value);
    friend bool operator==(const StructValue& a, const StructValue& b);  // field order ignored
};

struct ObjectInstance {
    std::string class_name;
    FieldMap properties;

    friend bool operator==(const ObjectInstance& a, const ObjectInstance& b);
};

struct HandleRef {
    std::string class_name;
    GcPtr target;
    bool valid = true;

    friend bool operator==(const HandleRef& a, const HandleRef& b);  // target identity only
};

struct Listener {
    uint64_t id = 0;
    GcPtr target;
    std::string event_name;
    GcPtr callback;
    bool enabled = true;
    bool valid = true;

    friend bool operator==(const Listener& a, const Listener& b);
};

struct OutputList {
    std::vector<Value> values;
    friend bool operator==(const OutputList& a, const OutputList& b);
};

struct FunctionHandle {
    std::string name;
    bool operator==(const FunctionHandle&) const = default;
};
struct ExternalFunctionHandle {
    std::string name;
    bool operator==(const ExternalFunctionHandle&) const = default;
};
struct MethodFunctionHandle {
    std::string name;
    bool operator==(const MethodFunctionHandle&) const = default;
};
struct BoundFunctionHandle {
    std::string name;
    uint64_t function = 0;  // user-function identifier
    bool operator==(const BoundFunctionHandle&) const = default;
};

struct Closure {
    std::string function_name;
    std::optional<uint64_t> bound_function;
    std::vector<Value> captures;
    friend bool operator==(const Closure& a, const Closure& b);
};

struct ClassRef {
    std::string name;
    bool operator==(const ClassRef&) const = default;
};

struct MException {
    std::string identifier;
    std::string message;
    std::vector<std::string> stack;
    bool operator==(const MException&) const = default;
};

// Names a buffer that an acceleration provider keeps; carries no data.
struct GpuTensorHandle {
    Shape shape;
    uint32_t device_id = 0;
    uint64_t buffer_id = 0;
    bool operator==(const GpuTensorHandle&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Records held behind a shared pointer

namespace detail {

// A record that copies share: copying is constant time, and mut() gives the holder a record of
// its own first when another copy shares it. A moved-from holder reads as a default record.
template <class T>
class Boxed {
public:
    explicit Boxed(const T& v) : rep_(new Rep(v)) {}
    explicit Boxed(T&& v) : rep_(new Rep(std::move(v))) {}
    Boxed(const Boxed& o) noexcept : rep_(o.rep_) {
        if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Boxed(Boxed&& o) noexcept : rep_(std::exchange(o.rep_, nullptr)) {}
    Boxed& operator=(const Boxed& o) noexcept {
        Boxed tmp(o);
        std::swap(rep_, tmp.rep_);
        return *this;
    }
    Boxed& operator=(Boxed&& o) noexcept {
        Boxed tmp(std::move(o));
        std::swap(rep_, tmp.rep_);
        return *this;
    }
    ~Boxed() {
        if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(rep_);
    }

    const T& get() const { return rep_ ? rep_->value : empty(); }
    T& mut() {
        if (!unique()) unshare();
        return rep_->value;
    }
    bool unique() const { return rep_ && rep_->refs.load(std::memory_order_acquire) == 1; }
    uint32_t holders() const { return rep_ ? rep_->refs.load(std::memory_order_acquire) : 0; }
    const void* identity() const { return rep_; }

private:
    struct Rep {
        template <class U>
        explicit Rep(U&& v) : value(std::forward<U>(v)) {}
        std::atomic<uint32_t> refs{1};
        T value;
    };
    // Defined in value.cpp for every record held this way.
    void unshare();
    static void destroy(Rep* rep) noexcept;
    static const T& empty();

    Rep* rep_ = nullptr;
};

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Value

class Value {
public:
    // Tag order is fixed.
    enum class Kind : uint8_t {
        Int,
        Num,
        Complex,
        Bool,
        LogicalArray,
        String,
        StringArray,
        CharArray,
        Tensor,
        ComplexTensor,
        Cell,
        Struct,
        GpuTensor,
        Object,
        HandleObject,
        Listener,
        OutputList,
        FunctionHandle,
        ExternalFunctionHandle,
        MethodFunctionHandle,
        BoundFunctionHandle,
        Closure,
        ClassRef,
        MException,
    };

    // The payload types, in tag order.
    using Payloads = std::variant<IntValue, double, std::complex<double>, bool, LogicalArray, std::string, StringArray,
                                  CharArray, Tensor, ComplexTensor, CellArray, StructValue, GpuTensorHandle,
                                  ObjectInstance, HandleRef, Listener, OutputList, FunctionHandle,
                                  ExternalFunctionHandle, MethodFunctionHandle, BoundFunctionHandle, Closure, ClassRef,
                                  MException>;
    template <size_t I>
    using Payload = std::variant_alternative_t<I, Payloads>;

    template <class T>
    static constexpr size_t payload_index = []<size_t... I>(std::index_sequence<I...>) {
        size_t found = sizeof...(I);
        ((std::is_same_v<T, Payload<I>> ? (found = I) : 0), ...);
        return found;
    }(std::make_index_sequence<std::variant_size_v<Payloads>>{});
    template <class T>
    static constexpr bool is_payload = payload_index<T> < std::variant_size_v<Payloads>;

    // Records larger than this are held behind a shared pointer; the rest inline.
    static constexpr size_t kInlineBytes = 40;
    template <class T>
    static constexpr bool is_boxed = sizeof(T) > kInlineBytes;

    // Scalars are copied, moved and destroyed here by their tag; the other kinds out of line in
    // value.cpp and value_copy.cpp (the common ones by their tag, the rest and the walks through the
    // variant), so the payloads' special members are instantiated there once rather than in every
    // file that makes a Value. The converting constructor is instantiated for every payload in
    // value_from.cpp.

    // The Num 0.
    Value() noexcept : v_(std::in_place_index<payload_index<double>>, 0.0) {}
    // Copies and destruction walk values nested to any depth without native recursion.
    Value(const Value& other) {
        if (!copy_scalar(other)) copy_slow(other);
    }
    Value(Value&& other) noexcept {
        if (!copy_scalar(other)) move_slow(other);
    }
    Value& operator=(const Value& other) {
        if (this != &other) *this = Value(other);
        return *this;
    }
    // The value is taken before the old one goes: it may be held inside the old one.
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Value taken(std::move(other));
            destroy();
            if (!copy_scalar(taken)) move_slow(taken);
        }
        return *this;
    }
    ~Value() { destroy(); }

    // From exactly one payload type: Value(2.0) is Num, Value(true) is Bool, Value(std::string)
    // is String, Value(Tensor{...}) is Tensor. Other types (int, const char*) do not convert.
    template <class T>
    Value(T&& payload)
        requires is_payload<std::remove_cvref_t<T>>;  // NOLINT: implicit on purpose

    static Value from_str(std::string_view text) { return Value(std::string(text)); }
    static Value complex(double re, double im) { return Value(std::complex<double>(re, im)); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    template <class T>
        requires is_payload<T>
    bool is() const {
        return v_.index() == payload_index<T>;
    }
    // Reading never copies. Writing access (the non-const get_if and as) to a record that another
    // copy shares gives this value a record of its own first.
    template <class T>
        requires is_payload<T>
    const T* get_if() const {
        auto* p = std::get_if<payload_index<T>>(&v_);
        if constexpr (is_boxed<T>) {
            return p ? &p->get() : nullptr;
        } else {
            return p;
        }
    }
    template <class T>
        requires is_payload<T>
    T* get_if() {
        auto* p = std::get_if<payload_index<T>>(&v_);
        if constexpr (is_boxed<T>) {
            return p ? &p->mut() : nullptr;
        } else {
            return p;
        }
    }
    template <class T>
    const T& as() const {
        return *get_if<T>();
    }
    template <class T>
    T& as() {
        return *get_if<T>();
    }
    // The payload moved out when no other copy shares it, else a copy; the value is left valid
    // but unspecified. Saves the unsharing of std::move(v.as<T>()).
    template <class T>
        requires is_payload<T>
    T take() {
        if constexpr (is_boxed<T>) {
            auto& b = *std::get_if<payload_index<T>>(&v_);
            if (!b.unique()) return b.get();
            return std::move(b.mut());
        } else {
            return std::move(*std::get_if<payload_index<T>>(&v_));
        }
    }
    // Calls f with the payload, read-only.
    template <class F>
    decltype(auto) visit(F&& f) const {
        return visit_at(f, std::make_index_sequence<std::variant_size_v<Payloads>>{});
    }

    // The record behind the shared pointer and the number of copies holding it, for walks that
    // must look into a shared record once; for inline kinds no identity and one holder.
    struct Sharing {
        const void* identity = nullptr;
        uint32_t holders = 1;
    };
    Sharing sharing() const;

    // A copy that behaves as a deep copy; handle targets are shared.
    Value clone() const { return *this; }

    // Int gives IntValue::to_i64 as a double; Num its number; everything else
    // "cannot convert {:?} to f64".
    Built<double> to_f64() const;

    // The debug text embedded in error messages, e.g. Num(3.0), String("a").
    std::string fmt_debug() const;

    // Structural equality (NaN is unequal to itself, so this is not reflexive for every value).
    // Nested values are compared without native recursion.
    friend bool operator==(const Value& a, const Value& b);

private:
    friend struct ValueWalk;
    template <class T>
    using Stored = std::conditional_t<is_boxed<T>, detail::Boxed<T>, T>;
    template <class>
    struct StorageOf;
    template <class... Ps>
    struct StorageOf<std::variant<Ps...>> {
        using type = std::variant<Stored<Ps>...>;
    };
    using Storage = StorageOf<Payloads>::type;

    template <Kind... K>
    using Kinds = std::index_sequence<static_cast<size_t>(K)...>;
    // Copied, moved and destroyed by their own members, without a walk: scalars, text, the records
    // behind a shared pointer and struct fields (shared between copies).
    using CommonKinds = Kinds<Kind::Int, Kind::Num, Kind::Complex, Kind::Bool, Kind::String, Kind::StringArray,
                              Kind::CharArray, Kind::LogicalArray, Kind::Tensor, Kind::ComplexTensor, Kind::Cell,
                              Kind::Struct, Kind::HandleObject, Kind::Listener, Kind::Closure, Kind::MException>;
    // Of those, destroyed without a walk: no value nested inside them is destroyed with them (cell
    // elements are released through their heap cells). Struct fields go here when other copies
    // still hold them.
    using FlatKinds = Kinds<Kind::String, Kind::StringArray, Kind::CharArray, Kind::LogicalArray, Kind::Tensor,
                            Kind::ComplexTensor, Kind::Cell, Kind::HandleObject, Kind::Listener, Kind::MException>;
    using ScalarKinds = Kinds<Kind::Int, Kind::Num, Kind::Complex, Kind::Bool>;
    static constexpr uint32_t kScalarKinds = 1u << static_cast<int>(Kind::Int) | 1u << static_cast<int>(Kind::Num) |
                                              1u << static_cast<int>(Kind::Complex) |
                                              1u << static_cast<int>(Kind::Bool);

    template <size_t I>
    Stored<Payload<I>>& slot() noexcept {
        return *std::get_if<I>(&v_);
    }
    // Calls f with the index as a constant when it is one of I; whether it was.
    template <class F, size_t... I>
    static bool on_index(size_t index, std::index_sequence<I...>, F&& f) {
        return ((index == I ? (f(std::integral_constant<size_t, I>{}), true) : false) || ...);
    }
    // Construct v_ from o's payload when it is a scalar; false (v_ not made) for the rest.
    bool copy_scalar(const Value& o) noexcept {
        return on_index(o.v_.index(), ScalarKinds{}, [&](auto i) {
            ::new (static_cast<void*>(&v_)) Storage(std::in_place_index<i>, const_cast<Value&>(o).slot<i>());
        });
    }
    void destroy() noexcept {
        if (!((kScalarKinds >> v_.index()) & 1u)) destroy_slow();
    }
    // The other kinds, and the walks of nested values (value.cpp, value_copy.cpp); a moved-from
    // value is left for its destructor.
    void copy_slow(const Value& o);
    void move_slow(Value& o) noexcept;
    void destroy_slow() noexcept;

    template <class F, size_t... I>
    decltype(auto) visit_at(F& f, std::index_sequence<I...>) const {
        using R = decltype(f(std::declval<const Payload<0>&>()));
        using Fn = R (*)(F&, const Value&);
        static constexpr Fn table[] = {+[](F& g, const Value& v) -> R { return g(v.as<Payload<I>>()); }...};
        return table[v_.index()](f, *this);
    }

    // Made and destroyed by Value's own members.
    union {
        Storage v_;
    };
};

std::string_view kind_name(Value::Kind k);  // "Int", "Num", ... as in the tag table

// A value in its own heap cell: the GcBox. Cells made by make_heap_cell have no owner and are
// freed by the last handle; cells of the collected heap belong to it and are returned to it.
class GcBoxOwner {
public:
    // Called once the last handle has gone; the owner destroys the box and reuses its memory.
    virtual void reclaim(GcBox* box) noexcept = 0;

protected:
    ~GcBoxOwner() = default;
};

struct GcBox {
    explicit GcBox(Value v, GcBoxOwner* owner_ = nullptr) : owner(owner_), value(std::move(v)) {}
    // The value made in place from its payload.
    template <class T>
    GcBox(std::in_place_t, T&& payload, GcBoxOwner* owner_) : owner(owner_), value(std::forward<T>(payload)) {}
    GcBox(const GcBox&) = delete;
    GcBox& operator=(const GcBox&) = delete;

    std::atomic<uint32_t> refs{0};
    // Bookkeeping of the owning heap; the rest of it sits beside the cell in the heap's slot.
    uint8_t list = 0;
    uint8_t flags = 0;
    GcBoxOwner* owner;
    Value value;
};

namespace detail {
void release_box(GcBox* box) noexcept;  // the last handle went
}

struct FieldMap::Rep {
    std::atomic<uint32_t> refs{1};
    bool may_hold_device = false;
    std::vector<Entry> entries;
    // From a size on (value_builders.cpp): the positions of the entries plus one, in slots by
    // hashed name (open addressing); the first element holds the slot mask. Changed only by the
    // sole holder, so a shared map is only read.
    std::unique_ptr<uint32_t[]> index;
};

inline FieldMap::FieldMap(const FieldMap& o) noexcept : rep_(o.rep_) {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
}
inline size_t FieldMap::size() const { return rep_ ? rep_->entries.size() : 0; }
inline size_t FieldMap::position_of(const Value* value) const {
    const auto* first = reinterpret_cast<const char*>(&rep_->entries.front().second);
    return static_cast<size_t>(reinterpret_cast<const char*>(value) - first) / sizeof(Entry);
}
inline bool FieldMap::empty() const { return size() == 0; }
inline FieldMap::const_iterator FieldMap::begin() const { return rep_ ? rep_->entries.cbegin() : const_iterator(); }
inline FieldMap::const_iterator FieldMap::end() const { return rep_ ? rep_->entries.cend() : const_iterator(); }
inline void FieldMap::reserve(size_t n) { entries_mut().reserve(n); }
inline uint32_t FieldMap::holders() const { return rep_ ? rep_->refs.load(std::memory_order_acquire) : 0; }
inline bool FieldMap::may_hold_device_arrays() const { return rep_ && rep_->may_hold_device; }
inline bool FieldMap::let_go_unless_last() noexcept {
    if (!rep_) return true;
    if (rep_->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        rep_ = nullptr;
        return true;
    }
    // No other holder is left to see the count.
    rep_->refs.store(1, std::memory_order_relaxed);
    return false;
}

inline GcPtr::GcPtr(GcBox* box) : box_(box) {
    if (box_) box_->refs.fetch_add(1, std::memory_order_relaxed);
}
inline GcPtr::GcPtr(const GcPtr& o) : box_(o.box_) {
    if (box_) box_->refs.fetch_add(1, std::memory_order_relaxed);
}
inline GcPtr& GcPtr::operator=(const GcPtr& o) {
    GcPtr tmp(o);
    std::swap(box_, tmp.box_);
    return *this;
}
inline GcPtr& GcPtr::operator=(GcPtr&& o) noexcept {
    GcPtr tmp(std::move(o));
    std::swap(box_, tmp.box_);
    return *this;
}
inline GcPtr::~GcPtr() {
    if (box_ && box_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) detail::release_box(box_);
}
inline Value* GcPtr::get() const { return box_ ? &box_->value : nullptr; }

// ---------------------------------------------------------------------------------------------
// Builders. Each takes its lists by value; on a shape problem it returns the documented text.

Built<Tensor> make_tensor(CowVec<double> data, Shape shape);
Built<Tensor> make_tensor_with_dtype(CowVec<double> data, Shape shape, NumericDType dtype);
Built<Tensor> make_tensor_2d(CowVec<double> data, uint64_t rows, uint64_t cols);
Tensor make_zeros_tensor(Shape shape);
Built<ComplexTensor> make_complex_tensor(CowVec<std::complex<double>> data, Shape shape);
Built<ComplexTensor> make_complex_tensor_2d(CowVec<std::complex<double>> data, uint64_t rows, uint64_t cols);
ComplexTensor make_zeros_complex_tensor(Shape shape);
Built<LogicalArray> make_logical_array(CowVec<uint8_t> data, Shape shape);  // non-zero bytes stored as 1
LogicalArray make_false_logical_array(Shape shape);
Built<CharArray> make_char_array(CowVec<char32_t> data, uint64_t rows, uint64_t cols);
CharArray make_char_row(std::string_view text);
Built<StringArray> make_string_array(CowVec<std::string> data, Shape shape);
Built<CellArray> make_cell_array(CowVec<GcPtr> handles, Shape shape);
Built<CellArray> make_cell_array_2d(CowVec<GcPtr> handles, uint64_t rows, uint64_t cols);
// Each value moves into a heap cell of its own, the cells placed side by side in blocks
// (cell_builder.hpp); elements are row-major.
Built<CellArray> make_cell_array_handles(std::vector<Value> values, Shape shape);
Built<CellArray> make_cell_array_handles_2d(std::vector<Value> values, uint64_t rows, uint64_t cols);
StructValue make_struct_value();
ObjectInstance make_object_instance(std::string class_name);
// The 0-by-0 double Tensor [].
Value empty_matrix_value();

// ---------------------------------------------------------------------------------------------
// Conversions

// The text of a scalar-like value: Int and Num as decimals (Num shortest, no exponent; NaN, inf,
// -inf), Bool true/false, String, a one-element StringArray, a one-row CharArray.
Built<std::string> value_to_scalar_string(const Value& v);

// Debug-text pieces shared with other records' debug texts.
std::string debug_shape(std::span<const uint64_t> shape);  // [2, 3]
std::string debug_str(std::string_view text);              // "a\"b" with escapes
std::string debug_f64(double x);                           // 3.0, 1e-5, NaN, inf

}  // namespace marvex_builtins
