#include "app/startup.h"
#include "common/memory_tuning.h"

int main() {
    ombrilane::keep_large_buffers_for_reuse();
    ombrilane::run();
}
