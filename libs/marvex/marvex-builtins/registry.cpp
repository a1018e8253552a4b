/*
 * Stores builtin records in append-only linked lists and answers lookups by name from a hash index
 * over three of them. A lookup compares the list heads with those the index was built from, and a
 * difference makes name_index build a new one under a mutex. Two caches save the hashing: a
 * per-thread slot table behind find_builtins and the answer a BuiltinLookup keeps for itself. Both
 * recognise a stale answer by the address of its index, which works because an index is never
 * freed and its address never reused.
 */
#include "marvex/marvex-builtins/registry.hpp"

#include "marvex/marvex-builtins/builtin_lookup.hpp"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace marvex_builtins {

namespace {

// A singly linked list whose nodes are never unlinked or freed. Pushes are one CAS on the head;
// readers load the head once and walk immutable nodes.
template <class Rec>
class RegistryList {
public:
    struct Node {
        Rec record;
        const Node* next;
    };

    constexpr RegistryList() = default;

    // The node is linked to the head before the exchange publishes it, so a reader never meets a
    // half-built node. A failed exchange loads the current head into `head`, and the loop links
    // the node again.
    void push(Rec record) {
        auto* node = new Node{std::move(record), nullptr};
        const Node* head = head_.load(std::memory_order_seq_cst);
        do {
            node->next = head;
        } while (!head_.compare_exchange_weak(head, node, std::memory_order_seq_cst));
    }

    // The acquire load pairs with the exchange in push, making the record and its `next` visible
    // to the reader.
    const Node* head() const { return head_.load(std::memory_order_acquire); }

    std::vector<const Rec*> snapshot() const {
        std::vector<const Rec*> out;
        for (const Node* n = head(); n; n = n->next) out.push_back(&n->record);
        return out;
    }

private:
    std::atomic<const Node*> head_{nullptr};
};

// Constant initialisation makes the lists usable by registrations in other source files, whatever
// order their static initialisers run in.
constinit RegistryList<BuiltinFunction> g_functions;
constinit RegistryList<BuiltinDoc> g_docs;
// The spec lists hold pointers only, so a submitted spec must outlive every use of the list.
constinit RegistryList<const GpuOpSpec*> g_gpu_specs;
constinit RegistryList<const FusionSpec*> g_fusion_specs;
constinit RegistryList<BuiltinConstant> g_constants;

// A snapshot of a pointer list points at the pointers inside the nodes; this removes that extra
// level.
template <class T>
std::vector<const T*> deref_all(const std::vector<const T* const*>& refs) {
    std::vector<const T*> out;
    out.reserve(refs.size());
    for (auto* r : refs) out.push_back(*r);
    return out;
}

// Name index over the function, documentation and constant lists. Built from one set of heads;
// rebuilt when a list has grown since (only tests register after start). Superseded indexes are
// kept, reachable from the current one, so spans handed out stay valid.
struct NameIndex {
    const NameIndex* previous = nullptr;
    // Since lists grow only at the head and nodes are never freed, an equal head means equal
    // contents.
    const void* function_head = nullptr;
    const void* doc_head = nullptr;
    const void* constant_head = nullptr;
    // The keys are views of the records' names, whose characters must therefore outlive the index.
    std::unordered_map<std::string_view, std::vector<const BuiltinFunction*>> functions;
    std::unordered_map<std::string_view, const BuiltinDoc*> docs;
    std::unordered_map<std::string_view, const BuiltinConstant*> constants;
};

constinit std::atomic<const NameIndex*> g_index{nullptr};
constinit std::mutex g_index_mutex;

// The GPU and fusion lists are not indexed, so a push to them causes no rebuild.
bool index_current(const NameIndex* idx) {
    return idx && idx->function_head == g_functions.head() && idx->doc_head == g_docs.head() &&
           idx->constant_head == g_constants.head();
}

const NameIndex& name_index() {
    const NameIndex* idx = g_index.load(std::memory_order_acquire);
    if (index_current(idx)) return *idx;
    std::lock_guard lock(g_index_mutex);
    // Another thread may have finished the rebuild while this one waited for the lock.
    idx = g_index.load(std::memory_order_acquire);
    if (index_current(idx)) return *idx;
    auto* fresh = new NameIndex;
    fresh->previous = idx;
    // The heads are noted before the walks. A record pushed in between then leaves an old head
    // here and the next lookup rebuilds; noted afterwards, a missed record would pass as indexed.
    fresh->function_head = g_functions.head();
    fresh->doc_head = g_docs.head();
    fresh->constant_head = g_constants.head();
    // The walk runs from the newest record to the oldest, so each vector has the order of
    // builtin_functions().
    for (auto* n = g_functions.head(); n; n = n->next) fresh->functions[n->record.name].push_back(&n->record);
    // try_emplace keeps the first entry it meets, which is the newest record of that name.
    for (auto* n = g_docs.head(); n; n = n->next) fresh->docs.try_emplace(n->record.name, &n->record);
    for (auto* n = g_constants.head(); n; n = n->next) fresh->constants.try_emplace(n->record.name, &n->record);
    // Published only when complete and not changed afterwards, so readers need no lock and the
    // vectors behind returned spans never move.
    g_index.store(fresh, std::memory_order_release);
    return *fresh;
}

}  // namespace

// The implementation is called without a null check, so a record must have one before it is
// invoked.
BuiltinResult BuiltinFunction::invoke(std::span<const Value> args) const {
    return implementation(BuiltinArgs(args));
}

void submit_builtin_function(BuiltinFunction record) { g_functions.push(std::move(record)); }
void submit_builtin_doc(BuiltinDoc record) { g_docs.push(std::move(record)); }
void submit_gpu_spec(const GpuOpSpec* spec) { g_gpu_specs.push(spec); }
void submit_fusion_spec(const FusionSpec* spec) { g_fusion_specs.push(spec); }
void submit_builtin_constant(BuiltinConstant record) { g_constants.push(std::move(record)); }

namespace {
constexpr std::string_view kDefaultSummary = "Runtime builtin function";
constexpr std::string_view kDefaultCategory = "general";

std::optional<std::string_view> given(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return text;
}
}  // namespace

// The parameter types and tags are copied into vectors, so the spec's initializer lists need to
// last only for this call. The texts and the signature are still referred to, not copied.
BuiltinFunction builtin_function_record(const BuiltinSpec& spec) {
    return {
        .name = spec.name,
        .summary = spec.summary.empty() ? kDefaultSummary : spec.summary,
        .category = spec.category.empty() ? kDefaultCategory : spec.category,
        .param_types = spec.param_types,
        .return_type = spec.return_type,
        .type_resolver = spec.type_resolver,
        .implementation = spec.implementation,
        .accel_tags = spec.accel_tags,
        .signature = spec.signature,
        .marks = spec.marks,
    };
}

BuiltinDoc builtin_doc_record(const BuiltinSpec& spec) {
    return {
        .name = spec.name,
        .category = given(spec.category),
        .summary = given(spec.summary),
        .keywords = given(spec.keywords),
        .related = given(spec.related),
        .example = given(spec.example),
    };
}

// The pushes are separate, so another thread can find the function before its documentation.
void submit_builtin(const BuiltinSpec& spec) {
    submit_builtin_function(builtin_function_record(spec));
    submit_builtin_doc(builtin_doc_record(spec));
    if (spec.gpu) submit_gpu_spec(spec.gpu);
    if (spec.fusion) submit_fusion_spec(spec.fusion);
}

std::vector<const BuiltinFunction*> builtin_functions() { return g_functions.snapshot(); }
std::vector<const BuiltinDoc*> builtin_docs() { return g_docs.snapshot(); }
std::vector<const GpuOpSpec*> gpu_specs() { return deref_all(g_gpu_specs.snapshot()); }
std::vector<const FusionSpec*> fusion_specs() { return deref_all(g_fusion_specs.snapshot()); }
std::vector<const BuiltinConstant*> builtin_constants() { return g_constants.snapshot(); }

namespace {

// The names this thread looked up last, with their answers from the index they came from: a call
// by name in a loop compares its name once instead of hashing it. A rebuilt index (a registration
// after start) leaves every remembered answer unused.
class RecentNames {
public:
    std::span<const BuiltinFunction* const> find(std::string_view name) {
        const NameIndex& idx = name_index();
        Slot& s = slots_[slot_of(name)];
        // An unused slot has a null index and cannot match. The full name is compared because
        // different names can share a slot.
        if (s.index == &idx && std::string_view(s.name) == name) return s.found;
        auto it = idx.functions.find(name);
        std::span<const BuiltinFunction* const> found;
        if (it != idx.functions.end()) found = it->second;
        // Longer names are looked up in the index each time, which bounds the text a slot keeps.
        // Unknown names are remembered too, with an empty span.
        if (name.size() <= kLongest) {
            // Copied, since the caller's characters may be gone by the next lookup.
            s.name.assign(name);
            s.index = &idx;
            s.found = found;
        }
        return found;
    }

private:
    static constexpr size_t kLongest = 64;
    struct Slot {
        std::string name;
        const NameIndex* index = nullptr;
        std::span<const BuiltinFunction* const> found;
    };
    // The length and the first, middle and last bytes, mixed.
    static size_t slot_of(std::string_view name) {
        // Without this, the middle and last positions would lie outside an empty name.
        if (name.empty()) return 0;
        auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(name[i])); };
        const uint32_t key = static_cast<uint32_t>(name.size()) ^ byte(0) << 8 ^ byte(name.size() / 2) << 16 ^
                             byte(name.size() - 1) << 24;
        // The top 5 of 32 bits give 0 to 31, so the shift must change together with kSlots.
        return (key * 0x9E3779B1u) >> 27;
    }
    static constexpr size_t kSlots = 32;
    std::array<Slot, kSlots> slots_;
};

}  // namespace

std::span<const BuiltinFunction* const> find_builtins(std::string_view name) {
    // One table per thread needs no lock; the spans point into the shared index and so outlive the
    // thread.
    thread_local RecentNames recent;
    return recent.find(name);
}

std::span<const BuiltinFunction* const> BuiltinLookup::find() {
    const NameIndex* idx = g_index.load(std::memory_order_acquire);
    // index_current rejects null, so a call made before any index exists goes on to build one.
    if (idx == index_ && index_current(idx)) return found_;
    const NameIndex& current = name_index();
    auto it = current.functions.find(name_);
    found_ = it == current.functions.end() ? std::span<const BuiltinFunction* const>() : it->second;
    index_ = &current;
    return found_;
}

const BuiltinDoc* find_builtin_doc(std::string_view name) {
    const NameIndex& idx = name_index();
    auto it = idx.docs.find(name);
    return it == idx.docs.end() ? nullptr : it->second;
}

const BuiltinConstant* find_builtin_constant(std::string_view name) {
    const NameIndex& idx = name_index();
    auto it = idx.constants.find(name);
    return it == idx.constants.end() ? nullptr : it->second;
}

}  // namespace marvex_builtins
