// containers.Map storage: the process-wide registry of map records, the handle that names one, the
// error rows every map builtin shares, and the access sequence by which a map builtin opens a map.
//
// A map handle is a HandleObject of class "containers.Map" whose target struct holds one field,
// `id` (uint64). The record lives in the registry under that identifier until the handle's target
// is reclaimed; identifiers are never reused. The registry's reader-writer lock is held only for
// synchronous work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::common {

using marvex_builtins::ErrorRow;
using marvex_builtins::RuntimeError;
using marvex_builtins::Value;

// Number of keys stored for a valid containers.Map handle. nullopt for any other value, an invalid
// handle, an unreadable storage identifier, a poisoned registry or a missing registry entry.
std::optional<std::size_t> map_key_count(const Value& value);

inline constexpr std::string_view kMapClass = "containers.Map";

enum class MapKeyType : uint8_t { Char, String, Double, Single, Int32, UInt32, Int64, UInt64, Logical };
enum class MapValueType : uint8_t { Any, Char, String, Double, Single, Logical };
enum class MapValueClass : uint8_t { Char, String, Double, Logical, SignedInteger, UnsignedInteger, Cell, Struct, Object, Other };

std::string_view map_key_type_name(MapKeyType t);
std::string_view map_value_type_name(MapValueType t);
MapValueClass map_value_class(const Value& v);

// A normalised key: text, a finite double that is never -0, a signed or an unsigned integer, a bool.
struct MapKey {
    std::variant<std::string, double, int64_t, uint64_t, bool> v;
    bool operator==(const MapKey& o) const;
};
struct MapKeyHash {
    size_t operator()(const MapKey& k) const noexcept;
};

struct MapEntry {
    MapKey key;
    Value key_value;
    Value value;
};

// One map's record. Entries keep insertion order in blocks that never move, so an append builds
// its entry in place; a removal leaves a hole that later compaction closes, so removing a key
// costs constant time on average instead of a rebuilt index.
class MapStorage {
public:
    MapStorage(MapKeyType key_type, MapValueType value_type, bool uniform_values)
        : uniform_values(uniform_values), value_type(value_type), key_type(key_type) {}

    std::optional<MapValueClass> uniform_class;
    const bool uniform_values;
    const MapValueType value_type;
    const MapKeyType key_type;

    size_t count() const { return live_; }
    const MapEntry* find(const MapKey& key) const;
    MapEntry* find(const MapKey& key);
    // The entry of the text key with these bytes, as find(MapKey{std::string(text)}) without the string.
    const MapEntry* find_text(std::string_view text) const;
    // Appends an entry whose key is not present.
    void append(MapEntry&& entry);
    // Stores the entry under its key with one hash and one probe. A present key's entry takes the
    // given key value and value, and the given entry keeps the ones replaced (for the caller to
    // drop after the lock); a new key's entry is appended, moved out of the given one.
    void put(MapEntry& entry);
    // Takes the entry out and answers its value; nothing when the key is absent. Emptying the map
    // clears uniform_class. The value may hold the last handle of another map, so the caller drops
    // it after the lock; the key and the kept key hold no handle and go at once.
    std::optional<Value> remove(const MapKey& key);
    // remove(MapKey{std::string(text)}) without the string.
    std::optional<Value> remove_text(std::string_view text);

    // Visits the entries in insertion order.
    template <class F>
    void for_each(F&& visit) const {
        for (size_t k = 0; k < slots_.size(); ++k)
            if (const auto& slot = slots_[k]) visit(*slot);
    }

private:
    // The entries' places in insertion order, holes included, in blocks of kBlock whose places
    // are built only when they are first used.
    class Slots {
    public:
        using Slot = std::optional<MapEntry>;
        Slots() = default;
        Slots(const Slots&) = delete;
        Slots& operator=(const Slots&) = delete;
        ~Slots() { truncate(0); }

        size_t size() const { return size_; }
        Slot& operator[](size_t k) { return *at(k); }
        const Slot& operator[](size_t k) const { return *at(k); }
        void push_back(MapEntry&& entry);
        // Keeps the first n places.
        void truncate(size_t n);

    private:
        static constexpr size_t kBlock = 128;
        struct Block {
            alignas(Slot) std::byte bytes[kBlock * sizeof(Slot)];
        };
        Slot* at(size_t k) const {
            return std::launder(reinterpret_cast<Slot*>(blocks_[k / kBlock]->bytes) + k % kBlock);
        }
        std::vector<std::unique_ptr<Block>> blocks_;
        size_t size_ = 0;
    };

    // One cell of the open-addressing index: the high half of a key's mixed hash (whose low bits
    // choose the key's home cell) and its entry's place.
    struct IndexCell {
        uint32_t tag = 0;
        uint32_t slot = kNoSlot;
    };
    static constexpr uint32_t kNoSlot = UINT32_MAX;

    // Position in index_ of the key's cell, or of the empty cell where it would go.
    size_t probe(const MapKey& key, uint32_t tag) const;
    size_t probe_text(std::string_view text, uint32_t tag) const;
    template <class SameKey>
    size_t probe_by(uint32_t tag, SameKey same) const;
    std::optional<Value> remove_cell(size_t cell);
    void index_insert(uint32_t tag, uint32_t slot);
    void index_erase(size_t cell);
    void reindex(size_t capacity);
    void compact();

    Slots slots_;
    std::vector<IndexCell> index_;  // linear probing, power-of-two size, at most half full
    size_t live_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Errors

enum class MapRow : uint8_t { InvalidArgument, MissingKey, Internal };
inline constexpr ErrorRow kMapErrorRows[] = {
    {"MX.CONTAINERS_MAP.INVALID_ARGUMENT",
     "Map constructor/method inputs, option grammar, or key/value payloads are invalid.",
     "containers.Map: invalid argument", "Marvex:containers.Map:InvalidArgument"},
    {"MX.CONTAINERS_MAP.MISSING_KEY", "Lookup/removal targets a key that is not present in the map.",
     "containers.Map: The specified key is not present in this container.", "Marvex:containers.Map:MissingKey"},
    {"MX.CONTAINERS_MAP.INTERNAL", "Map registry/storage operations fail unexpectedly.",
     "containers.Map: internal operation failed", "Marvex:containers.Map:Internal"},
};

// The row's message, then ": " and the detail trimmed and without a leading "containers.Map:"
// when anything remains; the row's identifier and the builtin's name.
RuntimeError map_error(MapRow row, std::string_view detail, std::string_view builtin);
RuntimeError map_invalid_argument(std::string_view detail, std::string_view builtin);

// ---------------------------------------------------------------------------------------------
// Handles and access

qv::Result<void, RuntimeError> check_map_handle(const marvex_builtins::HandleRef& handle, std::string_view builtin);
// The identifier held by a handle's target struct (internal-error row on failure).
qv::Result<uint64_t, RuntimeError> map_storage_id(const Value& target, std::string_view builtin);

namespace detail {
void release_map_read();
void release_map_write();
}  // namespace detail

// A map opened for reading: the registry's shared lock is held while this lives.
class MapRead {
public:
    MapRead(MapRead&& o) noexcept : storage_(std::exchange(o.storage_, nullptr)) {}
    MapRead& operator=(MapRead&&) = delete;
    ~MapRead() {
        if (storage_) detail::release_map_read();
    }
    const MapStorage& operator*() const { return *storage_; }
    const MapStorage* operator->() const { return storage_; }

private:
    friend qv::Result<MapRead, RuntimeError> open_map_read(const Value& m, std::string_view builtin);
    explicit MapRead(const MapStorage* s) : storage_(s) {}
    const MapStorage* storage_;
};

// A map opened for writing: the registry's exclusive lock is held while this lives. Values that
// leave the map must be dropped only after it is gone, since dropping the last handle of another
// map takes the lock again: callers keep them in locals declared before it.
class MapWrite {
public:
    MapWrite(MapWrite&& o) noexcept : storage_(std::exchange(o.storage_, nullptr)) {}
    MapWrite& operator=(MapWrite&&) = delete;
    ~MapWrite() {
        if (storage_) detail::release_map_write();
    }
    MapStorage& operator*() const { return *storage_; }
    MapStorage* operator->() const { return storage_; }

private:
    friend qv::Result<MapWrite, RuntimeError> open_map_write(const Value& m, std::string_view builtin);
    explicit MapWrite(MapStorage* s) : storage_(s) {}
    MapStorage* storage_;
};

// The access sequence: the first argument must be a handle object, pass check_map_handle, name a
// readable identifier and a record of an unpoisoned registry.
qv::Result<MapRead, RuntimeError> open_map_read(const Value& m, std::string_view builtin);
// Writers go through with_map_write, which poisons the registry when a change fails halfway.
qv::Result<MapWrite, RuntimeError> open_map_write(const Value& m, std::string_view builtin);

// Every later access answers the internal-error row "registry lock poisoned".
void poison_map_registry();

// Runs body(MapWrite&) with the map open for writing and answers what it answers. An exception
// leaving body (an allocation failing halfway through a change) poisons the registry before the
// lock is released, then goes on; the success path pays nothing for the check.
template <class Body>
auto with_map_write(const Value& m, std::string_view builtin, Body&& body)
    -> decltype(body(std::declval<MapWrite&>())) {
    MapWrite map = QV_TRY(open_map_write(m, builtin));
    try {
        return body(map);
    } catch (...) {
        poison_map_registry();
        throw;
    }
}

// Takes the next identifier (1, 2, ...; never reused).
uint64_t next_map_id();
// Enters the record under the identifier and returns the handle; the record leaves the registry
// when the handle's target is reclaimed.
qv::Result<Value, RuntimeError> register_map(uint64_t id, std::unique_ptr<MapStorage> storage, std::string_view builtin);
// Number of records in the registry (tests of the record's lifetime).
size_t map_registry_size();

}  // namespace marvex_runtime::builtins::common
