// Opens arbitrary bytes as an archive and extracts every entry into memory.
#include "common/zip/zip.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qv::zip::Limits limits;
    // Far below the defaults of 8 GiB and 32 GiB: an entry may produce 16 MiB and the whole
    // archive 64 MiB, which bounds the output of a single input.
    limits.max_entry_size = 16u << 20;
    limits.max_total_size = 64u << 20;
    auto archive = qv::zip::Archive::open_bytes(std::string(reinterpret_cast<const char*>(data), size), limits);
    // Refusing the bytes is an ordinary outcome here.
    if (!archive) return 0;
    for (std::size_t i = 0; i < archive->entries().size(); ++i) {
        (void)qv::zip::is_safe_entry_name(archive->entries()[i].name);
        (void)archive->extract(i, [](const char*, std::size_t) -> qv::Result<void> { return {}; });
    }
    return 0;
}
