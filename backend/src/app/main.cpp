/*
 * Entry point: sets buffer reuse first, so it covers everything run does.
 */
#include "app/shell/startup_with_shell.h"
#include "common/memory_tuning.h"

int main() {
    ombrilane::keep_large_buffers_for_reuse();
    ombrilane::run();
}
