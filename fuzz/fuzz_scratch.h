#pragma once
// A folder of the fuzz process's own under the temporary folder, for the files a target
// must write (pictures to load, exports); removed when the process ends normally.
#include <filesystem>

namespace ombrilane::fuzzing {

const std::filesystem::path& scratch_dir();

// Stops the run at once, so that libFuzzer keeps the input: for a broken promise of the
// back end that no sanitizer would see.
[[noreturn]] void broken(const char* what);

}  // namespace ombrilane::fuzzing
