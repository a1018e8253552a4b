/*
 * Moves binary elements between an open file and doubles or character codes. Reading turns the
 * requested size into an element limit, gathers decoded elements in one accumulator and finally
 * shapes them into a zero-padded matrix. Writing encodes into a staging buffer and sends it out
 * round by round. A nonzero skip makes both directions work one element at a time, because the
 * position has to move after each. Errors travel back as text, and by then the file position may
 * already have changed.
 */
#include "marvex/marvex-runtime/builtins/io/filetext/binary_io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "marvex/marvex-builtins/buffer.hpp"

namespace marvex_runtime::builtins::io::filetext {

namespace {

// Elements converted per round: their bytes and their doubles stay in cache between the two.
constexpr size_t kRoundElements = 32768;

// Repeats a read that was interrupted. A short count is passed on as it is, and the callers take 0
// as the end of the file.
fs::FsResult<size_t> read_some(OpenFile& file, std::span<uint8_t> buf) {
    for (;;) {
        auto n = file.read(buf);
        if (n || !interrupted(n.error())) return n;
    }
}

// Fills `buf` unless the file ends first; the count read.
fs::FsResult<size_t> read_full(OpenFile& file, std::span<uint8_t> buf) {
    // A single read may deliver part of an element, so this loops; otherwise the skipping path
    // would mistake a short read for the end of the file.
    size_t got = 0;
    while (got < buf.size()) {
        const size_t n = QV_TRY(read_some(file, buf.subspan(got)));
        if (n == 0) break;
        got += n;
    }
    return got;
}

std::string read_failure(const fs::FsError& e) { return "fread: failed to read from file (" + e.to_string() + ")"; }

// A result larger than the machine's memory is refused before it is allocated.
qv::Status<std::string> check_allocation(uint64_t rows, uint64_t cols, size_t element_bytes) {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    // When the system does not report its memory, the limit is 2^40 bytes.
    const unsigned __int128 memory = pages > 0 && page > 0 ? static_cast<unsigned __int128>(pages) * page
                                                           : static_cast<unsigned __int128>(1) << 40;
    // Multiplied in 128 bits: 2^32 by 2^32 elements would wrap to 0 in 64 bits and pass.
    if (static_cast<unsigned __int128>(rows) * cols * element_bytes <= memory) return {};
    return qv::fail("cannot allocate a result of " + std::to_string(rows) + "x" + std::to_string(cols) + " elements");
}

std::string hex_upper(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

// The elements read so far, as doubles or character codes.
class Elements {
public:
    Elements(const ReadPrecision& p, MachineFormat order) : precision_(p), order_(order) {}

    // Affects doubles; character codes grow as they come. The advice needs the address of the new
    // block, so it follows the reservation, before the elements are written.
    void reserve(uint64_t n) {
        if (chars()) return;
        values_.reserve(n);
        marvex_builtins::advise_huge_pages(values_.data(), n * sizeof(double));
    }

    qv::Status<std::string> append(const uint8_t* bytes, size_t n) {
        const size_t esize = element_size(precision_.input);
        if (!chars()) {
            // Decoded in cache, then appended to the reserved result: fresh memory is written once.
            scratch_.resize(std::max(scratch_.size(), n));
            decode_elements(precision_.input, order_, bytes, n, scratch_.data());
            // scratch_ keeps its largest size between rounds, so just the first n entries belong
            // to this one.
            values_.insert(values_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(n));
            return {};
        }
        for (size_t i = 0; i < n; ++i) {
            const uint32_t code = decode_code_unit(precision_.input, order_, bytes + i * esize);
            // The surrogate range is not made of characters, so a U16 unit in it ends the read
            // with an error. One-byte types stop at 255 and cannot reach it.
            if (code >= 0xD800 && code <= 0xDFFF)
                return qv::fail("value 0x" + hex_upper(code) + " cannot be represented as a Unicode scalar for char output");
            codes_.push_back(code);
        }
        return {};
    }

    uint64_t count() const { return chars() ? codes_.size() : values_.size(); }

    // The result of `rows` by `cols`, padded with zeros, from the elements in column-major order.
    qv::Result<Value, std::string> result(uint64_t rows, uint64_t cols) {
        // Has to precede the product below: a size that passes fits in memory, so rows * cols
        // cannot overflow for it.
        QV_CHECK(check_allocation(rows, cols, chars() ? sizeof(char32_t) : sizeof(double)));
        const uint64_t total = rows * cols;
        if (!chars()) {
            // Growing the vector supplies the zero padding. The shape must cover the elements
            // read, since a smaller total would cut some off.
            values_.resize(total);
            auto t = make_tensor(std::move(values_), {rows, cols});
            if (!t) return qv::fail(t.error());
            return Value(std::move(t).value());
        }
        codes_.resize(total);
        std::vector<char32_t> by_rows(total);
        // The char array takes its codes row by row while the file order runs down the columns.
        // For 2 by 3 and the codes abcdef, index 1 receives codes_[2], the c, and the rows read
        // ace and bdf.
        for (uint64_t c = 0; c < cols; ++c)
            for (uint64_t r = 0; r < rows; ++r) by_rows[r * cols + c] = codes_[c * rows + r];
        auto a = marvex_builtins::make_char_array(std::move(by_rows), rows, cols);
        if (!a) return qv::fail(a.error());
        return Value(std::move(a).value());
    }

private:
    bool chars() const { return precision_.output == OutputClass::Char; }

    ReadPrecision precision_;
    MachineFormat order_;
    std::vector<double> values_;
    std::vector<double> scratch_;
    std::vector<char32_t> codes_;
};

// On overflow the result is the largest value, which read_elements treats as no limit.
uint64_t saturating_product(uint64_t a, uint64_t b) {
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<uint64_t>::max() : r;
}

}  // namespace

qv::Result<Value, std::string> read_elements(OpenFile& file, const SizeSpec& size, const ReadPrecision& precision,
                                             uint64_t skip, MachineFormat order) {
    using K = SizeSpec::Kind;
    const size_t esize = element_size(precision.input);
    uint64_t limit = std::numeric_limits<uint64_t>::max();
    if (size.kind == K::Count) limit = size.m;
    if (size.kind == K::Matrix) {
        limit = saturating_product(size.m, size.n);
        // Refuses an oversized matrix before anything is read, so the position has not moved.
        QV_CHECK(check_allocation(size.m, size.n, precision.output == OutputClass::Char ? 4 : 8));
    }
    // With zero rows nothing is consumed, and the result below becomes 0 by 0 without dividing by
    // m.
    if (size.kind == K::Rows && size.m == 0) limit = 0;

    Elements elements(precision, order);
    if (limit > 0 && skip == 0) {
        // A seek by 0 bytes reports the current position. If it or the length fails, the
        // reservation is skipped and reading goes on.
        auto here = file.seek(fs::SeekFrom::current(0));
        auto len = file.length();
        // With 100 bytes in the file, position 20 and 8-byte elements, room for 10 is reserved, or
        // for fewer if the limit is lower.
        if (here && len && *len > *here) elements.reserve(std::min<uint64_t>(limit, (*len - *here) / esize));
    }
    if (skip == 0) {
        std::vector<uint8_t> stage(kRoundElements * esize);
        // Bytes of an unfinished element, kept at the front of the buffer until the next read
        // completes it; at the end of the file they are dropped.
        size_t carry = 0;
        while (elements.count() < limit) {
            const uint64_t want = std::min<uint64_t>(kRoundElements, limit - elements.count());
            // Asks for no more than the limit allows, less the carried bytes. With 4-byte elements
            // and a limit of 3, a first read of 10 bytes yields 2 elements and a carry of 2, so
            // the next read asks for 2 bytes. The amount stays above zero because the carry is
            // shorter than one element.
            auto n = read_some(file, {stage.data() + carry, static_cast<size_t>(want) * esize - carry});
            if (!n) return qv::fail(read_failure(n.error()));
            if (*n == 0) break;
            const size_t available = carry + *n, whole = available / esize;
            QV_CHECK(elements.append(stage.data(), whole));
            carry = available - whole * esize;
            // memmove because source and destination coincide when no whole element has arrived
            // yet.
            std::memmove(stage.data(), stage.data() + whole * esize, carry);
        }
    } else {
        uint8_t element[8];
        while (elements.count() < limit) {
            auto n = read_full(file, {element, esize});
            if (!n) return qv::fail(read_failure(n.error()));
            if (*n < esize) break;
            QV_CHECK(elements.append(element, 1));
            // The move follows the last element too, so the position ends past its gap. If it
            // fails, the elements read so far are discarded with the error.
            auto moved = file.skip(skip);
            if (!moved) return qv::fail("fread: failed to skip bytes (" + moved.error().to_string() + ")");
        }
    }

    const uint64_t k = elements.count();
    switch (size.kind) {
        case K::All:
        // An empty read gives 0 by 0, not 0 by 1.
        case K::Count: return k == 0 ? elements.result(0, 0) : elements.result(k, 1);
        case K::Matrix: return elements.result(size.m, size.n);
        // The column count is rounded up: 7 elements in 3 rows give (7 + 2) / 3 = 3 columns, the
        // last two places zero.
        case K::Rows: return size.m == 0 ? elements.result(0, 0) : elements.result(size.m, (k + size.m - 1) / size.m);
    }
    return elements.result(0, 0);
}

qv::Status<std::string> write_elements(OpenFile& file, std::span<const double> values, ElementType type,
                                       uint64_t skip, MachineFormat order) {
    auto write_failure = [](const fs::FsError& e) { return "failed to write to file (" + e.to_string() + ")"; };
    const size_t esize = element_size(type);
    // Doubles in host order need no conversion and go out straight from the caller's memory. The
    // order test matches the swap rule of encode_elements.
    if (skip == 0 && type == ElementType::Double && order != MachineFormat::BigEndian) {
        auto w = file.write_all({reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(double)});
        if (!w) return qv::fail(write_failure(w.error()));
        return {};
    }
    if (skip == 0) {
        // Never larger than one round; a short write allocates just what it needs.
        std::vector<uint8_t> stage(std::min(values.size(), kRoundElements) * esize);
        for (size_t i = 0; i < values.size(); i += kRoundElements) {
            const size_t n = std::min(kRoundElements, values.size() - i);
            encode_elements(type, order, values.data() + i, n, stage.data());
            auto w = file.write_all({stage.data(), n * esize});
            if (!w) return qv::fail(write_failure(w.error()));
        }
        return {};
    }
    uint8_t element[8];
    for (const double& v : values) {
        encode_elements(type, order, &v, 1, element);
        auto w = file.write_all({element, esize});
        if (!w) return qv::fail(write_failure(w.error()));
        // Applied after the last value as well, so the next write starts beyond its gap.
        auto moved = file.skip(skip);
        if (!moved) return qv::fail("failed to seek while applying skip (" + moved.error().to_string() + ")");
    }
    return {};
}

}  // namespace marvex_runtime::builtins::io::filetext
