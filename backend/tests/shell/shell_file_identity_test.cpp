// The shell's own writers (the page's text file, the window state) write into the user's
// file as every other writer does.
#include <gtest/gtest.h>

#include "app/shell/text_file_writes.h"
#include "app/shell/window_state.h"
#include "support/file_identity_cases.h"

namespace ombrilane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Both writers go through every situation in check_writer_in_every_situation: a symbolic link, a
// second hard link, a 0640 file, and a writable file in a read-only folder.
TEST(FileIdentity, TheShellsWritersWriteIntoTheUsersFile) {
    const testing::FileWriter writers[] = {
        {"the page's text file",
         [](const fs::path& dir) { return std::vector<fs::path>{dir / "export.asm"}; },
         [](const fs::path& dir, const Bytes& wanted) -> Result<Bytes> {
             // write_allowed_text_file refuses any path missing from the allow list, so the exact
             // string it is given is allowed first.
             SavedPathAllowList allowed;
             const std::string path = (dir / "export.asm").string();
             allowed.allow(path);
             if (auto error = write_allowed_text_file(allowed, path, std::string(wanted.begin(), wanted.end())))
                 return failure(*error);
             // This writer writes the wanted bytes unchanged, so those are the bytes the file must
             // now hold.
             return wanted;
         }},
        {"the window state",
         [](const fs::path& dir) { return std::vector<fs::path>{dir / ".window-state.json"}; },
         [](const fs::path& dir, const Bytes&) -> Result<Bytes> {
             // The window state chooses its own content and ignores `wanted`. The check therefore
             // expects the file to hold exactly the text that serialize_window_states gives for
             // these states.
             WindowStates states;
             states["main"] = WindowState{1024, 700, 5, 6, 5, 6, false, true, true, false};
             if (auto error = save_window_states(dir / ".window-state.json", states)) return failure(*error);
             const std::string text = serialize_window_states(states);
             return Bytes(text.begin(), text.end());
         }},
    };
    for (const auto& writer : writers) testing::check_writer_in_every_situation(writer);
}

}  // namespace
}  // namespace ombrilane
