// Any byte string either reads as a MAT-file's variables or fails with load's error; nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "marvex/marvex-runtime/builtins/io/mat/mat_file.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_file_test_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace marvex_runtime::builtins::io::mat;
    MemoryFile file({data, size});
    MatResult r = read_mat_stream(file);
    if (!r && r.error().message.rfind("load: ", 0) != 0) std::abort();
    return 0;
}
