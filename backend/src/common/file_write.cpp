#include "common/file_write.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrilane {

namespace {

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

std::optional<std::string> write_file_atomically(const std::filesystem::path& target,
                                                 std::span<const std::uint8_t> bytes) {
    // An existing target that we may not write stays as it is, and says so, exactly as a
    // direct write would: renaming over a read-only file would otherwise succeed.
    // The super-user passes every access check, so a file without any write bit counts as
    // read-only for it too.
    struct stat target_stat {};
    if (::stat(target.c_str(), &target_stat) == 0) {
        if (::access(target.c_str(), W_OK) != 0) return errno_text(errno);
        if ((target_stat.st_mode & 0222) == 0) return errno_text(EACCES);
        if (S_ISDIR(target_stat.st_mode)) return errno_text(EISDIR);
    }
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return errno_text(errno);

    auto fail = [&](int error) -> std::optional<std::string> {
        ::close(fd);
        ::unlink(pattern.c_str());
        return errno_text(error);
    };

    // Keep the earlier file's permission bits; a new file gets the usual 0666 & ~umask.
    mode_t mode;
    if (target_stat.st_mode != 0) {
        mode = target_stat.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) return fail(errno);

    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(pattern.c_str());
        return errno_text(error);
    }
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(pattern.c_str());
        return errno_text(error);
    }
    return std::nullopt;
}

std::optional<std::string> write_file_atomically(const std::filesystem::path& target,
                                                 std::string_view text) {
    return write_file_atomically(
        target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size()));
}

}  // namespace ombrilane
