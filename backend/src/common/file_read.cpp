/*
 * Reads a whole regular file through one descriptor. It opens without blocking, fstats the opened
 * descriptor, and checks type and size. It then asks the caller for room of that size and reads
 * until the room is full or the file ends. Checking the descriptor rather than the path means the
 * file judged is the file read.
 */
#include "common/file_read.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/system_errors.h"

namespace ombrilane {

namespace {

// Owns one descriptor and closes it on every return. Copies are deleted so two objects never close
// the same one, and a negative value means there is nothing to close.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

Result<std::size_t> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                      const std::function<std::uint8_t*(std::size_t size)>& storage) {
    if (path.native().find('\0') != std::string::npos) return failure(std::string(kNulBytePathError));
    // O_NONBLOCK keeps a named pipe from waiting for a writer, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) return failure(errno_text(errno));
    struct stat info{};
    if (::fstat(file.get(), &info) != 0) return failure(errno_text(errno));
    if (S_ISDIR(info.st_mode)) return failure(errno_text(EISDIR));
    if (!S_ISREG(info.st_mode)) return failure(std::string(kNotRegularFileError));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > max_bytes)
        return failure("File too large: " + std::to_string(size) + " bytes, more than " + std::to_string(max_bytes));
    // storage is called only after every check passed, so a refused file allocates nothing. An
    // empty file calls it with 0 and reads nothing.
    std::uint8_t* room = storage(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < size) {
        // read may return fewer bytes than asked, so the loop carries on from got, and EINTR
        // retries the call.
        const ssize_t n = ::read(file.get(), room + got, static_cast<std::size_t>(size) - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure(errno_text(errno));
        }
        if (n == 0) break;  // the file shrank meanwhile; the caller judges what is left
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace ombrilane
