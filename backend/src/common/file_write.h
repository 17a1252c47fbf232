#pragma once
// Whole-file writes into the user's file, not past it, that never destroy the earlier file
// where the system allows a choice.
//
// A symbolic link is followed, so the file behind it gets the new content. The new bytes
// go to a temporary file beside that file, which takes the earlier file's owner, group,
// mode and extended attributes, is flushed and then renamed over it: a failed write leaves
// the earlier file whole. Where a rename would give the user a different file (the file
// has other hard links, its folder takes no new names, its owner cannot be kept, it is a
// mount point), the file is written in place instead, after its room has been reserved,
// so that a full disk still leaves it untouched wherever the file system can reserve room.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrilane {

// Whether the new bytes are flushed to the disk before they replace the earlier ones. The
// user's files are; a diagnostic file rewritten at every conversion need not pay for it.
enum class Flush { to_disk, skip };

// Writes `bytes` to `target` as above. Answers nothing on success, or the system's error
// text (for example "Permission denied") on failure.
std::optional<std::string> write_file_atomically(const std::filesystem::path& target,
                                                 std::span<const std::uint8_t> bytes, Flush flush = Flush::to_disk);
std::optional<std::string> write_file_atomically(const std::filesystem::path& target, std::string_view text,
                                                 Flush flush = Flush::to_disk);

// Several files replaced as one set: every file is written first, and only when all of
// them are written are they put in place. A failure before that leaves every earlier file
// as it was. Whatever was staged and not put in place is removed when the set goes away.
class FileSetWrite {
public:
    explicit FileSetWrite(Flush flush = Flush::to_disk) : flush_(flush) {}
    ~FileSetWrite();
    FileSetWrite(const FileSetWrite&) = delete;
    FileSetWrite& operator=(const FileSetWrite&) = delete;

    // Writes `bytes` beside `target`, or reserves their room in it when it must be written
    // in place. Answers the system's error text on failure. `bytes` must stay alive and
    // unchanged until commit().
    std::optional<std::string> stage(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

    struct Failure {
        std::size_t file;  // index of the file in staging order
        std::string error;
    };
    // Puts every staged file in place: the ones written in place first, then the renames,
    // which do not fail on a sound file system. Answers the first failure.
    std::optional<Failure> commit();

private:
    struct Staged {
        std::filesystem::path target;  // the file itself, links resolved
        std::string temporary;         // empty: written in place
        int in_place_fd = -1;
        std::span<const std::uint8_t> bytes;
    };
    Flush flush_;
    std::vector<Staged> staged_;
};

}  // namespace ombrilane
