// The file-identifier table, the buffered open file and the identifier conversions.
#include "marvex/marvex-runtime/builtins/io/filetext/registry.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "common/text/utf8.hpp"
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/common/fs_error_source.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::io::filetext {

namespace {

// Maps file identifiers to open files for the whole process, reads those files through a 64 KiB
// buffer and checks identifier arguments. A file is registered with a shared slot; later calls
// look the slot up by identifier, lock it and work on the OpenFile inside, until closing takes
// that file out. The registry lock guards the table and each slot's lock guards its file. Closing
// takes a slot's lock while it holds the registry lock, so code that holds a slot's lock must not
// call into the table, or the two can deadlock.
constexpr size_t kBufferSize = size_t{1} << 16;

fs::FsError seek_overflow() {
    return fs::FsError(fs::FsErrorKind::InvalidInput, "invalid seek to a negative or overflowing position");
}

// Entries are built by aggregate initialisation that stops at id, so line_encoding is computed
// from encoding, which must stay declared before it.
struct OpenFileEntry {
    std::string name;
    std::string permission;
    std::string machine_format;
    std::string encoding;
    std::optional<fs::Path> path;
    SharedFileHandle handle;
    int32_t id = 0;
    // What the label names for line reading, resolved once.
    std::optional<marvex_builtins::FileTextEncoding> line_encoding = marvex_builtins::file_text_encoding(
        line_encoding_label(encoding));

    // Returns copies, so the result stays usable after the registry lock is released and the entry
    // is gone.
    FileInfo info() const { return {name, permission, machine_format, encoding, path, id}; }
};

struct Registry {
    std::mutex lock;
    std::unordered_map<int32_t, OpenFileEntry> entries;
    // Unsigned, so that it can step past the largest signed 32-bit identifier without overflow;
    // register_file refuses from there on.
    uint32_t next_id = 3;
    // Counts the changes of the entries (under the lock), so that what a thread read of them stays
    // good while it is unchanged.
    std::atomic<uint64_t> generation{0};

    // The standard streams get entries with a null handle, so they appear in listings and
    // information look-ups but offer no file to work on.
    Registry() {
        const char* names[] = {"stdin", "stdout", "stderr"};
        for (int32_t id = 0; id < 3; ++id)
            entries.emplace(id, OpenFileEntry{names[id], id == 0 ? "r" : "w", "native", "UTF-8", {}, {}, id});
    }
};

Registry& file_registry() {
    static Registry registry;
    return registry;
}

}  // namespace

// ---- OpenFile

OpenFile::OpenFile(std::unique_ptr<fs::FsFile> file) : file_(std::move(file)) {}

fs::FsResult<uint64_t> OpenFile::os_position() {
    if (!os_pos_) os_pos_ = QV_TRY(file_->seek(fs::SeekFrom::current(0)));
    return *os_pos_;
}

// The operating system is ahead of the reader by the unread bytes. With 100 bytes buffered from
// the start of the file and 40 consumed, it stands at 100 and is moved back to 100 - 60 = 40.
fs::FsStatus OpenFile::drop_buffer() {
    if (begin_ < end_) {
        const uint64_t os = QV_TRY(os_position());
        const uint64_t here = os - (end_ - begin_);
        // Forgotten before the seek, so that a failure leaves the position unknown and not stale.
        os_pos_.reset();
        os_pos_ = QV_TRY(file_->seek(fs::SeekFrom::start(here)));
    }
    begin_ = end_ = 0;
    return {};
}

// The returned span points into buf_ and holds only until a later call refills the buffer.
fs::FsResult<std::span<const uint8_t>> OpenFile::peek() {
    if (begin_ == end_) {
        if (buf_.size() < kBufferSize) buf_.resize(kBufferSize);
        // Emptied before reading, so a failed read leaves no old bytes that could be served again.
        begin_ = end_ = 0;
        const size_t n = QV_TRY(file_->read(buf_));
        end_ = n;
        // An unknown position stays unknown; os_position asks for it when it is needed.
        if (os_pos_) *os_pos_ += n;
    }
    return std::span<const uint8_t>(buf_.data() + begin_, end_ - begin_);
}

fs::FsResult<size_t> OpenFile::read(std::span<uint8_t> out) {
    // A large request with nothing buffered goes straight to the caller's memory. When bytes are
    // buffered they are returned first, so a short count does not mean the end of the file.
    if (begin_ == end_ && out.size() >= kBufferSize) {
        // seek takes buf_[0, end_) to be the bytes just before the operating system's position. A
        // direct read breaks that, so end_ must be zero.
        begin_ = end_ = 0;
        const size_t n = QV_TRY(file_->read(out));
        if (os_pos_) *os_pos_ += n;
        return n;
    }
    const std::span<const uint8_t> window = QV_TRY(peek());
    const size_t n = std::min(window.size(), out.size());
    // An empty span may have a null pointer, which memcpy must not receive even for zero bytes.
    if (n) std::memcpy(out.data(), window.data(), n);
    begin_ += n;
    return n;
}

fs::FsResult<size_t> OpenFile::write(std::span<const uint8_t> bytes) {
    QV_CHECK(drop_buffer());
    os_pos_.reset();  // an append-mode write lands at the end, wherever the position was
    return file_->write(bytes);
}

fs::FsStatus OpenFile::write_all(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        auto n = write(bytes);
        if (!n) {
            if (interrupted(n.error())) continue;
            // Bytes accepted by earlier rounds stay written; the caller is not told how many.
            return qv::fail(std::move(n).error());
        }
        // Without this check a file that keeps accepting nothing would loop forever.
        if (*n == 0) return qv::fail(fs::FsError(fs::FsErrorKind::WriteZero, "failed to write whole buffer"));
        bytes = bytes.subspan(*n);
    }
    return {};
}

// Turns each origin into an absolute target, then moves inside the buffer if the target is there
// and asks the operating system otherwise.
fs::FsResult<uint64_t> OpenFile::seek(fs::SeekFrom pos) {
    int64_t target = 0;
    if (pos.origin == fs::SeekFrom::Origin::End) {
        auto len = file_->length();
        // Without a length the target cannot be computed here, so the file's own seek resolves it.
        if (!len) {
            QV_CHECK(drop_buffer());
            os_pos_.reset();
            os_pos_ = QV_TRY(file_->seek(pos));
            return *os_pos_;
        }
        if (*len > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
            __builtin_add_overflow(static_cast<int64_t>(*len), pos.offset, &target))
            return qv::fail(seek_overflow());
    } else if (pos.origin == fs::SeekFrom::Origin::Current) {
        const uint64_t os = QV_TRY(os_position());
        // A relative move counts from the bytes consumed so far, not from the operating system's
        // position, which is ahead by what is still buffered.
        const uint64_t here = os - (end_ - begin_);
        if (here > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ||
            __builtin_add_overflow(static_cast<int64_t>(here), pos.offset, &target))
            return qv::fail(seek_overflow());
    } else {
        target = pos.offset;
    }
    if (target < 0) return qv::fail(seek_overflow());
    const uint64_t t = static_cast<uint64_t>(target);
    // Consumed bytes still in the buffer count too, so short moves backwards are cheap. With the
    // operating system at 100 and end_ 60, the buffer covers 40 to 100; target 50 gives begin_ =
    // 50 + 60 - 100 = 10. Target 100 is allowed and leaves nothing unread. Adding end_ to t avoids
    // an unsigned subtraction below zero.
    if (end_ > 0 && os_pos_ && t <= *os_pos_ && t + end_ >= *os_pos_) {
        begin_ = static_cast<size_t>(t + end_ - *os_pos_);
        return t;
    }
    // The target is absolute, so the position need not be restored first as drop_buffer does.
    begin_ = end_ = 0;
    os_pos_.reset();
    os_pos_ = QV_TRY(file_->seek(fs::SeekFrom::start(t)));
    return *os_pos_;
}

fs::FsStatus OpenFile::skip(uint64_t bytes) {
    // Checked before the cast, which would turn a larger count into a negative offset.
    if (bytes > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return qv::fail(seek_overflow());
    QV_CHECK(seek(fs::SeekFrom::current(static_cast<int64_t>(bytes))));
    return {};
}

fs::FsResult<uint64_t> OpenFile::length() { return file_->length(); }

fs::FsStatus OpenFile::flush() { return fs::flush(*file_); }

// ---- the table

std::string FileInfo::display_name() const { return path ? path->string() : name; }

std::optional<int32_t> register_file(FileRegistration r) {
    Registry& reg = file_registry();
    std::lock_guard guard(reg.lock);
    if (reg.next_id > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
    const int32_t id = static_cast<int32_t>(reg.next_id++);
    // Made before the path is moved into the entry below.
    std::string name = qv::text::to_utf8_lossy(r.path.string());
    reg.generation.fetch_add(1, std::memory_order_release);
    reg.entries.emplace(id, OpenFileEntry{std::move(name), std::move(r.permission), std::move(r.machine_format),
                                          std::move(r.encoding), std::move(r.path), std::move(r.handle), id});
    return id;
}

SharedFileHandle lookup_file_handle(int32_t id) {
    Registry& reg = file_registry();
    std::lock_guard guard(reg.lock);
    auto it = reg.entries.find(id);
    // The copied pointer keeps the slot alive after a close, but the slot may be emptied
    // meanwhile: lock it and test its file before use.
    return it == reg.entries.end() ? nullptr : it->second.handle;
}

std::optional<FileInfo> lookup_file_info(int32_t id) {
    Registry& reg = file_registry();
    std::lock_guard guard(reg.lock);
    auto it = reg.entries.find(id);
    if (it == reg.entries.end()) return std::nullopt;
    return it->second.info();
}

bool permission_allows_reading(std::string_view permission) {
    if (permission.empty()) return false;
    return permission[0] == 'r' || permission[0] == 'R' || permission.find('+') != std::string_view::npos;
}

const LineFile* lookup_line_file(int32_t id) {
    // The identifier read last on this thread, while the table is unchanged: a loop of line reads
    // looks it up once. A file closed meanwhile is found with its slot empty.
    struct Last {
        int32_t id = -1;
        uint64_t generation = 0;
        LineFile file;
    };
    thread_local Last last;
    Registry& reg = file_registry();
    // The fast path takes no lock. The acquire load pairs with the release increments made at each
    // change of the table, and any change, even to another identifier, makes this thread look up
    // again.
    if (last.id == id && last.generation == reg.generation.load(std::memory_order_acquire)) return &last.file;
    std::lock_guard guard(reg.lock);
    last.id = -1;
    auto it = reg.entries.find(id);
    if (it == reg.entries.end()) return nullptr;
    const OpenFileEntry& e = it->second;
    last.file = LineFile{permission_allows_reading(e.permission), e.line_encoding, {}, e.handle};
    if (!e.line_encoding) last.file.unsupported_label = line_encoding_label(e.encoding);
    // Relaxed is enough because the counter changes only under the lock held here.
    last.generation = reg.generation.load(std::memory_order_relaxed);
    last.id = id;
    return &last.file;
}

std::vector<FileInfo> list_open_files() {
    Registry& reg = file_registry();
    std::lock_guard guard(reg.lock);
    std::vector<FileInfo> out;
    out.reserve(reg.entries.size());
    for (const auto& [id, entry] : reg.entries) out.push_back(entry.info());
    // The map has no defined order.
    std::sort(out.begin(), out.end(), [](const FileInfo& a, const FileInfo& b) { return a.id < b.id; });
    return out;
}

qv::Result<std::optional<FileInfo>, fs::FsError> close_registered_file(int32_t id) {
    // The standard streams are not closed; they are reported as not open.
    if (id < 3) return std::optional<FileInfo>();
    Registry& reg = file_registry();
    OpenFileEntry entry;
    std::unique_ptr<OpenFile> file;
    {
        std::lock_guard guard(reg.lock);
        auto it = reg.entries.find(id);
        if (it == reg.entries.end()) return std::optional<FileInfo>();
        // The entry leaves the table before the flush, so other threads see the identifier as not
        // open while it runs, and a slow flush does not hold up the whole table.
        entry = std::move(it->second);
        reg.entries.erase(it);
        reg.generation.fetch_add(1, std::memory_order_release);
        if (entry.handle) {
            // Waits for a builtin still working on this file. Emptying the slot is what tells
            // holders of the handle that the file is closed.
            std::lock_guard slot(entry.handle->lock);
            file = std::move(entry.handle->file);
        }
    }
    FileInfo info = entry.info();
    if (!file) return std::optional<FileInfo>(std::move(info));
    auto flushed = file->flush();
    if (!flushed) {
        {
            std::lock_guard slot(entry.handle->lock);
            // The file returns to the same slot, so handles obtained earlier work again. This lock
            // is released before the registry lock is taken, which keeps the locking order.
            entry.handle->file = std::move(file);
        }
        std::lock_guard guard(reg.lock);
        // The identifier is still free, since register_file never reuses one.
        reg.entries.emplace(id, std::move(entry));
        reg.generation.fetch_add(1, std::memory_order_release);
        return qv::fail(std::move(flushed).error());
    }
    file.reset();  // closes the file
    return std::optional<FileInfo>(std::move(info));
}

// ---- identifiers

qv::Result<int32_t, std::string> parse_file_identifier(double value) {
    // NaN and infinities must go first: a NaN would pass both comparisons below and reach the
    // cast.
    if (!std::isfinite(value)) return qv::fail(std::string("file identifier must be finite"));
    const double r = std::round(value);
    // For 3.5 the rounded value is 4 and the difference 0.5, so it is refused. Only rounding noise
    // of a computed identifier is tolerated.
    if (std::fabs(r - value) > 2.220446049250313e-16) return qv::fail(std::string("file identifier must be an integer"));
    // Must precede the cast, which is undefined for values that do not fit. Negative identifiers
    // pass here; whether one is open is for the table to say.
    if (r < -2147483648.0 || r > 2147483647.0) return qv::fail(std::string("file identifier is out of range"));
    return static_cast<int32_t>(r);
}

qv::Result<int32_t, std::string> scalar_file_identifier(const Value& v) {
    double x = 0;
    if (auto* i = v.get_if<IntValue>()) {
        // A large 64-bit integer may be rounded as a double, but only beyond 2^53, where the range
        // check refuses it anyway.
        x = static_cast<double>(i->to_i64());
    } else if (auto* d = v.get_if<double>()) {
        x = *d;
    } else if (auto* b = v.get_if<bool>()) {
        x = *b ? 1 : 0;
    } else if (auto* l = v.get_if<LogicalArray>(); l && l->data.size() == 1) {
        x = l->data[0] != 0 ? 1 : 0;
    } else if (auto* t = v.get_if<Tensor>(); t && t->data.size() == 1) {
        x = t->data[0];
    } else {
        // Texts and arrays with no element or several end up here as well.
        return qv::fail(std::string("file identifier must be a numeric scalar"));
    }
    return parse_file_identifier(x);
}

std::string invalid_identifier_message(std::string_view builtin) {
    return std::string(builtin) + ": invalid file identifier. Use fopen to generate a valid file ID.";
}

RuntimeError with_fs_source(RuntimeError err, const fs::FsError& cause) {
    return common::with_fs_source(std::move(err), cause);
}

qv::Result<Value, RuntimeError> gather_argument(const BuiltinErrors& errors, const Value& v) {
    auto host = gather_if_needed(v);
    if (!host) return qv::fail(errors.wrap(std::move(host).error(), std::string(errors.builtin()) + ": "));
    return std::move(host).value();
}

BuiltinResult results_by_output_count(std::vector<Value> values) {
    const OutputCount count = requested_output_count();
    // The list must hold at least one value, since front() is taken unchecked; the other values
    // are discarded.
    if (!count) return std::move(values.front());
    auto list = common::make_output_list(*count, std::move(values));
    if (!list) return qv::fail(new_runtime_error(list.error()));
    return std::move(list).value();
}

}  // namespace marvex_runtime::builtins::io::filetext
