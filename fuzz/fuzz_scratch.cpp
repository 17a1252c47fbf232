/*
 * Gives each fuzz process one scratch folder, named by its process id, created on first use and
 * removed by its static destructor. Also provides broken(), which prints the broken promise to
 * stderr and aborts.
 */
#include "fuzz_scratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace ombrilane::fuzzing {

namespace {

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        path = std::filesystem::temp_directory_path() / ("ombrilane-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::filesystem::path& scratch_dir() {
    // This function-local static is created on the first call and destroyed at normal exit.
    static ScratchDir dir;
    return dir.path;
}

void broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

}  // namespace ombrilane::fuzzing
