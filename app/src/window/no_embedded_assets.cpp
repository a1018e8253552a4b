// The packer runs before the table exists: it links an empty one.
#include <cstdint>

extern "C" {
extern const std::uint8_t qv_embedded_assets_begin[] = {0};
extern const std::uint8_t qv_embedded_assets_end[] = {0};
}
