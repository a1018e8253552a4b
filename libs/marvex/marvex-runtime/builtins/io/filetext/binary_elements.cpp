// Binary elements to doubles and back, one loop per element type and byte order, instantiated here
// once.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "marvex/marvex-runtime/builtins/io/filetext/precision.hpp"

namespace marvex_runtime::builtins::io::filetext {

namespace {

// Goes through the unsigned type of the same width, which keeps the bit pattern of signed values:
// int16_t -2 is 0xFFFE and becomes 0xFEFF. Floating-point values must arrive as their bits, since
// the casts here would convert them by value. Any size other than 2 or 4 takes the 64-bit branch,
// so load and store keep one-byte types out.
template <class T>
T swap_bytes(T v) {
    if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(static_cast<uint16_t>(v)));
    else if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(static_cast<uint32_t>(v)));
    else return static_cast<T>(__builtin_bswap64(static_cast<uint64_t>(v)));
}

template <class T>
T load(const uint8_t* p, bool swap) {
    T v;
    // memcpy because an element may start at any address in the byte buffer, where a plain typed
    // read would need alignment.
    std::memcpy(&v, p, sizeof(T));
    if constexpr (sizeof(T) > 1) {
        if (swap) v = swap_bytes(v);
    }
    return v;
}

template <class T>
void store(uint8_t* p, T v, bool swap) {
    if constexpr (sizeof(T) > 1) {
        if (swap) v = swap_bytes(v);
    }
    std::memcpy(p, &v, sizeof(T));
}

// `Stored` is the unsigned type as wide as `Value`. Bytes are swapped while still an integer and
// reinterpreted afterwards: FF FE as a big-endian I16 loads as 0xFEFF, swaps to 0xFFFE and becomes
// -2. Integers of 64 bits beyond 2^53 may be rounded by the conversion to double.
template <class Stored, class Value>
void decode_as(bool swap, const uint8_t* bytes, size_t count, double* out) {
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<double>(std::bit_cast<Value>(load<Stored>(bytes + i * sizeof(Stored), swap)));
}

// Integers: rounded half away from zero, then saturated; a NaN goes by its sign bit.
template <class T>
T to_integer(double v) {
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    // An exclusive upper bound, because the largest 64-bit values have no exact double: 2^64-1
    // would round up to 2^64. `digits` counts value bits without the sign, so 64 means uint64_t
    // and 63 means int64_t.
    constexpr double hi_excl = std::numeric_limits<T>::digits == 64 ? 18446744073709551616.0
                               : std::numeric_limits<T>::digits == 63
                                   ? 9223372036854775808.0
                                   : static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    // Must come first: a NaN fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v)) return std::signbit(v) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    const double r = std::round(v);
    // The range tests precede the cast because converting an out-of-range double to an integer is
    // undefined. For uint64_t, 1e30 gives the maximum and -3 gives 0.
    if (r >= hi_excl) return std::numeric_limits<T>::max();
    if (r <= lo) return std::numeric_limits<T>::min();
    return static_cast<T>(r);
}

// Nearest binary32 value, ties to even; beyond the largest finite one by half an ulp or more, the
// infinity of the sign.
float to_single(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Values beyond the largest float are settled by hand, as the plain cast is undefined there.
    // 0x1.ffffffp127 lies halfway between that float and 2^128; the tie goes to infinity. A NaN
    // fails the test and takes the plain cast.
    if (std::fabs(v) > kMax)
        return std::copysign(std::fabs(v) >= 0x1.ffffffp127 ? std::numeric_limits<float>::infinity()
                                                            : std::numeric_limits<float>::max(),
                             static_cast<float>(std::signbit(v) ? -1 : 1));
    return static_cast<float>(v);
}

// Integers of up to 32 bits: clamped in double, then rounded half away from zero from the
// truncation (exact, and free of library calls so that the loop vectorises).
template <class T>
T to_small_integer(double v) {
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (v != v) return std::signbit(v) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    // Clamping before rounding gives the same result, as both bounds are whole numbers, and it
    // keeps the int64_t cast in range.
    const double c = v < lo ? lo : (v > hi ? hi : v);
    const int64_t t = static_cast<int64_t>(c);
    const double frac = c - static_cast<double>(t);
    // The comparisons add 1, 0 or -1. 2.5 truncates to 2 with 0.5 left and gives 3; -2.5 truncates
    // to -2 with -0.5 left and gives -3.
    return static_cast<T>(t + (frac >= 0.5) - (frac <= -0.5));
}

template <class T>
void encode_integers(bool swap, const double* values, size_t count, uint8_t* out) {
    // The limits of types up to 32 bits are exact doubles, so the clamping version works for them;
    // 64-bit types need the exclusive bound of to_integer.
    if constexpr (sizeof(T) <= 4) {
        for (size_t i = 0; i < count; ++i) store<T>(out + i * sizeof(T), to_small_integer<T>(values[i]), swap);
    } else {
        for (size_t i = 0; i < count; ++i) store<T>(out + i * sizeof(T), to_integer<T>(values[i]), swap);
    }
}

}  // namespace

// `bytes` must hold `count` elements of the type and `out` must have room for `count` doubles.
void decode_elements(ElementType type, MachineFormat order, const uint8_t* bytes, size_t count, double* out) {
    if (count == 0) return;
    // Assumes a little-endian host: swapping happens for BigEndian, and every other format value
    // is read as it lies in memory.
    const bool swap = order == MachineFormat::BigEndian;
    switch (type) {
        case ElementType::U8: decode_as<uint8_t, uint8_t>(false, bytes, count, out); break;
        case ElementType::I8: decode_as<uint8_t, int8_t>(false, bytes, count, out); break;
        case ElementType::U16: decode_as<uint16_t, uint16_t>(swap, bytes, count, out); break;
        case ElementType::I16: decode_as<uint16_t, int16_t>(swap, bytes, count, out); break;
        case ElementType::U32: decode_as<uint32_t, uint32_t>(swap, bytes, count, out); break;
        case ElementType::I32: decode_as<uint32_t, int32_t>(swap, bytes, count, out); break;
        case ElementType::U64: decode_as<uint64_t, uint64_t>(swap, bytes, count, out); break;
        case ElementType::I64: decode_as<uint64_t, int64_t>(swap, bytes, count, out); break;
        case ElementType::Single: decode_as<uint32_t, float>(swap, bytes, count, out); break;
        case ElementType::Double:
            if (!swap) {
                // Unswapped doubles already have the layout of memory, so they are copied as one
                // block.
                std::memcpy(out, bytes, count * sizeof(double));
            } else {
                decode_as<uint64_t, double>(true, bytes, count, out);
            }
            break;
    }
}

void encode_elements(ElementType type, MachineFormat order, const double* values, size_t count, uint8_t* out) {
    // Returns before memcpy can be handed the null pointer that an empty range may carry.
    if (count == 0) return;
    const bool swap = order == MachineFormat::BigEndian;
    switch (type) {
        case ElementType::U8: encode_integers<uint8_t>(false, values, count, out); break;
        case ElementType::I8: encode_integers<int8_t>(false, values, count, out); break;
        case ElementType::U16: encode_integers<uint16_t>(swap, values, count, out); break;
        case ElementType::I16: encode_integers<int16_t>(swap, values, count, out); break;
        case ElementType::U32: encode_integers<uint32_t>(swap, values, count, out); break;
        case ElementType::I32: encode_integers<int32_t>(swap, values, count, out); break;
        case ElementType::U64: encode_integers<uint64_t>(swap, values, count, out); break;
        case ElementType::I64: encode_integers<int64_t>(swap, values, count, out); break;
        case ElementType::Single:
            // Narrowed first, then stored as raw bits, so a swap works on an integer and not on a
            // float value.
            for (size_t i = 0; i < count; ++i)
                store<uint32_t>(out + 4 * i, std::bit_cast<uint32_t>(to_single(values[i])), swap);
            break;
        case ElementType::Double:
            if (!swap) {
                std::memcpy(out, values, count * sizeof(double));
            } else {
                for (size_t i = 0; i < count; ++i) store<uint64_t>(out + 8 * i, std::bit_cast<uint64_t>(values[i]), true);
            }
            break;
    }
}

// Gives the unit as an unsigned code, so the byte 0xFF becomes 255 whatever the sign of the type.
// U16 needs two readable bytes, the rest one.
uint32_t decode_code_unit(ElementType type, MachineFormat order, const uint8_t* bytes) {
    if (type == ElementType::U16) return load<uint16_t>(bytes, order == MachineFormat::BigEndian);
    return bytes[0];
}

}  // namespace marvex_runtime::builtins::io::filetext
