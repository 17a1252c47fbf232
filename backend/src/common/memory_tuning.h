#pragma once

namespace ombrilane {

// A conversion allocates and frees buffers of tens of megabytes. With the allocator's
// defaults each of them is a fresh mapping whose pages fault in again at every conversion,
// and freed memory goes back to the system at once. Called once at program start, before
// any thread exists, this keeps such buffers in the heap for the next conversion.
void keep_large_buffers_for_reuse();

}  // namespace ombrilane
