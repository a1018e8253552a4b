/*
 * Keeps the contents of maps in one process-wide table, while their handles carry only an
 * identifier. Registering stores a record under its identifier, then allocates a collected target
 * holding that number; reclaiming the target takes the record out again. To reach a record, the
 * code checks the handle, reads the identifier, takes the shared or exclusive registry lock and
 * looks the record up; the returned accessor keeps that lock. Inside a record, entries sit in
 * slots in the order of their insertion, and an open-addressing index of hash tags and slot
 * numbers finds them.
 */
#include "marvex/marvex-runtime/builtins/common/map_registry.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <utility>

#include "marvex/marvex-builtins/buffer.hpp"
#include "marvex/marvex-builtins/class_registry.hpp"
#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-gc/gc.hpp"

namespace marvex_runtime::builtins::common {

using namespace marvex_builtins;

namespace {

// The records by identifier. Identifiers are handed out in order, so a record sits at a fixed
// place: chunk (id - 1) / kChunk, slot (id - 1) % kChunk, reached in one step. A chunk is made on
// its first record and freed when its last record leaves.
class RecordTable {
public:
    // Identifier 257 gives k = 256, hence chunk 1, slot 0. Zero is refused first because k would
    // wrap around; a number past the list or in a freed chunk finds nothing.
    MapStorage* find(uint64_t id) const {
        if (id == 0) return nullptr;
        const uint64_t k = id - 1;
        if (k / kChunk >= chunks_.size() || !chunks_[k / kChunk]) return nullptr;
        return chunks_[k / kChunk]->slots[k % kChunk].get();
    }
    // The identifier must be at least 1, as k would wrap for 0. Replacing a record leaves both
    // counts alone, so live stays the number of filled slots.
    void insert(uint64_t id, std::unique_ptr<MapStorage> record) {
        const uint64_t k = id - 1;
        if (k / kChunk >= chunks_.size()) chunks_.resize(k / kChunk + 1);
        std::unique_ptr<Chunk>& chunk = chunks_[k / kChunk];
        if (!chunk) chunk = std::make_unique<Chunk>();
        std::unique_ptr<MapStorage>& slot = chunk->slots[k % kChunk];
        if (!slot) {
            ++chunk->live;
            ++size_;
        }
        slot = std::move(record);
    }
    // Takes the record out; nothing when there is none.
    std::unique_ptr<MapStorage> take(uint64_t id) {
        // Once find has succeeded, the chunk and the slot are known to exist and are used below
        // without further tests.
        if (!find(id)) return nullptr;
        const uint64_t k = id - 1;
        std::unique_ptr<Chunk>& chunk = chunks_[k / kChunk];
        std::unique_ptr<MapStorage> record = std::move(chunk->slots[k % kChunk]);
        --size_;
        // Only the chunk goes; the list keeps its length, so the places of other identifiers do
        // not shift.
        if (--chunk->live == 0) chunk.reset();
        return record;
    }
    size_t size() const { return size_; }

private:
    static constexpr uint64_t kChunk = 256;
    struct Chunk {
        std::array<std::unique_ptr<MapStorage>, kChunk> slots;
        size_t live = 0;
    };
    std::vector<std::unique_ptr<Chunk>> chunks_;
    size_t size_ = 0;
};

struct Registry {
    std::shared_mutex mutex;
    // Set by poison_map_registry; open_record, register_map and map_key_count read it after taking
    // the lock and then refuse to go on.
    std::atomic<bool> poisoned{false};
    RecordTable maps;
};

Registry& registry() {
    static Registry* r = new Registry();  // never destroyed: handles may outlive static teardown
    return *r;
}

// Starts at 1 because RecordTable treats 0 as no record.
std::atomic<uint64_t> g_next_id{1};

// Drops the record when the handle's target is reclaimed. The record is destroyed after the lock
// is released: its values may hold the last handles of other maps.
class MapRecordFinalizer final : public marvex_gc::GcFinalizer {
public:
    explicit MapRecordFinalizer(uint64_t id) : id_(id) {}
    void finalize() override {
        std::unique_ptr<MapStorage> record;
        {
            Registry& r = registry();
            std::unique_lock lock(r.mutex);
            record = r.maps.take(id_);
        }
    }

private:
    uint64_t id_;
};

qv::Result<const HandleRef*, RuntimeError> map_handle(const Value& m, std::string_view builtin) {
    const HandleRef* h = m.get_if<HandleRef>();
    if (!h) return qv::fail(map_invalid_argument("containers.Map: expected a containers.Map handle", builtin));
    // A map's target is its identifier struct, never an object, so a marked-valid handle with a
    // target is live; anything else takes the full check, whose answer is built only when it fails.
    const bool live = h->valid && h->target && h->target->is<StructValue>();
    if (!live || h->class_name != kMapClass) {
        // A valid handle of the right class whose target is no struct passes this check;
        // map_storage_id then reports the unexpected shape.
        if (!is_handle_valid(h->target, h->valid) || h->class_name != kMapClass) QV_CHECK(check_map_handle(*h, builtin));
    }
    return h;
}

RuntimeError storage_not_found(std::string_view builtin) {
    return map_error(MapRow::Internal, "containers.Map: internal storage not found", builtin);
}
RuntimeError lock_poisoned(std::string_view builtin) {
    return map_error(MapRow::Internal, "containers.Map: registry lock poisoned", builtin);
}

// The access sequence under a lock of the given kind: the record and the held lock.
template <class Lock>
qv::Result<std::pair<Lock, MapStorage*>, RuntimeError> open_record(const Value& m, std::string_view builtin) {
    // The handle and its identifier are read before locking, so a bad argument never waits for the
    // lock. After that, an early return unlocks through the guard's destructor.
    const HandleRef* h = QV_TRY(map_handle(m, builtin));
    const uint64_t id = QV_TRY(map_storage_id(*h->target, builtin));
    Registry& r = registry();
    Lock lock(r.mutex);
    if (r.poisoned.load()) return qv::fail(lock_poisoned(builtin));
    MapStorage* record = r.maps.find(id);
    if (!record) return qv::fail(storage_not_found(builtin));
    return std::pair<Lock, MapStorage*>{std::move(lock), record};
}

}  // namespace

std::string_view map_key_type_name(MapKeyType t) {
    static constexpr std::string_view kNames[] = {"char",  "string", "double", "single", "int32",
                                                  "uint32", "int64", "uint64", "logical"};
    // The enum value is the index, so the table has to follow the enum's order and grow with it.
    return kNames[static_cast<size_t>(t)];
}

std::string_view map_value_type_name(MapValueType t) {
    static constexpr std::string_view kNames[] = {"any", "char", "string", "double", "single", "logical"};
    return kNames[static_cast<size_t>(t)];
}

MapValueClass map_value_class(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::CharArray: return MapValueClass::Char;
        case Value::Kind::String:
        case Value::Kind::StringArray: return MapValueClass::String;
        case Value::Kind::Num:
        case Value::Kind::Tensor:
        case Value::Kind::ComplexTensor: return MapValueClass::Double;
        case Value::Kind::Bool:
        case Value::Kind::LogicalArray: return MapValueClass::Logical;
        case Value::Kind::Int:
            return v.as<IntValue>().is_signed() ? MapValueClass::SignedInteger : MapValueClass::UnsignedInteger;
        case Value::Kind::Cell: return MapValueClass::Cell;
        case Value::Kind::Struct: return MapValueClass::Struct;
        case Value::Kind::Object:
        case Value::Kind::HandleObject:
        case Value::Kind::Listener: return MapValueClass::Object;
        default: return MapValueClass::Other;
    }
}

bool MapKey::operator==(const MapKey& o) const {
    if (v.index() != o.v.index()) return false;
    // Doubles are compared by their bits, in step with the hash: a NaN key equals a NaN with the
    // same bits, while 0.0 and -0.0 are different keys at this level.
    if (auto* d = std::get_if<double>(&v)) return std::bit_cast<uint64_t>(*d) == std::bit_cast<uint64_t>(std::get<double>(o.v));
    return v == o.v;
}

size_t MapKeyHash::operator()(const MapKey& k) const noexcept {
    // The kind's number is mixed in, so equal values of different kinds, which are unequal keys,
    // tend to get different hashes. For the first kind it is 0 and the hash stays that of the
    // plain value.
    const size_t tag = k.v.index() * 0x9e3779b97f4a7c15ULL;
    return std::visit(
        [&](const auto& x) -> size_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>) return std::hash<std::string>{}(x) ^ tag;
            else if constexpr (std::is_same_v<T, double>) return std::hash<uint64_t>{}(std::bit_cast<uint64_t>(x)) ^ tag;
            else return std::hash<T>{}(x) ^ tag;
        },
        k.v);
}

namespace {

// The key hash spread over all bits; its high half picks the key's cell and is kept beside it.
uint32_t spread(size_t hash) { return static_cast<uint32_t>((hash * 0x9e3779b97f4a7c15ULL) >> 32); }
uint32_t hash_tag(const MapKey& key) { return spread(MapKeyHash{}(key)); }
// A text key's tag from its bytes: text is the variant's first kind, whose hash is the string's.
uint32_t text_tag(std::string_view text) { return spread(std::hash<std::string_view>{}(text)); }

}  // namespace

void MapStorage::Slots::push_back(MapEntry&& entry) {
    // A full last block is followed by a new one, so entries already stored keep their addresses
    // while the map grows.
    if (size_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique_for_overwrite<Block>());
    std::construct_at(at(size_), std::in_place, std::move(entry));
    ++size_;
}

void MapStorage::Slots::truncate(size_t n) {
    // The blocks do not destroy entries by themselves, so those past n are destroyed by hand
    // before their blocks are dropped. An n above the current size changes nothing.
    for (size_t k = n; k < size_; ++k) std::destroy_at(at(k));
    size_ = std::min(size_, n);
    blocks_.resize((size_ + kBlock - 1) / kBlock);
}

template <class SameKey>
size_t MapStorage::probe_by(uint32_t tag, SameKey same) const {
    const size_t mask = index_.size() - 1;
    for (size_t i = tag & mask;; i = (i + 1) & mask) {
        const IndexCell& c = index_[i];
        if (c.slot == kNoSlot || (c.tag == tag && same(slots_[c.slot]->key))) return i;
    }
}

size_t MapStorage::probe(const MapKey& key, uint32_t tag) const {
    return probe_by(tag, [&](const MapKey& k) { return k == key; });
}

// Compares the stored string with the bytes given, so no MapKey has to be built; keys of other
// kinds do not match.
size_t MapStorage::probe_text(std::string_view text, uint32_t tag) const {
    return probe_by(tag, [&](const MapKey& k) {
        const std::string* s = std::get_if<std::string>(&k.v);
        return s && *s == text;
    });
}

const MapEntry* MapStorage::find(const MapKey& key) const {
    // An empty map may have no index yet, and probing needs at least one cell.
    if (live_ == 0) return nullptr;
    const IndexCell& c = index_[probe(key, hash_tag(key))];
    return c.slot == kNoSlot ? nullptr : &*slots_[c.slot];
}

const MapEntry* MapStorage::find_text(std::string_view text) const {
    if (live_ == 0) return nullptr;
    const IndexCell& c = index_[probe_text(text, text_tag(text))];
    return c.slot == kNoSlot ? nullptr : &*slots_[c.slot];
}

MapEntry* MapStorage::find(const MapKey& key) {
    return const_cast<MapEntry*>(std::as_const(*this).find(key));
}

// Does not look for an equal key: the caller must know that the key is absent and that a blank
// cell is left.
void MapStorage::index_insert(uint32_t tag, uint32_t slot) {
    const size_t mask = index_.size() - 1;
    size_t i = tag & mask;
    while (index_[i].slot != kNoSlot) i = (i + 1) & mask;
    index_[i] = {tag, slot};
}

// Backward-shift deletion: later cells of the run move up where their home cell allows.
void MapStorage::index_erase(size_t hole) {
    const size_t mask = index_.size() - 1;
    for (size_t j = (hole + 1) & mask; index_[j].slot != kNoSlot; j = (j + 1) & mask) {
        const size_t home = index_[j].tag & mask;
        // An entry may move only if the hole lies between its home and its cell. With 16 cells and
        // the hole at 3, an entry in cell 4 with home 3 moves, while one in cell 5 with home 5
        // stays. The second case covers a run that wraps: with the hole at 15, an entry in cell 0
        // with home 15 moves.
        const bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
        if (movable) {
            index_[hole] = index_[j];
            hole = j;
        }
    }
    // Only the final hole is blanked; a blank in the middle of a run would cut later entries off
    // from their home cells.
    index_[hole] = {};
}

// The kept tags place the entries again, so no key is hashed. The capacity must be a power of two
// larger than the number of live entries.
void MapStorage::reindex(size_t capacity) {
    std::vector<IndexCell> old = std::move(index_);
    // On huge pages once large: a look-up reads one cell at random, which on small pages also
    // misses the TLB.
    index_ = marvex_builtins::sized_buffer<IndexCell>(capacity);
    for (const IndexCell& c : old)
        if (c.slot != kNoSlot) index_insert(c.tag, c.slot);
}

// For a key known to be new: unlike put, it does not search for an equal one, and a duplicate
// would take a second slot.
void MapStorage::append(MapEntry&& entry) {
    if (slots_.size() >= kNoSlot) throw std::length_error("containers.Map: too many entries");
    // Keeps the index at most half full, so probing always meets a blank cell. With 16 cells, the
    // ninth entry (9 * 2 > 16) doubles it to 32; the start at 16 keeps the size a power of two.
    if ((live_ + 1) * 2 > index_.size()) reindex(std::max<size_t>(16, index_.size() * 2));
    index_insert(hash_tag(entry.key), static_cast<uint32_t>(slots_.size()));
    slots_.push_back(std::move(entry));
    ++live_;
}

void MapStorage::put(MapEntry& entry) {
    const uint32_t tag = hash_tag(entry.key);
    size_t cell = index_.empty() ? 0 : probe(entry.key, tag);
    if (!index_.empty() && index_[cell].slot != kNoSlot) {
        MapEntry& e = *slots_[index_[cell].slot];
        // An existing key keeps its slot and so its place in the order. The swap hands the old key
        // value and value back in the caller's entry, so they are not destroyed here.
        std::swap(e.key_value, entry.key_value);
        std::swap(e.value, entry.value);
        return;
    }
    if (slots_.size() >= kNoSlot) throw std::length_error("containers.Map: too many entries");
    const bool grow = (live_ + 1) * 2 > index_.size();
    if (grow) reindex(std::max<size_t>(16, index_.size() * 2));
    // A new entry goes to the end even when removals have left holes, which keeps the insertion
    // order.
    const auto slot = static_cast<uint32_t>(slots_.size());
    slots_.push_back(std::move(entry));
    // After a reindex the cell found above is out of date, so a blank one is searched again;
    // otherwise the probe already ended at the right one.
    if (grow)
        index_insert(tag, slot);
    else
        index_[cell] = {tag, slot};
    ++live_;
}

std::optional<Value> MapStorage::remove(const MapKey& key) {
    if (live_ == 0) return std::nullopt;
    return remove_cell(probe(key, hash_tag(key)));
}

std::optional<Value> MapStorage::remove_text(std::string_view text) {
    if (live_ == 0) return std::nullopt;
    return remove_cell(probe_text(text, text_tag(text)));
}

std::optional<Value> MapStorage::remove_cell(size_t cell) {
    const uint32_t slot = index_[cell].slot;
    if (slot == kNoSlot) return std::nullopt;
    // The value moves out to the caller instead of being destroyed under its lock. Erasing the
    // index cell needs only tags, so the entry itself can be reset first.
    std::optional<Value> out(std::move(slots_[slot]->value));
    slots_[slot].reset();
    index_erase(cell);
    --live_;
    // An emptied map starts over at slot 0 and forgets its uniform_class; the index keeps its size
    // for later entries.
    if (live_ == 0) {
        slots_.truncate(0);
        uniform_class.reset();
    } else if (slots_.size() >= 32 && slots_.size() > 2 * live_) {
        compact();
    }
    return out;
}

// Closes the holes in one pass, each entry keeping its relative order, and points the index's
// cells at the new places (no key is hashed again).
void MapStorage::compact() {
    std::vector<uint32_t> moved_to(slots_.size(), kNoSlot);
    uint32_t to = 0;
    for (size_t from = 0; from < slots_.size(); ++from) {
        if (!slots_[from]) continue;
        // The target index never passes the source, so an entry lands in a hole or in a slot whose
        // entry has already moved on.
        if (to != from) slots_[to] = std::move(slots_[from]);
        moved_to[from] = to++;
    }
    // Destroys the moved-from entries and holes left behind the last live entry.
    slots_.truncate(to);
    for (IndexCell& c : index_)
        if (c.slot != kNoSlot) c.slot = moved_to[c.slot];
}

RuntimeError map_error(MapRow row, std::string_view detail, std::string_view builtin) {
    const ErrorRow& r = kMapErrorRows[static_cast<size_t>(row)];
    std::string_view rest = trim_unicode_space(detail);
    constexpr std::string_view kPrefix = "containers.Map:";
    // Drops a leading prefix from the detail, so that text such as "containers.Map: negative map
    // identifier" adds only its last part to the row's message.
    if (rest.starts_with(kPrefix)) rest = trim_unicode_space(rest.substr(kPrefix.size()));
    std::string message(r.message);
    if (!rest.empty()) message.append(": ").append(rest);
    return error_with_identifier(error_with_builtin(new_runtime_error(message), builtin), *r.identifier);
}

RuntimeError map_invalid_argument(std::string_view detail, std::string_view builtin) {
    return map_error(MapRow::InvalidArgument, detail, builtin);
}

qv::Result<void, RuntimeError> check_map_handle(const HandleRef& handle, std::string_view builtin) {
    if (!is_handle_valid(handle.target, handle.valid))
        return qv::fail(map_invalid_argument("containers.Map: handle is invalid", builtin));
    if (handle.class_name != kMapClass) {
        return qv::fail(map_invalid_argument("containers.Map: expected handle of class 'containers.Map', got '" +
                                                 handle.class_name + "'",
                                             builtin));
    }
    return {};
}

qv::Result<uint64_t, RuntimeError> map_storage_id(const Value& target, std::string_view builtin) {
    auto internal = [&](std::string_view detail) { return map_error(MapRow::Internal, detail, builtin); };
    const StructValue* s = target.get_if<StructValue>();
    if (!s) return qv::fail(internal("containers.Map: internal storage has unexpected shape " + target.fmt_debug()));
    // register_map makes `id` the struct's first and only field: read there without a name search.
    if (auto first = s->fields.begin(); first != s->fields.end() && first->first == std::string_view("id")) {
        // If the first field holds another kind of number, the search below still accepts signed
        // integers and doubles.
        if (auto* i = first->second.get_if<IntValue>())
            if (auto* u = std::get_if<uint64_t>(&i->variant())) return *u;
    }
    const Value* id = s->fields.find("id");
    if (!id) return qv::fail(internal("containers.Map: corrupted storage identifier"));
    if (auto* i = id->get_if<IntValue>()) {
        if (auto* u = std::get_if<uint64_t>(&i->variant())) return *u;
        const int64_t x = i->to_i64();
        if (x < 0) return qv::fail(internal("containers.Map: negative map identifier"));
        return static_cast<uint64_t>(x);
    }
    if (auto* d = id->get_if<double>(); d && *d >= 0) {
        // Doubles of 2^64 and more would not fit the conversion and become the largest identifier;
        // smaller ones lose their fraction, 3.7 giving 3. NaN fails the test above and counts as
        // corrupted.
        if (*d >= 18446744073709551616.0) return UINT64_MAX;
        return static_cast<uint64_t>(*d);
    }
    return qv::fail(internal("containers.Map: corrupted storage identifier"));
}

void poison_map_registry() { registry().poisoned.store(true); }

// The lock taken by open_record goes over to the MapRead or MapWrite, which releases it.
qv::Result<MapRead, RuntimeError> open_map_read(const Value& m, std::string_view builtin) {
    auto [lock, storage] = QV_TRY(open_record<std::shared_lock<std::shared_mutex>>(m, builtin));
    // Detaches the guard without unlocking, so the mutex is still held when this function returns.
    lock.release();
    return MapRead(storage);
}

qv::Result<MapWrite, RuntimeError> open_map_write(const Value& m, std::string_view builtin) {
    auto [lock, storage] = QV_TRY(open_record<std::unique_lock<std::shared_mutex>>(m, builtin));
    lock.release();
    return MapWrite(storage);
}

void detail::release_map_read() { registry().mutex.unlock_shared(); }
void detail::release_map_write() { registry().mutex.unlock(); }

// The atomic step gives concurrent callers different numbers without the registry lock.
uint64_t next_map_id() { return g_next_id.fetch_add(1); }

qv::Result<Value, RuntimeError> register_map(uint64_t id, std::unique_ptr<MapStorage> storage, std::string_view builtin) {
    Registry& r = registry();
    {
        // The lock ends with this block, before the allocation, because a finalizer running there
        // would need the same mutex.
        std::unique_lock lock(r.mutex);
        if (r.poisoned.load()) return qv::fail(lock_poisoned(builtin));
        r.maps.insert(id, std::move(storage));
    }
    StructValue target = make_struct_value();
    target.insert("id", Value(IntValue::u64(id)));
    auto placed = marvex_gc::gc_allocate_with_finalizer(Value(std::move(target)), std::make_shared<MapRecordFinalizer>(id));
    if (!placed) {
        // No target exists that could ever be reclaimed, so the finalizer is run by hand to take
        // the record out again.
        MapRecordFinalizer(id).finalize();
        return qv::fail(map_invalid_argument("containers.Map: " + placed.error().to_string(), builtin));
    }
    return Value(HandleRef{std::string(kMapClass), std::move(placed).value(), true});
}

size_t map_registry_size() {
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    return r.maps.size();
}

std::optional<std::size_t> map_key_count(const Value& value) {
    const HandleRef* h = value.get_if<HandleRef>();
    // A value that is no live map gives an empty answer, not an error, and so do the failures
    // further down.
    if (!h || !is_handle_valid(h->target, h->valid) || h->class_name != kMapClass) return std::nullopt;
    auto id = map_storage_id(*h->target, kMapClass);
    if (!id) return std::nullopt;
    Registry& r = registry();
    std::shared_lock lock(r.mutex);
    if (r.poisoned.load()) return std::nullopt;
    const MapStorage* record = r.maps.find(*id);
    if (!record) return std::nullopt;
    return record->count();
}

}  // namespace marvex_runtime::builtins::common
