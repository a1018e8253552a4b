/*
 * Decompresses a Deflate64 stream that is pulled and pushed in pieces. Inflater::run reads block
 * after block: bits are taken from bytes that arrive on demand, decode turns them into symbols,
 * and codes turns symbols into literal bytes or copies of recent output. Output passes through
 * put, which keeps the history that copies need and hands bytes on when the buffer fills. An
 * instance decodes one stream, as its bit buffer, window and positions carry over from block to
 * block.
 */
#include "common/zip/inflate64.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace qv::zip::detail {
namespace {

constexpr std::size_t window_size = 65536;
constexpr int max_bits = 15;

// Indexed by symbol minus 257: 265 is entry 8, base 11 with one extra bit, so 11 or 12. The last
// entry, symbol 285, spans 3 to 65538.
const std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
const std::array<std::uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// The last entry reaches 49153 + 16383 = 65536, exactly window_size.
const std::array<std::uint32_t, 32> dist_base = {1,     2,     3,     4,     5,     7,     9,     13,
                                                 17,    25,    33,    49,    65,    97,    129,   193,
                                                 257,   385,   513,   769,   1025,  1537,  2049,  3073,
                                                 4097,  6145,  8193,  12289, 16385, 24577, 32769, 49153};
const std::array<std::uint8_t, 32> dist_extra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

Error corrupt() { return Error{"invalid Deflate64 data"}; }

// Canonical Huffman code, decoded bit by bit over counts per length (as zlib's puff does).
struct Huffman {
    // count[0] tallies the symbols without a code; decoding starts at length 1 and does not use
    // it.
    std::array<std::uint16_t, max_bits + 1> count{};
    std::vector<std::uint16_t> symbol;
};

// Builds a code from lengths; false when the lengths over-subscribe the code.
bool build(Huffman& h, const std::uint8_t* lengths, std::size_t n) {
    h.count.fill(0);
    h.symbol.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) ++h.count[lengths[i]];
    int left = 1;
    // left is the number of codes still free at each length, doubling with every added bit. A code
    // with some left over is accepted; decode fails on a bit pattern that has no symbol.
    for (int len = 1; len <= max_bits; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0) return false;
    }
    std::array<std::uint16_t, max_bits + 1> offs{};
    // offs marks where the symbols of each length begin: lengths 2, 1, 2 give offs[1] = 0 and
    // offs[2] = 1, so symbol becomes 1, 0, 2.
    for (int len = 1; len < max_bits; ++len) offs[len + 1] = offs[len] + h.count[len];
    for (std::size_t i = 0; i < n; ++i)
        if (lengths[i] != 0) h.symbol[offs[lengths[i]]++] = static_cast<std::uint16_t>(i);
    return true;
}

// Holds references to the two callbacks, so both must outlive it. Its input buffer is a 64 KiB
// member, which the heap allocation in inflate64 keeps off the stack.
class Inflater {
public:
    Inflater(const Pull& in, const Push& out) : in_(in), out_(out), window_(2 * window_size) {}

    Result<void> run() {
        bool last = false;
        while (!last) {
            last = QV_TRY(bits(1)) != 0;
            auto type = QV_TRY(bits(2));
            if (type == 0) {
                QV_CHECK(stored());
            } else if (type == 1) {
                QV_CHECK(fixed());
            } else if (type == 2) {
                QV_CHECK(dynamic());
            } else {
                return fail(corrupt());
            }
        }
        return flush(pos_);
    }

private:
    Result<unsigned> byte() {
        if (at_ == have_) {
            auto n = QV_TRY(in_(buf_.data(), buf_.size()));
            if (n == 0) return fail(Error{"truncated Deflate64 data"});
            at_ = 0;
            have_ = n;
        }
        return buf_[at_++];
    }

    // Takes bits from the low end and loads a byte only when short of bits. At most 7 bits
    // therefore stay behind, all from the last byte loaded; stored relies on this. A need of 0
    // gives 0 without reading.
    Result<std::uint32_t> bits(int need) {
        while (bit_count_ < need) {
            auto b = QV_TRY(byte());
            bit_buf_ |= static_cast<std::uint64_t>(b) << bit_count_;
            bit_count_ += 8;
        }
        auto v = static_cast<std::uint32_t>(bit_buf_ & ((std::uint64_t{1} << need) - 1));
        bit_buf_ >>= need;
        bit_count_ -= need;
        return v;
    }

    // first is the lowest code of the current length and index the place of its symbol. In the
    // fixed code, 24 codes of 7 bits leave first at 24, doubled to 48 for 8 bits, so the bits
    // 00110000 find entry 24, literal 0.
    Result<int> decode(const Huffman& h) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= max_bits; ++len) {
            code |= static_cast<int>(QV_TRY(bits(1)));
            int count = h.count[len];
            if (code - count < first) return h.symbol[index + (code - first)];
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        return fail(corrupt());
    }

    // Writes out the window's first `upto` bytes not yet written.
    Result<void> flush(std::size_t upto) {
        if (upto > written_) QV_CHECK(out_(reinterpret_cast<const char*>(window_.data()) + written_, upto - written_));
        written_ = upto;
        return {};
    }

    // Keeps the last 64 KiB as history once the buffer is full.
    Result<void> put(unsigned char c) {
        if (pos_ == window_.size()) {
            // The flush must precede the copy, which overwrites the first half. With a buffer of
            // twice the history, sliding happens once per 64 KiB of output, not per byte.
            QV_CHECK(flush(pos_));
            std::copy(window_.end() - window_size, window_.end(), window_.begin());
            pos_ = window_size;
            written_ = window_size;
        }
        window_[pos_++] = c;
        ++total_;
        return {};
    }

    Result<void> stored() {
        // Drops the rest of the current byte, as the length of a stored block begins on a byte
        // boundary.
        bit_buf_ = 0;
        bit_count_ = 0;
        std::uint32_t len = QV_TRY(byte());
        len |= QV_TRY(byte()) << 8;
        std::uint32_t nlen = QV_TRY(byte());
        nlen |= QV_TRY(byte()) << 8;
        // The length is repeated with its bits inverted: 5 goes with 0xfffa.
        if ((len ^ 0xffffu) != nlen) return fail(corrupt());
        for (std::uint32_t i = 0; i < len; ++i) QV_CHECK(put(static_cast<unsigned char>(QV_TRY(byte()))));
        return {};
    }

    Result<void> codes(const Huffman& lit, const Huffman& dist) {
        for (;;) {
            int sym = QV_TRY(decode(lit));
            if (sym < 256) {
                QV_CHECK(put(static_cast<unsigned char>(sym)));
                continue;
            }
            if (sym == 256) return {};
            sym -= 257;
            // The fixed code also gives codes to 286 and 287, which stand for no length.
            if (sym >= 29) return fail(corrupt());
            std::uint32_t len = length_base[sym] + QV_TRY(bits(length_extra[sym]));
            int dsym = QV_TRY(decode(dist));
            if (dsym >= 32) return fail(corrupt());
            std::uint32_t d = dist_base[dsym] + QV_TRY(bits(dist_extra[dsym]));
            // A copy may not start before the first byte of output. Until the first slide pos_
            // equals total_, and after it pos_ is at least 65536, so pos_ - d stays in range.
            if (d > total_) return fail(corrupt());
            // Bytes are copied singly because the source may overlap the bytes being written: with
            // d = 1 and len = 5 the last byte is repeated five times.
            for (std::uint32_t i = 0; i < len; ++i) QV_CHECK(put(window_[pos_ - d]));
        }
    }

    Result<void> fixed() {
        if (!fixed_built_) {
            std::array<std::uint8_t, 288> l{};
            for (int i = 0; i < 144; ++i) l[i] = 8;
            for (int i = 144; i < 256; ++i) l[i] = 9;
            for (int i = 256; i < 280; ++i) l[i] = 7;
            for (int i = 280; i < 288; ++i) l[i] = 8;
            // These constant lengths fill the code exactly, so the result needs no check.
            build(fixed_lit_, l.data(), l.size());
            std::array<std::uint8_t, 32> d{};
            d.fill(5);
            build(fixed_dist_, d.data(), d.size());
            fixed_built_ = true;
        }
        return codes(fixed_lit_, fixed_dist_);
    }

    Result<void> dynamic() {
        static constexpr std::array<std::uint8_t, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
        auto nlen = QV_TRY(bits(5)) + 257;
        auto ndist = QV_TRY(bits(5)) + 1;
        auto ncode = QV_TRY(bits(4)) + 4;
        if (nlen > 288 || ndist > 32) return fail(corrupt());
        std::array<std::uint8_t, 320> lengths{};
        for (std::uint32_t i = 0; i < ncode; ++i) lengths[order[i]] = static_cast<std::uint8_t>(QV_TRY(bits(3)));
        Huffman lencode;
        if (!build(lencode, lengths.data(), 19)) return fail(corrupt());
        std::uint32_t index = 0;
        lengths.fill(0);
        // Literal and distance lengths form one sequence, and a repeat may run from the first into
        // the second.
        while (index < nlen + ndist) {
            int sym = QV_TRY(decode(lencode));
            if (sym < 16) {
                lengths[index++] = static_cast<std::uint8_t>(sym);
                continue;
            }
            std::uint8_t value = 0;
            std::uint32_t repeat = 0;
            if (sym == 16) {
                if (index == 0) return fail(corrupt());
                value = lengths[index - 1];
                repeat = 3 + QV_TRY(bits(2));
            } else if (sym == 17) {
                repeat = 3 + QV_TRY(bits(3));
            } else {
                repeat = 11 + QV_TRY(bits(7));
            }
            if (index + repeat > nlen + ndist) return fail(corrupt());
            while (repeat-- > 0) lengths[index++] = value;
        }
        // Symbol 256 ends the block; without a code for it, codes could not finish normally.
        if (lengths[256] == 0) return fail(corrupt());
        Huffman lit, dist;
        if (!build(lit, lengths.data(), nlen)) return fail(corrupt());
        if (!build(dist, lengths.data() + nlen, ndist)) return fail(corrupt());
        return codes(lit, dist);
    }

    const Pull& in_;
    const Push& out_;
    std::array<unsigned char, 65536> buf_{};
    std::size_t at_ = 0, have_ = 0;
    std::uint64_t bit_buf_ = 0;
    int bit_count_ = 0;
    std::vector<unsigned char> window_;
    std::size_t pos_ = 0, written_ = 0;
    std::uint64_t total_ = 0;
    Huffman fixed_lit_, fixed_dist_;
    bool fixed_built_ = false;
};

}  // namespace

Result<void> inflate64(const Pull& in, const Push& out) {
    auto inflater = std::make_unique<Inflater>(in, out);
    return inflater->run();
}

}  // namespace qv::zip::detail
