#include "common/memory_tuning.h"

#include <malloc.h>

namespace ombrilane {

void keep_large_buffers_for_reuse() {
    // Blocks up to 32 MiB come from the heap; larger ones, a 24 MP photo's, are still mapped
    // on their own and given back when freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Freed memory at the heap's top is given back only beyond 64 MiB.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace ombrilane
