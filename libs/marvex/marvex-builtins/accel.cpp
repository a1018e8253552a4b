/*
 * Chooses the acceleration provider to use, remembers facts about GPU tensors, and gives the
 * provider hooks their default bodies. Providers can be set for the process, for a device id or
 * for the calling thread, and lookups combine these settings in a fixed order. Tensor facts live
 * in separate tables keyed by the handle's buffer_id, so copies of a handle with the same id share
 * them. The defaults at the end touch none of this state: nearly all return an error naming the
 * hook, so a provider overrides just what it implements.
 */
#include "marvex/marvex-builtins/accel.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

namespace marvex_builtins {

namespace {

// Each table has its own reader-writer lock; no operation holds two.
template <class Map>
struct Locked {
    // Lookups take this shared and changes take it exclusive, so readers do not block one another.
    // The map must not be touched without it.
    std::shared_mutex mutex;
    Map map;
};

// Holds the process-wide provider, null until one is set. The pointer is not owned: nothing here
// deletes it, so whoever sets it must keep the object alive for as long as a lookup may hand it
// out.
struct GlobalSlot {
    std::shared_mutex mutex;
    AccelProvider* provider = nullptr;
};

// A static local is built on the first call, and C++ makes that construction thread-safe. Code
// that registers a provider during static initialization therefore finds a finished slot, whatever
// the order of the translation units. The table functions below rely on the same rule.
GlobalSlot& global_slot() {
    static GlobalSlot s;
    return s;
}
// Maps a device id to a provider that is not owned. The setter erases on null, so a device without
// a registration has no entry at all.
Locked<std::unordered_map<uint32_t, AccelProvider*>>& device_table() {
    static Locked<std::unordered_map<uint32_t, AccelProvider*>> t;
    return t;
}
// Maps a buffer_id to the precision recorded for it. A missing entry means that nothing was
// recorded, which the lookup reports as an empty optional and not as some default precision.
Locked<std::unordered_map<uint64_t, ProviderPrecision>>& precision_table() {
    static Locked<std::unordered_map<uint64_t, ProviderPrecision>> t;
    return t;
}
// Membership is the flag: an id in the set is logical, and an id that is absent is not.
Locked<std::unordered_set<uint64_t>>& logical_table() {
    static Locked<std::unordered_set<uint64_t>> t;
    return t;
}
// Stores the flag's value, so false can be present as an entry, unlike in the logical set. The
// lookup gives the same answer for a stored false and for a missing entry.
Locked<std::unordered_map<uint64_t, bool>>& aux_table() {
    static Locked<std::unordered_map<uint64_t, bool>> t;
    return t;
}
// Maps a buffer_id to the two numbers given to record_handle_transpose, kept in the order in which
// they were passed.
Locked<std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>>>& transpose_table() {
    static Locked<std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>>> t;
    return t;
}

// Each thread has its own copy, starting at null, so no lock is needed. A newly started thread
// does not inherit the override of the thread that created it.
thread_local AccelProvider* t_override = nullptr;

// Copies the pointer under the shared lock and returns after releasing it. The lock guards the
// slot, not the provider: another thread may set a different one straight afterwards, and the
// caller still holds the earlier pointer.
AccelProvider* global_provider() {
    GlobalSlot& s = global_slot();
    std::shared_lock lock(s.mutex);
    return s.provider;
}

}  // namespace

// The thread's override wins over the global provider, and when it is set no lock is taken. The
// device table plays no part here. The result is null when neither has been set, so callers must
// check it.
AccelProvider* current_accel_provider() {
    if (t_override) return t_override;
    return global_provider();
}

// Tries the device's own registration, then the thread override if it belongs to that device, then
// the global provider. For example, with nothing registered for device 2 and an override whose
// device_id is 1, the override is passed over and the global provider is returned. That last step
// does not compare device ids, and it may return null.
AccelProvider* accel_provider_for_device(uint32_t device_id) {
    {
        // The inner scope releases the device table's lock before the later steps run.
        // global_provider takes the lock of the global slot, and holding both would break the rule
        // that no operation holds two.
        auto& t = device_table();
        std::shared_lock lock(t.mutex);
        auto it = t.map.find(device_id);
        // A null entry would count as no registration and let the search go on.
        if (it != t.map.end() && it->second) return it->second;
    }
    // The id must match, or a thread working on one device would get its provider back when asking
    // about another.
    if (t_override && t_override->device_id() == device_id) return t_override;
    return global_provider();
}

// Passing null clears the global choice. The previous provider is neither deleted nor told, and
// threads with an override keep using that in current_accel_provider.
void set_global_accel_provider(AccelProvider* provider) {
    GlobalSlot& s = global_slot();
    std::unique_lock lock(s.mutex);
    s.provider = provider;
}

// Registers a provider for one device id, or removes the registration when provider is null. The
// id is taken as given and is not compared with the provider's own device_id.
void set_device_accel_provider(uint32_t device_id, AccelProvider* provider) {
    auto& t = device_table();
    std::unique_lock lock(t.mutex);
    if (provider) {
        // Inserts a new entry or replaces the one already there, so registering twice leaves the
        // later provider.
        t.map[device_id] = provider;
    } else {
        // Erasing an id that was never registered does nothing, so clearing twice is harmless.
        t.map.erase(device_id);
    }
}

// Affects the calling thread alone; null makes it fall back to the global provider. Overrides do
// not nest: a new one simply replaces the old, and nothing here restores the earlier value when a
// piece of work ends.
void set_thread_accel_provider(AccelProvider* provider) { t_override = provider; }

// Returns an empty optional when no precision was recorded for the buffer, leaving the choice of a
// fallback to the caller.
std::optional<ProviderPrecision> handle_precision(const GpuTensorHandle& handle) {
    auto& t = precision_table();
    std::shared_lock lock(t.mutex);
    auto it = t.map.find(handle.buffer_id);
    if (it == t.map.end()) return std::nullopt;
    // The value is copied into the result before the lock is released, so the caller holds no
    // reference into a map that another thread may change.
    return it->second;
}

// The last call for a buffer_id wins. Only the table changes; the tensor's data is not converted.
void set_handle_precision(const GpuTensorHandle& handle, ProviderPrecision precision) {
    auto& t = precision_table();
    std::unique_lock lock(t.mutex);
    t.map[handle.buffer_id] = precision;
}

// An unknown buffer_id gives false, so only tensors explicitly marked as logical count as such.
bool handle_is_logical(const GpuTensorHandle& handle) {
    auto& t = logical_table();
    std::shared_lock lock(t.mutex);
    return t.map.contains(handle.buffer_id);
}

// Marking twice or unmarking an unknown buffer has no further effect, since the set holds an id at
// most once and erasing a missing one does nothing.
void set_handle_logical(const GpuTensorHandle& handle, bool logical) {
    auto& t = logical_table();
    std::unique_lock lock(t.mutex);
    if (logical) {
        t.map.insert(handle.buffer_id);
    } else {
        t.map.erase(handle.buffer_id);
    }
}

bool handle_aux_flag(const GpuTensorHandle& handle) {
    auto& t = aux_table();
    std::shared_lock lock(t.mutex);
    // Uses find because operator[] would insert a missing id, which is a write and not allowed
    // under the shared lock.
    auto it = t.map.find(handle.buffer_id);
    // The end check must come first, since the end iterator may not be dereferenced. An id without
    // an entry gives false.
    return it != t.map.end() && it->second;
}

// Writes the value even when it is false, so clearing the flag overwrites the entry and does not
// erase it.
void set_handle_aux_flag(const GpuTensorHandle& handle, bool flag) {
    auto& t = aux_table();
    std::unique_lock lock(t.mutex);
    t.map[handle.buffer_id] = flag;
}

// Records two numbers for the buffer and replaces any earlier pair. The tensor itself is not read
// or moved, and the numbers are not checked.
void record_handle_transpose(const GpuTensorHandle& handle, uint64_t first, uint64_t second) {
    auto& t = transpose_table();
    std::unique_lock lock(t.mutex);
    t.map[handle.buffer_id] = {first, second};
}

// Returns the recorded pair by value, first and second as they were given. An empty optional means
// that nothing was recorded, which differs from a recorded pair of zeros.
std::optional<std::pair<uint64_t, uint64_t>> handle_transpose(const GpuTensorHandle& handle) {
    auto& t = transpose_table();
    std::shared_lock lock(t.mutex);
    auto it = t.map.find(handle.buffer_id);
    if (it == t.map.end()) return std::nullopt;
    return it->second;
}

// Hook defaults: a provider without its own kernel declines.

qv::Failure<AccelError> AccelProvider::decline(std::string_view hook) {
    // Puts the hook's name before a fixed text, so upload gives "upload: not supported by this
    // provider". The name is turned into a std::string first because a string_view cannot be
    // joined to a literal with +. The failure carries only the error type, which lets one helper
    // serve hooks with quite different result types.
    return qv::fail(AccelError{std::string(hook) + ": not supported by this provider"});
}

// The parameters are unnamed because a default never looks at them. Bad shapes or handles are
// therefore not diagnosed here: the caller gets the same refusal for any input.
DeviceResult AccelProvider::upload(const HostTensorView&) { return decline("upload"); }
// Reports absence by an empty optional, since this return type has no place for an error. Callers
// must test for a value and cannot expect a message.
std::optional<ExportedBuffer> AccelProvider::export_buffer(const GpuTensorHandle&) { return std::nullopt; }
// As with export_buffer there is no error text; a null pointer is the whole answer.
std::shared_ptr<void> AccelProvider::export_plot_device() { return nullptr; }
DeviceResult AccelProvider::zeros(std::span<const uint64_t>) { return decline("zeros"); }
DeviceResult AccelProvider::zeros_like(const GpuTensorHandle&) { return decline("zeros_like"); }
DeviceResult AccelProvider::ones(std::span<const uint64_t>) { return decline("ones"); }
DeviceResult AccelProvider::ones_like(const GpuTensorHandle&) { return decline("ones_like"); }
// The shape and value are not looked at, and this default does not fall back on other hooks such
// as zeros or scalar_add. A provider that offers those still declines fill until it overrides it.
DeviceResult AccelProvider::fill(std::span<const uint64_t>, double) { return decline("fill"); }
DeviceResult AccelProvider::fill_like(const GpuTensorHandle&, double) { return decline("fill_like"); }
DeviceResult AccelProvider::eye(std::span<const uint64_t>) { return decline("eye"); }
DeviceResult AccelProvider::eye_like(const GpuTensorHandle&) { return decline("eye_like"); }
DeviceResult AccelProvider::repmat(const GpuTensorHandle&, std::span<const uint64_t>) { return decline("repmat"); }
DeviceResult AccelProvider::elem_add(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_add"); }
DeviceResult AccelProvider::elem_sub(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_sub"); }
DeviceResult AccelProvider::elem_mul(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_mul"); }
DeviceResult AccelProvider::random_uniform(std::span<const uint64_t>) { return decline("random_uniform"); }
DeviceResult AccelProvider::random_uniform_like(const GpuTensorHandle&) { return decline("random_uniform_like"); }
DeviceResult AccelProvider::random_normal(std::span<const uint64_t>) { return decline("random_normal"); }
DeviceResult AccelProvider::random_normal_like(const GpuTensorHandle&) { return decline("random_normal_like"); }
// Has no value to return on success, only a status. The default refuses and does not keep the
// state for later, so a caller that needs repeatable numbers must check the result.
qv::Status<AccelError> AccelProvider::set_rng_state(uint64_t) { return decline("set_rng_state"); }
DeviceResult AccelProvider::random_exponential(double, std::span<const uint64_t>) {
    return decline("random_exponential");
}
DeviceResult AccelProvider::random_normal_scaled(double, double, std::span<const uint64_t>) {
    return decline("random_normal_scaled");
}
DeviceResult AccelProvider::random_uniform_range(double, double, std::span<const uint64_t>) {
    return decline("random_uniform_range");
}
DeviceResult AccelProvider::random_permutation_like(const GpuTensorHandle&, uint64_t, uint64_t) {
    return decline("random_permutation_like");
}
DeviceResult AccelProvider::random_integer_range(int64_t, int64_t, std::span<const uint64_t>) {
    return decline("random_integer_range");
}
// The _like forms are hooks of their own and do not forward to the forms that take a shape.
// Overriding random_integer_range alone leaves this one declining.
DeviceResult AccelProvider::random_integer_like(const GpuTensorHandle&, int64_t, int64_t) {
    return decline("random_integer_like");
}
DeviceResult AccelProvider::elem_div(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_div"); }
DeviceResult AccelProvider::elem_pow(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_pow"); }
DeviceResult AccelProvider::elem_hypot(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_hypot"); }
DeviceResult AccelProvider::scalar_add(const GpuTensorHandle&, double) { return decline("scalar_add"); }
DeviceResult AccelProvider::scalar_sub(const GpuTensorHandle&, double) { return decline("scalar_sub"); }
DeviceResult AccelProvider::scalar_rsub(const GpuTensorHandle&, double) { return decline("scalar_rsub"); }
DeviceResult AccelProvider::scalar_mul(const GpuTensorHandle&, double) { return decline("scalar_mul"); }
DeviceResult AccelProvider::scalar_div(const GpuTensorHandle&, double) { return decline("scalar_div"); }
DeviceResult AccelProvider::scalar_rdiv(const GpuTensorHandle&, double) { return decline("scalar_rdiv"); }
DeviceResult AccelProvider::permute(const GpuTensorHandle&, std::span<const size_t>) { return decline("permute"); }
DeviceResult AccelProvider::reshape(const GpuTensorHandle&, std::span<const uint64_t>) { return decline("reshape"); }
// Reducing everything and reducing along one dimension are separate hooks, and neither default is
// built from the other. A provider must override both to offer both.
DeviceResult AccelProvider::reduce_sum(const GpuTensorHandle&) { return decline("reduce_sum"); }
DeviceResult AccelProvider::reduce_sum_dim(const GpuTensorHandle&, size_t) { return decline("reduce_sum_dim"); }
DeviceResult AccelProvider::reduce_prod(const GpuTensorHandle&) { return decline("reduce_prod"); }
DeviceResult AccelProvider::reduce_prod_dim(const GpuTensorHandle&, size_t) { return decline("reduce_prod_dim"); }
DeviceResult AccelProvider::reduce_mean(const GpuTensorHandle&) { return decline("reduce_mean"); }
DeviceResult AccelProvider::reduce_mean_nd(const GpuTensorHandle&, std::span<const size_t>) {
    return decline("reduce_mean_nd");
}
DeviceResult AccelProvider::reduce_mean_dim(const GpuTensorHandle&, size_t) { return decline("reduce_mean_dim"); }
DeviceResult AccelProvider::map_nan_to_zero(const GpuTensorHandle&) { return decline("map_nan_to_zero"); }
DeviceResult AccelProvider::not_nan_mask(const GpuTensorHandle&) { return decline("not_nan_mask"); }
// Returns a different result type from the elementwise hooks, yet the same decline call works
// because the failure converts to it.
SortResult AccelProvider::sort_dim(const GpuTensorHandle&, size_t, bool, uint8_t) { return decline("sort_dim"); }
SortResult AccelProvider::sortrows(const GpuTensorHandle&, std::span<const SortRowsColumn>, uint8_t) {
    return decline("sortrows");
}
SetHostResult AccelProvider::unique(const GpuTensorHandle&, const UniqueOptions&) { return decline("unique"); }
// The method has a trailing underscore because union is a C++ keyword. The error text leaves it
// out and reads "union: not supported by this provider".
SetHostResult AccelProvider::union_(const GpuTensorHandle&, const GpuTensorHandle&, const UnionOptions&) {
    return decline("union");
}
SetHostResult AccelProvider::setdiff(const GpuTensorHandle&, const GpuTensorHandle&, const SetdiffOptions&) {
    return decline("setdiff");
}
IsMemberResult AccelProvider::ismember(const GpuTensorHandle&, const GpuTensorHandle&, const IsMemberOptions&) {
    return decline("ismember");
}
// The six comparisons are independent hooks: none is derived from another, so overriding elem_eq
// does not make elem_ne work.
DeviceResult AccelProvider::elem_eq(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_eq"); }
DeviceResult AccelProvider::elem_ne(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_ne"); }
DeviceResult AccelProvider::elem_lt(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_lt"); }
DeviceResult AccelProvider::elem_le(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_le"); }
DeviceResult AccelProvider::elem_gt(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_gt"); }
DeviceResult AccelProvider::elem_ge(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_ge"); }
DeviceResult AccelProvider::logical_and(const GpuTensorHandle&, const GpuTensorHandle&) {
    return decline("logical_and");
}
DeviceResult AccelProvider::logical_or(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("logical_or"); }
DeviceResult AccelProvider::logical_xor(const GpuTensorHandle&, const GpuTensorHandle&) {
    return decline("logical_xor");
}
DeviceResult AccelProvider::logical_not(const GpuTensorHandle&) { return decline("logical_not"); }
DeviceResult AccelProvider::logical_isinf(const GpuTensorHandle&) { return decline("logical_isinf"); }
DeviceResult AccelProvider::logical_isfinite(const GpuTensorHandle&) { return decline("logical_isfinite"); }
// A refusal is an error and not the value false. The caller must test the result before reading
// the bool, or "not supported" would be mistaken for "not logical".
qv::Result<bool, AccelError> AccelProvider::logical_islogical(const GpuTensorHandle&) {
    return decline("logical_islogical");
}
// Follows the same rule as logical_islogical: the refusal is kept apart from the answer false.
qv::Result<bool, AccelError> AccelProvider::logical_isreal(const GpuTensorHandle&) { return decline("logical_isreal"); }
DeviceResult AccelProvider::diff_dim(const GpuTensorHandle&, uint64_t, size_t) { return decline("diff_dim"); }
DeviceResult AccelProvider::cumsum_scan(const GpuTensorHandle&, size_t, bool, bool) { return decline("cumsum_scan"); }
DeviceResult AccelProvider::cumprod_scan(const GpuTensorHandle&, size_t, bool, bool) { return decline("cumprod_scan"); }
DeviceResult AccelProvider::gradient_dim(const GpuTensorHandle&, size_t, double) { return decline("gradient_dim"); }
DeviceResult AccelProvider::elem_max(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_max"); }
DeviceResult AccelProvider::elem_min(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_min"); }
DeviceResult AccelProvider::scalar_max(const GpuTensorHandle&, double) { return decline("scalar_max"); }
DeviceResult AccelProvider::scalar_min(const GpuTensorHandle&, double) { return decline("scalar_min"); }
// The result stands for a pair of device values, and a refusal covers both together: there is no
// half result to release.
DevicePairResult AccelProvider::reduce_max_dim(const GpuTensorHandle&, size_t) { return decline("reduce_max_dim"); }
DevicePairResult AccelProvider::reduce_min_dim(const GpuTensorHandle&, size_t) { return decline("reduce_min_dim"); }
DevicePairResult AccelProvider::cummax_scan(const GpuTensorHandle&, size_t, bool, bool) {
    return decline("cummax_scan");
}
DevicePairResult AccelProvider::cummin_scan(const GpuTensorHandle&, size_t, bool, bool) {
    return decline("cummin_scan");
}
DeviceResult AccelProvider::reduce_nnz(const GpuTensorHandle&) { return decline("reduce_nnz"); }
DeviceResult AccelProvider::reduce_nnz_dim(const GpuTensorHandle&, size_t) { return decline("reduce_nnz_dim"); }
DeviceResult AccelProvider::reduce_std(const GpuTensorHandle&, uint8_t, uint8_t) { return decline("reduce_std"); }
DeviceResult AccelProvider::reduce_std_dim(const GpuTensorHandle&, size_t, uint8_t, uint8_t) {
    return decline("reduce_std_dim");
}
DeviceResult AccelProvider::reduce_median(const GpuTensorHandle&) { return decline("reduce_median"); }
DeviceResult AccelProvider::reduce_median_dim(const GpuTensorHandle&, size_t) { return decline("reduce_median_dim"); }
// The flag is ignored here like all other arguments, so both of its settings are declined alike.
DeviceResult AccelProvider::reduce_all(const GpuTensorHandle&, bool) { return decline("reduce_all"); }
DeviceResult AccelProvider::reduce_all_dim(const GpuTensorHandle&, size_t, bool) { return decline("reduce_all_dim"); }
DeviceResult AccelProvider::reduce_any(const GpuTensorHandle&, bool) { return decline("reduce_any"); }
DeviceResult AccelProvider::reduce_any_dim(const GpuTensorHandle&, size_t, bool) { return decline("reduce_any_dim"); }

// Elementwise unary mathematics and the float casts.
DeviceResult AccelProvider::unary_abs(const GpuTensorHandle&) { return decline("unary_abs"); }
DeviceResult AccelProvider::unary_sign(const GpuTensorHandle&) { return decline("unary_sign"); }
DeviceResult AccelProvider::unary_angle(const GpuTensorHandle&) { return decline("unary_angle"); }
DeviceResult AccelProvider::unary_conj(const GpuTensorHandle&) { return decline("unary_conj"); }
DeviceResult AccelProvider::unary_real(const GpuTensorHandle&) { return decline("unary_real"); }
DeviceResult AccelProvider::unary_imag(const GpuTensorHandle&) { return decline("unary_imag"); }
DeviceResult AccelProvider::unary_exp(const GpuTensorHandle&) { return decline("unary_exp"); }
DeviceResult AccelProvider::unary_expm1(const GpuTensorHandle&) { return decline("unary_expm1"); }
DeviceResult AccelProvider::unary_log(const GpuTensorHandle&) { return decline("unary_log"); }
DeviceResult AccelProvider::unary_log2(const GpuTensorHandle&) { return decline("unary_log2"); }
DeviceResult AccelProvider::unary_log10(const GpuTensorHandle&) { return decline("unary_log10"); }
DeviceResult AccelProvider::unary_log1p(const GpuTensorHandle&) { return decline("unary_log1p"); }
DeviceResult AccelProvider::unary_sqrt(const GpuTensorHandle&) { return decline("unary_sqrt"); }
DeviceResult AccelProvider::unary_pow2(const GpuTensorHandle&) { return decline("unary_pow2"); }
DeviceResult AccelProvider::unary_nextpow2(const GpuTensorHandle&) { return decline("unary_nextpow2"); }
DeviceResult AccelProvider::unary_gamma(const GpuTensorHandle&) { return decline("unary_gamma"); }
DeviceResult AccelProvider::unary_factorial(const GpuTensorHandle&) { return decline("unary_factorial"); }
DeviceResult AccelProvider::unary_double(const GpuTensorHandle&) { return decline("unary_double"); }
DeviceResult AccelProvider::unary_single(const GpuTensorHandle&) { return decline("unary_single"); }
DeviceResult AccelProvider::pow2_scale(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("pow2_scale"); }
// Reducing the whole tensor has the single-value result type, whereas reduce_min_dim has the pair
// type. The two cannot be swapped for one another at a call site.
DeviceResult AccelProvider::reduce_min(const GpuTensorHandle&) { return decline("reduce_min"); }
// An empty span is declined just like a filled one, since the default does not look at the inputs.
DeviceResult AccelProvider::cat(std::span<const GpuTensorHandle>, uint64_t) { return decline("cat"); }
DeviceResult AccelProvider::flip(const GpuTensorHandle&, std::span<const size_t>) { return decline("flip"); }
DeviceResult AccelProvider::tril(const GpuTensorHandle&, int64_t) { return decline("tril"); }
DeviceResult AccelProvider::triu(const GpuTensorHandle&, int64_t) { return decline("triu"); }
DeviceResult AccelProvider::kron(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("kron"); }

// Trigonometry and rounding.
DeviceResult AccelProvider::unary_sin(const GpuTensorHandle&) { return decline("unary_sin"); }
DeviceResult AccelProvider::unary_cos(const GpuTensorHandle&) { return decline("unary_cos"); }
DeviceResult AccelProvider::unary_tan(const GpuTensorHandle&) { return decline("unary_tan"); }
DeviceResult AccelProvider::unary_asin(const GpuTensorHandle&) { return decline("unary_asin"); }
DeviceResult AccelProvider::unary_acos(const GpuTensorHandle&) { return decline("unary_acos"); }
DeviceResult AccelProvider::unary_atan(const GpuTensorHandle&) { return decline("unary_atan"); }
DeviceResult AccelProvider::unary_sinh(const GpuTensorHandle&) { return decline("unary_sinh"); }
DeviceResult AccelProvider::unary_cosh(const GpuTensorHandle&) { return decline("unary_cosh"); }
DeviceResult AccelProvider::unary_tanh(const GpuTensorHandle&) { return decline("unary_tanh"); }
DeviceResult AccelProvider::unary_asinh(const GpuTensorHandle&) { return decline("unary_asinh"); }
DeviceResult AccelProvider::unary_acosh(const GpuTensorHandle&) { return decline("unary_acosh"); }
DeviceResult AccelProvider::unary_atanh(const GpuTensorHandle&) { return decline("unary_atanh"); }
DeviceResult AccelProvider::unary_floor(const GpuTensorHandle&) { return decline("unary_floor"); }
DeviceResult AccelProvider::unary_fix(const GpuTensorHandle&) { return decline("unary_fix"); }
DeviceResult AccelProvider::unary_ceil(const GpuTensorHandle&) { return decline("unary_ceil"); }
DeviceResult AccelProvider::unary_round(const GpuTensorHandle&) { return decline("unary_round"); }
DeviceResult AccelProvider::elem_atan2(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("elem_atan2"); }

// Sequences, grids and spans.
DeviceResult AccelProvider::linspace(double, double, uint64_t) { return decline("linspace"); }
DeviceResult AccelProvider::peaks(uint64_t) { return decline("peaks"); }
DeviceResult AccelProvider::peaks_xy(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("peaks_xy"); }
// The counterpart of reduce_min, with the single-value result type, while reduce_max_dim returns a
// pair.
DeviceResult AccelProvider::reduce_max(const GpuTensorHandle&) { return decline("reduce_max"); }

// Reshaping, shifting and index conversion.
DeviceResult AccelProvider::circshift(const GpuTensorHandle&, std::span<const int64_t>) { return decline("circshift"); }
// The optional limit is not examined. A refusal is an error, so it cannot be confused with a
// search that found nothing.
qv::Result<DeviceFindResult, AccelError> AccelProvider::find(const GpuTensorHandle&, std::optional<uint64_t>, bool) {
    return decline("find");
}
// Lets a caller ask before using ind2sub, without making a call that fails. The two hooks are not
// linked: a provider that overrides ind2sub must also override this one, or it will still report
// false.
bool AccelProvider::supports_ind2sub() { return false; }
// On success the result is a vector of handles. The default returns an error and not an empty
// vector, so a caller can tell a refusal from a result with no outputs.
qv::Result<std::vector<GpuTensorHandle>, AccelError> AccelProvider::ind2sub(std::span<const uint64_t>,
                                                                           std::span<const uint64_t>,
                                                                           const GpuTensorHandle&, uint64_t, uint64_t,
                                                                           std::span<const uint64_t>) {
    return decline("ind2sub");
}
// Has no support query of its own among these defaults, unlike ind2sub, so callers learn of a
// refusal from the returned error.
DeviceResult AccelProvider::sub2ind(std::span<const uint64_t>, std::span<const uint64_t>,
                                    std::span<const GpuTensorHandle>, std::span<const uint8_t>, uint64_t,
                                    std::span<const uint64_t>) {
    return decline("sub2ind");
}

// Linear algebra.
DeviceResult AccelProvider::matmul(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("matmul"); }
DeviceResult AccelProvider::transpose(const GpuTensorHandle&) { return decline("transpose"); }
DeviceResult AccelProvider::dot(const GpuTensorHandle&, const GpuTensorHandle&, std::optional<uint64_t>) {
    return decline("dot");
}
DeviceResult AccelProvider::cross(const GpuTensorHandle&, const GpuTensorHandle&, std::optional<uint64_t>) {
    return decline("cross");
}
DeviceResult AccelProvider::diag_extract(const GpuTensorHandle&, int64_t) { return decline("diag_extract"); }
DeviceResult AccelProvider::pagefun(const PagefunRequest&) { return decline("pagefun"); }
DeviceResult AccelProvider::mldivide(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("mldivide"); }
DeviceResult AccelProvider::mrdivide(const GpuTensorHandle&, const GpuTensorHandle&) { return decline("mrdivide"); }
// Returns a single result struct, so a factorization is delivered or refused as a whole.
qv::Result<ProviderLuResult, AccelError> AccelProvider::lu(const GpuTensorHandle&) { return decline("lu"); }
DeviceResult AccelProvider::polyval(const GpuTensorHandle&, const GpuTensorHandle&, const ProviderPolyvalOptions&) {
    return decline("polyval");
}
DeviceResult AccelProvider::polyint(const GpuTensorHandle&, double) { return decline("polyint"); }
// The name in the error has a hyphen, "polyder-single", while the method has an underscore. Code
// or logs matched against the method name will miss it; polyder_product and polyder_quotient below
// follow the same pattern.
DeviceResult AccelProvider::polyder_single(const GpuTensorHandle&) { return decline("polyder-single"); }
DeviceResult AccelProvider::polyder_product(const GpuTensorHandle&, const GpuTensorHandle&) {
    return decline("polyder-product");
}
// The only one of the three polyder hooks whose result is a pair.
DevicePairResult AccelProvider::polyder_quotient(const GpuTensorHandle&, const GpuTensorHandle&) {
    return decline("polyder-quotient");
}
qv::Result<ProviderPolyfitResult, AccelError> AccelProvider::polyfit(const GpuTensorHandle&, const GpuTensorHandle&,
                                                                     uint64_t, const std::optional<GpuTensorHandle>&) {
    return decline("polyfit");
}
qv::Result<ProviderQrResult, AccelError> AccelProvider::qr(const GpuTensorHandle&, bool, bool) { return decline("qr"); }
// An empty optional says that no operands are known for this handle. As there is no error channel,
// the caller must read it as "take the ordinary path" and not as a failure.
std::optional<std::pair<GpuTensorHandle, GpuTensorHandle>> AccelProvider::qr_power_iter_operands(
    const GpuTensorHandle&) {
    return std::nullopt;
}
// The return type allows three outcomes: an error, a success without a result, and a success with
// one. The default gives the error, so code that tests only for an empty optional inside a success
// does not cover a provider lacking this hook.
qv::Result<std::optional<ProviderQrResult>, AccelError> AccelProvider::qr_power_iter(const GpuTensorHandle&,
                                                                                      const GpuTensorHandle&,
                                                                                      const GpuTensorHandle&, bool,
                                                                                      bool) {
    return decline("qr_power_iter");
}
qv::Result<ProviderCholResult, AccelError> AccelProvider::chol(const GpuTensorHandle&, bool) {
    return decline("chol");
}
qv::Result<ProviderEigResult, AccelError> AccelProvider::eig(const GpuTensorHandle&, bool) { return decline("eig"); }
// An unsupported check comes back as an error, never as false. Treating it as false would claim
// that the matrix is not symmetric when nothing has examined it.
qv::Result<bool, AccelError> AccelProvider::issymmetric(const GpuTensorHandle&, bool, double) {
    return decline("issymmetric");
}
// Independent of issymmetric, which is not tried in its place, even for real data.
qv::Result<bool, AccelError> AccelProvider::ishermitian(const GpuTensorHandle&, bool, double) {
    return decline("ishermitian");
}
qv::Result<ProviderBandwidth, AccelError> AccelProvider::bandwidth(const GpuTensorHandle&) {
    return decline("bandwidth");
}
// Success returns plain numbers in host memory, not a device handle, so the caller has no buffer
// to download.
qv::Result<std::vector<uint64_t>, AccelError> AccelProvider::symrcm(const GpuTensorHandle&) {
    return decline("symrcm");
}
DeviceResult AccelProvider::inv(const GpuTensorHandle&) { return decline("inv"); }
DeviceResult AccelProvider::norm(const GpuTensorHandle&, NormOrder, double) { return decline("norm"); }
DeviceResult AccelProvider::cond(const GpuTensorHandle&, CondNorm) { return decline("cond"); }
// An absent tolerance is declined like a given one; no default tolerance is worked out at this
// level.
DeviceResult AccelProvider::pinv(const GpuTensorHandle&, std::optional<double>) { return decline("pinv"); }
DeviceResult AccelProvider::rank(const GpuTensorHandle&, std::optional<double>) { return decline("rank"); }
qv::Result<ProviderLinsolveResult, AccelError> AccelProvider::linsolve(const GpuTensorHandle&, const GpuTensorHandle&,
                                                                       const LinsolveOptions&) {
    return decline("linsolve");
}
// Does not derive its answer from cond or inv, so it needs its own override.
DeviceResult AccelProvider::rcond(const GpuTensorHandle&) { return decline("rcond"); }

// Fourier transforms and signal processing.
DeviceResult AccelProvider::fft_dim(const GpuTensorHandle&, std::optional<uint64_t>, size_t) {
    return decline("fft_dim");
}
// Separate from fft_dim: a provider that overrides only the forward transform still declines the
// inverse.
DeviceResult AccelProvider::ifft_dim(const GpuTensorHandle&, std::optional<uint64_t>, size_t) {
    return decline("ifft_dim");
}
DeviceResult AccelProvider::fft_extract_real(const GpuTensorHandle&) { return decline("fft_extract_real"); }
DeviceResult AccelProvider::unary_sinc(const GpuTensorHandle&) {
    // Builds its error directly, so the text lacks the colon and the word "this" that decline puts
    // in. Code that looks for the common ending "not supported by this provider" will not
    // recognise this one.
    return qv::fail(AccelError{"unary_sinc not supported by provider"});
}
// The answer follows from precision(): true for F64 and false for anything else. It is one of the
// few defaults that give a real answer, so a provider reporting F64 gets true without overriding
// it.
bool AccelProvider::supports_double() const { return precision() == ProviderPrecision::F64; }
DeviceResult AccelProvider::conv1d(const GpuTensorHandle&, const GpuTensorHandle&, bool, uint8_t) {
    return decline("conv1d");
}
DeviceResult AccelProvider::conv2d(const GpuTensorHandle&, const GpuTensorHandle&, uint8_t) {
    return decline("conv2d");
}
// The result is a struct of its own type. A refusal comes before any filtering, so the caller can
// run the whole filter elsewhere with the same inputs.
qv::Result<IirFilterResult, AccelError> AccelProvider::iir_filter(const GpuTensorHandle&, const GpuTensorHandle&,
                                                                  const GpuTensorHandle&, const IirFilterOptions&) {
    return decline("iir_filter");
}
// The three window hooks refuse any length, zero included, because the length is never read.
DeviceResult AccelProvider::hann_window(uint64_t, bool) { return decline("hann_window"); }
DeviceResult AccelProvider::hamming_window(uint64_t, bool) { return decline("hamming_window"); }
DeviceResult AccelProvider::blackman_window(uint64_t, bool) { return decline("blackman_window"); }
DeviceResult AccelProvider::fspecial(const FspecialRequest&) { return decline("fspecial"); }
DeviceResult AccelProvider::imfilter(const GpuTensorHandle&, const GpuTensorHandle&, const ImfilterOptions&) {
    return decline("imfilter");
}
// The two optional handles are not inspected, so leaving them out does not change the refusal.
DeviceResult AccelProvider::covariance(const GpuTensorHandle&, const std::optional<GpuTensorHandle>&,
                                       const std::optional<GpuTensorHandle>&, const CovarianceOptions&) {
    return decline("covariance");
}
// Declined on its own and not computed from covariance, so a provider that has only covariance
// still refuses it.
DeviceResult AccelProvider::corrcoef(const GpuTensorHandle&, const CorrcoefOptions&) { return decline("corrcoef"); }

}  // namespace marvex_builtins

