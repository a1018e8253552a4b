// Value builders, element access and field maps, and conversions.
#include "marvex/marvex-builtins/value.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#if __has_include(<sys/random.h>)
#include <sys/random.h>
#endif

#include "marvex/marvex-builtins/cell_builder.hpp"
#include "marvex/marvex-builtins/field_slot.hpp"
#include "marvex/marvex-builtins/number_text.hpp"
#include "marvex/marvex-builtins/text.hpp"

namespace marvex_builtins {

// ---------------------------------------------------------------------------------------------
// Builders

namespace {

template <class T>
std::string length_mismatch(std::string_view record, size_t len, const Shape& shape, uint64_t count) {
    return fmt::format("{} data length {} doesn't match shape {} ({} elements)", record, len, debug_shape(shape), count);
}

// The data must hold exactly one element per position of the shape, or no record is formed. The
// caller names Rec, while T is deduced from the data.
template <class Rec, class T>
Built<Rec> build_shaped(std::string_view record, CowVec<T> data, Shape shape) {
    // A product that passes 64 bits can never equal a data length, so the wrapped count only
    // fills the message.
    const uint64_t count = element_count(shape);
    const bool overflow = !checked_element_count(shape).has_value();
    if (overflow || data.size() != count) return qv::fail(length_mismatch<T>(record, data.size(), shape, count));
    Rec rec;
    rec.data = std::move(data);
    if constexpr (requires { rec.rows; }) {
        // The view is taken while shape is still intact, because shape is moved into the record
        // below. Records without rows and cols skip this step.
        View2d v = view_2d(shape);
        rec.rows = v.rows;
        rec.cols = v.cols;
    }
    rec.shape = std::move(shape);
    return rec;
}

// Element count for the "never fails" builders: an unrepresentable shape is memory exhaustion.
size_t alloc_count(const Shape& shape) {
    auto n = checked_element_count(shape);
    // The bound keeps a later byte count from wrapping: with elements of up to 16 bytes, such as
    // std::complex<double>, n times the element size still fits size_t.
    if (!n || *n > std::numeric_limits<size_t>::max() / 16) throw std::bad_alloc();
    return static_cast<size_t>(*n);
}

}  // namespace

Built<Tensor> make_tensor(CowVec<double> data, Shape shape) {
    return build_shaped<Tensor>("Tensor", std::move(data), std::move(shape));
}

Built<Tensor> make_tensor_with_dtype(CowVec<double> data, Shape shape, NumericDType dtype) {
    auto t = make_tensor(std::move(data), std::move(shape));
    // The dtype is set only on a successful build and is a label here: the doubles in data are not
    // converted or rounded to it.
    if (t) t->dtype = dtype;
    return t;
}

Built<Tensor> make_tensor_2d(CowVec<double> data, uint64_t rows, uint64_t cols) {
    return make_tensor(std::move(data), Shape{rows, cols});
}

Tensor make_zeros_tensor(Shape shape) {
    // The count is taken in its own statement because shape is moved in the next one, and the
    // order in which arguments are evaluated is not fixed. As the data gets exactly n elements,
    // the length check in build_shaped passes and value() has a result to give.
    size_t n = alloc_count(shape);
    return std::move(make_tensor(CowVec<double>::zeros(n), std::move(shape))).value();
}

Built<ComplexTensor> make_complex_tensor(CowVec<std::complex<double>> data, Shape shape) {
    return build_shaped<ComplexTensor>("ComplexTensor", std::move(data), std::move(shape));
}

Built<ComplexTensor> make_complex_tensor_2d(CowVec<std::complex<double>> data, uint64_t rows, uint64_t cols) {
    return make_complex_tensor(std::move(data), Shape{rows, cols});
}

ComplexTensor make_zeros_complex_tensor(Shape shape) {
    size_t n = alloc_count(shape);
    return std::move(make_complex_tensor(CowVec<std::complex<double>>::zeros(n), std::move(shape))).value();
}

Built<LogicalArray> make_logical_array(CowVec<uint8_t> data, Shape shape) {
    // The read-only scan comes first so that mut() is asked for only when some byte is above 1.
    // Bytes 0, 1, 7 become 0, 1, 1, which keeps the rule that stored truth values are 0 or 1.
    if (std::any_of(data.begin(), data.end(), [](uint8_t b) { return b > 1; })) {
        for (auto& b : data.mut()) b = b != 0 ? 1 : 0;
    }
    return build_shaped<LogicalArray>("LogicalArray", std::move(data), std::move(shape));
}

LogicalArray make_false_logical_array(Shape shape) {
    size_t n = alloc_count(shape);
    // Zeros are valid truth values already: the fresh pages are not read.
    return std::move(build_shaped<LogicalArray>("LogicalArray", CowVec<uint8_t>::zeros(n), std::move(shape))).value();
}

Built<CharArray> make_char_array(CowVec<char32_t> data, uint64_t rows, uint64_t cols) {
    uint64_t count = 0;
    // The product is checked for overflow before it is compared, so a wrapped count cannot match
    // by chance. A 2x3 array needs 6 characters.
    if (__builtin_mul_overflow(rows, cols, &count) || data.size() != count) {
        return qv::fail(fmt::format("Char data length {} doesn't match dimensions {}x{}", data.size(), rows, cols));
    }
    CharArray c;
    c.data = std::move(data);
    c.rows = rows;
    c.cols = cols;
    return c;
}

// Makes one row with one char32_t per character of the UTF-8 text. Empty text returns early with
// rows at 1 and no data set.
CharArray make_char_row(std::string_view text) {
    CharArray c;
    c.rows = 1;
    if (text.empty()) return c;
    unsigned char high = 0;
    // ORing all bytes together leaves the top bit set if at least one byte has it, so a single
    // comparison after the loop tells plain ASCII from multi-byte text. For example 0x41 | 0xC3 is
    // 0xC3, which is not below 0x80.
    for (char b : text) high |= static_cast<unsigned char>(b);
    const bool ascii = high < 0x80;
    const size_t n = ascii ? text.size() : utf8_char_count(text);
    // The buffer starts uninitialised and the loops below fill it. For non-ASCII text
    // utf8_char_count and the decode loop must therefore agree on the number of characters, or
    // slots would stay unset or writes would pass the end.
    auto data = CowVec<char32_t>::uninit(n);
    char32_t* out = data.mut_data();
    if (ascii) {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[i]);
    } else {
        // i counts bytes and k counts characters: each step moves i by the length decode_utf8_at
        // reports in len, so that length must never be 0.
        for (size_t i = 0, len = 0, k = 0; i < text.size(); i += len) out[k++] = decode_utf8_at(text, i, len);
    }
    c.cols = n;
    c.data = std::move(data);
    return c;
}

Built<StringArray> make_string_array(CowVec<std::string> data, Shape shape) {
    return build_shaped<StringArray>("StringArray", std::move(data), std::move(shape));
}

namespace {
// Cells count 0 elements for an empty shape.
Built<uint64_t> cell_count(const Shape& shape) {
    if (shape.empty()) return uint64_t{0};
    auto n = checked_element_count(shape);
    if (!n) return qv::fail(std::string("Cell data shape exceeds platform limits"));
    return *n;
}
}  // namespace

// Handles may be null: CellArray::get reads a null handle as an empty matrix.
Built<CellArray> make_cell_array(CowVec<GcPtr> handles, Shape shape) {
    uint64_t count = QV_TRY(cell_count(shape));
    if (handles.size() != count) {
        return qv::fail(fmt::format("Cell data length {} doesn't match shape {} ({} elements)", handles.size(),
                                    debug_shape(shape), count));
    }
    CellArray c;
    View2d v = view_2d(shape);
    c.rows = v.rows;
    c.cols = v.cols;
    c.data = std::move(handles);
    c.shape = std::move(shape);
    return c;
}

Built<CellArray> make_cell_array_2d(CowVec<GcPtr> handles, uint64_t rows, uint64_t cols) {
    return make_cell_array(std::move(handles), Shape{rows, cols});
}

Built<CellArray> make_cell_array_handles(std::vector<Value> values, Shape shape) {
    uint64_t count = QV_TRY(cell_count(shape));
    // Checked before the values are turned into handles, so a mismatch fails without building any
    // cell.
    if (values.size() != count) {
        return qv::fail(fmt::format("Cell data length {} doesn't match shape {} ({} elements)", values.size(),
                                    debug_shape(shape), count));
    }
    CellBuilder cells(values.size());
    for (Value& v : values) cells.push(std::move(v));
    return make_cell_array(cells.take_handles(), std::move(shape));
}

Built<CellArray> make_cell_array_handles_2d(std::vector<Value> values, uint64_t rows, uint64_t cols) {
    return make_cell_array_handles(std::move(values), Shape{rows, cols});
}

StructValue make_struct_value() { return StructValue{}; }

ObjectInstance make_object_instance(std::string class_name) {
    ObjectInstance o;
    o.class_name = std::move(class_name);
    return o;
}

// A 0x0 tensor with no elements, which also stands in for a null cell handle in CellArray::get.
Value empty_matrix_value() { return Value(make_zeros_tensor(Shape{0, 0})); }

// ---------------------------------------------------------------------------------------------
// Access and update

Built<Value> CellArray::get(uint64_t row, uint64_t col) const {
    if (row >= rows || col >= cols) {
        return qv::fail(fmt::format("Cell index ({}, {}) out of bounds for {}x{} cell array", row, col, rows, cols));
    }
    // Cells are laid out row by row: in an array with 3 columns, zero-based (1, 2) is element 1 *
    // 3 + 2 = 5. The bounds check above keeps this index below rows * cols.
    const GcPtr& h = data[row * cols + col];
    if (!h) return empty_matrix_value();
    return h->clone();
}

static_assert(std::endian::native == std::endian::little, "a short FieldName keeps its length in its lowest byte");

// Packs a name of 1 to 7 bytes (on a 64-bit platform) into one word: the lowest byte is length * 2
// + 1, the text follows and the rest is zero. "ab" gives bytes 05 61 62, the word 0x626105. Equal
// short names thus have equal words, and a set lowest bit marks the form. The result 0 means the
// name is empty or too long to pack.
uintptr_t FieldName::short_word(std::string_view text) noexcept {
    if (text.empty() || text.size() >= sizeof(uintptr_t)) return 0;
    unsigned char bytes[sizeof(uintptr_t)] = {};
    bytes[0] = static_cast<unsigned char>(text.size() << 1 | 1);
    std::memcpy(bytes + 1, text.data(), text.size());
    uintptr_t word = 0;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

FieldName::FieldName(std::string_view text) {
    if (text.empty()) return;
    // This limit must match the one in short_word: a name of that length or more would get the
    // word 0 and lose its text.
    if (text.size() < sizeof(bits_)) {
        bits_ = short_word(text);
        return;
    }
    if (text.size() > UINT32_MAX) throw std::length_error("field name too long");
    // One allocation holds the Rep and, directly behind it, the text without a terminator; the
    // length is kept in size.
    void* p = ::operator new(sizeof(Rep) + text.size());
    Rep* r = ::new (p) Rep;
    r->size = static_cast<uint32_t>(text.size());
    std::memcpy(static_cast<char*>(p) + sizeof(Rep), text.data(), text.size());
    // Memory from operator new is aligned to more than one byte, so the lowest bit of this address
    // is 0. That is what tells it apart from a packed short name, whose lowest bit is 1.
    bits_ = reinterpret_cast<uintptr_t>(r);
}

// Call this only on a name that owns a Rep: the pointer is used without a check, and a packed or
// empty name has none.
void FieldName::release() noexcept {
    Rep* r = rep();
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
    // acquire-release order makes the other holders' use of the Rep finish before it is destroyed.
    if (r->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The Rep was built by placement new in a larger raw block, so its destructor and the
        // release of the block are separate steps.
        r->~Rep();
        ::operator delete(r);
    }
}

namespace {

// Field names are short: compared here rather than through a library call per entry, a name of 8
// to 16 bytes as its first and its last eight bytes (which overlap when shorter than 16).
[[gnu::always_inline]] inline bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() > 16) return a == b;
    // For 11 bytes the two loads cover bytes 0 to 7 and 3 to 10. This needs at least 8 bytes,
    // otherwise the loads would run outside the text.
    if (a.size() >= 8) {
        uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, a.data(), 8);
        std::memcpy(&b0, b.data(), 8);
        std::memcpy(&a1, a.data() + a.size() - 8, 8);
        std::memcpy(&b1, b.data() + b.size() - 8, 8);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Maps of fewer fields are scanned; from this size on they keep an index (BM_FieldFind in
// bench/marvex_structs: a scan of 32 long names costs three hashed look-ups). A short name (one word
// each) is still looked up by a scan in a map of fewer than kShortScannedBelow fields, where a scan of
// words costs no more than hashing one.
constexpr size_t kIndexedFrom = 32;
constexpr size_t kShortScannedBelow = 96;

// SipHash-1-3 under a key drawn once per process: names chosen to collide cannot be computed
// ahead, so a text of many keys (jsondecode of hostile input) still fills the index evenly.
struct HashKey {
    uint64_t k0, k1;
};

const HashKey& hash_key() {
    // A function-local static is initialised once, even when threads race for it. The key must
    // then stay the same, because the slots of existing indexes were chosen with it.
    static const HashKey key = [] {
        HashKey k{};
#if __has_include(<sys/random.h>)
        // A failed or short read is not used: control falls through and both halves are set below.
        if (getrandom(&k, sizeof k, 0) == static_cast<ssize_t>(sizeof k)) return k;
#endif
        // No system source: the addresses of this process (randomised where the system allows).
        k.k0 = reinterpret_cast<uintptr_t>(&k) * 0x9e3779b97f4a7c15ULL;
        k.k1 = reinterpret_cast<uintptr_t>(&hash_key) ^ 0x2545f4914f6cdd1dULL;
        return k;
    }();
    return key;
}

uint64_t siphash13(const unsigned char* in, size_t n) {
    const HashKey& key = hash_key();
    uint64_t v0 = 0x736f6d6570736575ULL ^ key.k0, v1 = 0x646f72616e646f6dULL ^ key.k1;
    uint64_t v2 = 0x6c7967656e657261ULL ^ key.k0, v3 = 0x7465646279746573ULL ^ key.k1;
    auto round = [&] {
        v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
        v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
    };
    // Full 8-byte words go through the loop with one round each; the 0 to 7 bytes left over go
    // into the last word.
    const size_t whole = n - n % 8;
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t m = 0;
        std::memcpy(&m, in + i, 8);
        v3 ^= m, round(), v0 ^= m;
    }
    // The last word carries the length modulo 256 in its top byte and the leftover bytes from the
    // bottom up. For n = 11, whole is 8, bytes 8, 9 and 10 land at shifts 0, 8 and 16, and 11 sits
    // at shift 56.
    uint64_t last = uint64_t{n} << 56;
    for (size_t i = whole; i < n; ++i) last |= uint64_t{in[i]} << (8 * (i - whole));
    v3 ^= last, round(), v0 ^= last;
    v2 ^= 0xff, round(), round(), round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// The hash of a name: of its word when it is short (as FieldName keeps it), else of its bytes.
uint64_t name_hash(uintptr_t word, std::string_view text) {
    if (word) return siphash13(reinterpret_cast<const unsigned char*>(&word), sizeof word);
    return siphash13(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

uint64_t entry_hash(const FieldMap::Entry& e) {
    const uintptr_t word = e.first.word();
    // Must give the same hash as name_hash(short_word(name), name) does in find_indexed, or stored
    // entries would not be found. An odd word is a packed name and is hashed as a word; an even
    // one is an address or empty, which says nothing about the text, so the text is hashed.
    return word & 1 ? name_hash(word, {}) : name_hash(0, e.first.view());
}

// Puts position `at` (of an entry with hash h) into the first free slot of its probe sequence.
void index_put(uint32_t* index, uint64_t h, uint32_t at) {
    // Layout of an index: element 0 is the mask, the number of slots minus one, and the slots
    // follow. The number of slots is a power of two, so the mask wraps the probe position.
    const uint32_t mask = index[0];
    uint32_t* slots = index + 1;
    // The loop has no other end than a free slot, so the caller must make sure one exists;
    // rebuild_index and index_appended do so by keeping at least two more slots than twice the
    // entries.
    for (uint64_t i = h & mask;; i = (i + 1) & mask) {
        if (slots[i] == 0) {
            // Positions are stored plus one so that 0 can mean a free slot.
            slots[i] = at + 1;
            return;
        }
    }
}

// A new index of at least twice as many slots as entries.
template <class Rep>
void rebuild_index(Rep& r) {
    const size_t n = r.entries.size();
    // Small maps need no index, and the upper bound keeps slot numbers within 32 bits. In both
    // cases the lookup falls back to scanning the entries.
    if (n < kIndexedFrom || n > UINT32_MAX / 4) {
        r.index.reset();
        return;
    }
    const size_t slots = std::bit_ceil(2 * n + 2);
    // make_unique zeroes the array, which marks all slots as free. For 32 entries there are
    // bit_ceil(66) = 128 slots, so 129 words and a mask of 127.
    r.index = std::make_unique<uint32_t[]>(slots + 1);
    r.index[0] = static_cast<uint32_t>(slots - 1);
    for (size_t k = 0; k < n; ++k) index_put(r.index.get(), entry_hash(r.entries[k]), static_cast<uint32_t>(k));
}

// After an entry was appended: it joins the index, which is made or grown when due.
template <class Rep>
void index_appended(Rep& r) {
    const size_t n = r.entries.size();
    if (n < kIndexedFrom) return;
    // With 128 slots, entry 63 still fits (2 * 63 + 2 = 128), while entry 64 needs 130 and
    // triggers a rebuild to 256 slots. The rebuild already includes the new entry, so nothing is
    // put afterwards.
    if (!r.index || 2 * n + 2 > size_t{r.index[0]} + 1) return rebuild_index(r);
    index_put(r.index.get(), entry_hash(r.entries.back()), static_cast<uint32_t>(n - 1));
}

// The look-up through the index, apart from the scan so that the scan stays as small as it was.
template <class Rep>
[[gnu::noinline]] const Value* find_indexed(const Rep& r, std::string_view name) {
    const uintptr_t word = FieldName::short_word(name);
    const uint32_t mask = r.index[0];
    const uint32_t* slots = r.index.get() + 1;
    // Reaching a free slot proves the name absent. This holds because slots are not cleared one by
    // one: a removal rebuilds the whole index.
    for (uint64_t i = name_hash(word, name) & mask; slots[i] != 0; i = (i + 1) & mask) {
        const auto& [k, v] = r.entries[slots[i] - 1];
        if (word ? k.word() == word : same_name(k.view(), name)) return &v;
    }
    return nullptr;
}

}  // namespace

// Picks between three ways: a packed word compared by scan, the index, or a scan of the texts. A
// map without a rep is empty.
const Value* FieldMap::find(std::string_view name) const {
    if (!rep_) return nullptr;
    if (const uintptr_t word = FieldName::short_word(name)) {
        // A short name in a map of 50 fields is thus scanned although an index exists; from 96
        // fields on the index is used.
        if (rep_->index && rep_->entries.size() >= kShortScannedBelow) [[unlikely]]
            return find_indexed(*rep_, name);
        for (const auto& [k, v] : rep_->entries) {
            // One comparison is enough: an entry with a long name holds an even address, which
            // cannot equal the odd word of a short name.
            if (k.word() == word) return &v;
        }
        return nullptr;
    }
    // Here the name is empty or too long to pack, so its text has to be compared.
    if (rep_->index) [[unlikely]]
        return find_indexed(*rep_, name);
    for (const auto& [k, v] : rep_->entries) {
        if (same_name(k.view(), name)) return &v;
    }
    return nullptr;
}

Value* FieldMap::find_for_write(std::string_view name) {
    // Unshare only when the name is there: a failed lookup writes nothing.
    const Value* found = static_cast<const FieldMap&>(*this).find(name);
    if (!found) return nullptr;
    // The position is kept instead of the pointer, because entries_mut may switch to a fresh copy
    // of the entries, and found would still point into the old one.
    const size_t position = position_of(found);
    return &entries_mut()[position].second;
}

// Unlike the const overload, this unshares the map when the name is present and raises the device
// flag, even if the caller only reads.
Value* FieldMap::find(std::string_view name) {
    Value* v = find_for_write(name);
    if (v) rep_->may_hold_device = true;  // the caller may store anything there
    return v;
}

// Gives entries that no other map shares: an absent rep is created and a shared one is copied
// first. Pointers into the entries taken before the call may refer to the old copy afterwards.
std::vector<FieldMap::Entry>& FieldMap::entries_mut() {
    if (!rep_) {
        rep_ = new Rep();
    } else if (rep_->refs.load(std::memory_order_acquire) != 1) {
        Rep* own = new Rep();
        own->may_hold_device = rep_->may_hold_device;
        own->entries = rep_->entries;
        if (rep_->index) {
            // The mask is one less than the number of slots, and the mask word itself is stored
            // too, hence plus 2: a mask of 127 means 129 words. The copied index stays valid
            // because it holds positions, and the entries keep their order.
            const size_t words = size_t{rep_->index[0]} + 2;
            own->index = std::make_unique_for_overwrite<uint32_t[]>(words);
            std::memcpy(own->index.get(), rep_->index.get(), words * sizeof(uint32_t));
        }
        // Our hold on the old rep is dropped only after copying, since another holder could delete
        // it from then on. release also clears rep_, so the new one is assigned after it.
        release();
        rep_ = own;
    }
    return rep_->entries;
}

// A cautious answer: cells, output lists and closures count as true without a look inside, while
// structs and objects pass on the flag of their own map. False therefore has to be reliable, true
// need not be.
bool may_hold_device_below(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::GpuTensor:
        case Value::Kind::Cell:
        case Value::Kind::OutputList:
        case Value::Kind::Closure: return true;
        case Value::Kind::Struct: return v.as<StructValue>().fields.may_hold_device_arrays();
        case Value::Kind::Object: return v.as<ObjectInstance>().properties.may_hold_device_arrays();
        default: return false;
    }
}

// Needs a non-null rep_; the count is decremented without a check.
void FieldMap::release() noexcept {
    if (rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rep_;
    rep_ = nullptr;
}

std::optional<Value> FieldMap::insert(std::string_view name, Value value) {
    // Asked before value is moved away, as it could not be answered afterwards.
    const bool device = may_hold_device_below(value);
    std::optional<Value> previous;
    // find_for_write is used because it leaves the device flag alone; the flag is then raised only
    // for a value that calls for it.
    if (Value* existing = find_for_write(name)) {
        previous = std::exchange(*existing, std::move(value));
    } else {
        entries_mut().emplace_back(FieldName(name), std::move(value));
        // Must directly follow the append, as it indexes the entry at the back.
        index_appended(*rep_);
    }
    // The flag is only ever raised here: replacing a device array by a plain number leaves it set.
    if (device) rep_->may_hold_device = true;
    return previous;
}

std::optional<Value> FieldMap::insert(FieldName name, Value value) {
    const bool device = may_hold_device_below(value);
    std::optional<Value> previous;
    // When the name exists, the stored key and its position stay, only the value is swapped, and
    // the passed name is dropped.
    if (Value* existing = find_for_write(name)) {
        previous = std::exchange(*existing, std::move(value));
    } else {
        entries_mut().emplace_back(std::move(name), std::move(value));
        index_appended(*rep_);
    }
    if (device) rep_->may_hold_device = true;
    return previous;
}

std::optional<Value> FieldMap::remove(std::string_view name) {
    // The const lookup avoids unsharing, and so copying, a map that lacks the name.
    if (!static_cast<const FieldMap&>(*this).find(name)) return std::nullopt;
    auto& entries = entries_mut();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first == name) {
            Value v = std::move(it->second);
            // Erasing keeps the order of the remaining fields, but shifts their positions. Going
            // from 32 entries to 31 also drops the index.
            entries.erase(it);
            rebuild_index(*rep_);  // the later entries moved up
            return v;
        }
    }
    return std::nullopt;
}

std::optional<Value> StructValue::insert(FieldName name, Value value) {
    return fields.insert(std::move(name), std::move(value));
}

std::optional<Value> StructValue::insert(std::string_view name, Value value) {
    return fields.insert(name, std::move(value));
}

// ---------------------------------------------------------------------------------------------
// Conversions

Built<double> Value::to_f64() const {
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    if (auto* i = get_if<IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* n = get_if<double>()) return *n;
    return qv::fail(fmt::format("cannot convert {} to f64", fmt_debug()));
}

// Only a value that already is a Tensor succeeds; a scalar is not widened to 1x1.
Built<Tensor> Tensor::try_from_value(const Value& v) {
    if (auto* t = v.get_if<Tensor>()) return *t;
    return qv::fail(fmt::format("cannot convert {} to Tensor", v.fmt_debug()));
}

// Copies the shape and writes one double per truth value. It skips the length check of
// build_shaped, so the result is only as consistent as l itself.
Tensor Tensor::from_logical(const LogicalArray& l) {
    const size_t n = l.data.size();
    auto data = CowVec<double>::uninit(n);
    double* out = data.mut_data();
    const uint8_t* in = l.data.data();
    for (size_t i = 0; i < n; ++i) out[i] = in[i] != 0 ? 1.0 : 0.0;
    Tensor t;
    View2d v = view_2d(l.shape);
    t.rows = v.rows;
    t.cols = v.cols;
    t.shape = l.shape;
    t.data = std::move(data);
    return t;
}

Built<std::string> value_to_scalar_string(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Int: return std::to_string(v.as<IntValue>().to_i64());
        case Value::Kind::Num: return f64_plain_shortest(v.as<double>());
        case Value::Kind::Bool: return std::string(v.as<bool>() ? "true" : "false");
        case Value::Kind::String: return v.as<std::string>();
        case Value::Kind::StringArray: {
            const auto& sa = v.as<StringArray>();
            // The number of elements decides, not the shape, so a 1x1x1 array passes too.
            if (sa.data.size() == 1) return sa.data[0];
            return qv::fail(std::string("cannot convert string array to scalar string"));
        }
        case Value::Kind::CharArray: {
            const auto& ca = v.as<CharArray>();
            // Exactly one row is needed: an array with zero rows fails just like one with several.
            if (ca.rows == 1) return ca.row_text(0);
            return qv::fail(std::string("cannot convert multi-row char array to scalar string"));
        }
        default: return qv::fail(fmt::format("cannot convert {} to String", v.fmt_debug()));
    }
}

}  // namespace marvex_builtins
