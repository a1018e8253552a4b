// UTF-8 checks shared by the file handles and the search-path lookup.
#pragma once

#include <string>
#include <string_view>

namespace marvex_filesystem::utf8 {

bool is_valid(std::string_view bytes);

// Decodes `bytes`, replacing each maximal invalid sequence with U+FFFD.
std::string decode_lossy(std::string_view bytes);

}  // namespace marvex_filesystem::utf8
