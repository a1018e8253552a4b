/*
 * Keeps one bounded log of warning records per thread, built on that thread's first push or take.
 * Once thread exit has destroyed the log, a push does nothing and a take returns an empty result.
 */
#include "marvex/marvex-runtime/warning_store.hpp"

namespace marvex_runtime {

namespace {

struct RecordBytes {
    size_t operator()(const WarningRecord& r) const { return r.identifier.size() + r.message.size(); }
};

// A plain bool has no destructor, so it can still be read after the store's destructor has run at
// thread exit.
thread_local bool t_store_gone = false;

struct WarningStore {
    BoundedLog<WarningRecord, RecordBytes> log{kWarningStoreMaxRecords, kWarningStoreMaxBytes};
    ~WarningStore() { t_store_gone = true; }
};

WarningStore* store() {
    if (t_store_gone) return nullptr;
    thread_local WarningStore s;
    return &s;
}

}  // namespace

void push_warning_record(std::string_view identifier, std::string_view message) {
    if (WarningStore* s = store()) s->log.push(WarningRecord{std::string(identifier), std::string(message)});
}

Drained<WarningRecord> take_warning_records() {
    if (WarningStore* s = store()) return s->log.take();
    return {};
}

}  // namespace marvex_runtime
