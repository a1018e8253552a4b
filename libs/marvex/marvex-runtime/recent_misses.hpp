// Names that found no answer for a receiver class, a few kept per thread with the class-registry
// version they missed at: a later call with the same name, class and version skips the lookup that
// missed. A new miss takes the place of the oldest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marvex_runtime {

// Entry is made from the name: a std::string, or a record that tells its name by name() (a lookup
// kept with the name, say).
template <class Entry, size_t N = 8>
class RecentMisses {
public:
    // The entry kept for the name and receiver class at the version; null when there is none.
    Entry* find(std::string_view name, std::string_view receiver_class, uint64_t version) {
        for (Slot& s : slots_) {
            if (s.entry && s.version == version && name_of(*s.entry) == name && s.receiver_class == receiver_class)
                return &*s.entry;
        }
        return nullptr;
    }
    void add(std::string_view name, std::string_view receiver_class, uint64_t version) {
        Slot& s = slots_[next_++ % N];
        s.entry.emplace(name);
        s.receiver_class.assign(receiver_class);
        s.version = version;
    }

private:
    static std::string_view name_of(const std::string& name) { return name; }
    template <class E>
    static std::string_view name_of(const E& entry) {
        return entry.name();
    }

    struct Slot {
        std::optional<Entry> entry;
        std::string receiver_class;
        uint64_t version = 0;
    };
    std::array<Slot, N> slots_;
    size_t next_ = 0;
};

}  // namespace marvex_runtime
