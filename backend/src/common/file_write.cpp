#include "common/file_write.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "common/result.h"
#include "common/system_errors.h"

namespace ombrilane {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit
// Room left in a file name for the temporary file's dot and suffix.
constexpr std::size_t kMaxTemporaryStem = 240;

fs::path folder_of(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// A sticky folder that everyone may write, such as /tmp: others can plant names in it.
bool shared_folder(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// In a shared folder only our own entries and those of the folder's owner are trusted, as
// the kernel's protected_symlinks and protected_regular rules have it; the rules are
// applied here whatever the system's settings, so that nobody can point a write at a file
// of their choice (the clustering log goes to /tmp).
bool trusted_in(const struct stat& folder, uid_t owner) {
    return !shared_folder(folder) || owner == ::geteuid() || owner == folder.st_uid;
}

// The file that `path` names once its final symbolic links are followed; a path that names
// nothing yet is answered as it is.
Result<fs::path> follow_final_links(fs::path path) {
    for (int hops = 0;; ++hops) {
        struct stat link{};
        if (::lstat(path.c_str(), &link) != 0) {
            if (errno == ENOENT) return path;
            return failure(errno_text(errno));
        }
        if (!S_ISLNK(link.st_mode)) return path;
        if (hops == kMaxLinkHops) return failure(errno_text(ELOOP));
        struct stat folder{};
        if (::stat(folder_of(path).c_str(), &folder) != 0) return failure(errno_text(errno));
        if (!trusted_in(folder, link.st_uid)) return failure(errno_text(EACCES));
        std::string text(static_cast<std::size_t>(link.st_size) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
            if (n < 0) return failure(errno_text(errno));
            if (static_cast<std::size_t>(n) < text.size()) {
                text.resize(static_cast<std::size_t>(n));
                break;
            }
            text.resize(text.size() * 2);  // the link changed meanwhile
        }
        const fs::path next(text);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
}

// Whether the folder takes new names: the temporary file and the rename need that.
bool folder_takes_new_names(const fs::path& folder, const struct stat& info) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    // The super-user passes every access check; a folder without any write bit counts as
    // read-only for it too, as a file does.
    return ::geteuid() != 0 || (info.st_mode & 0222) != 0;
}

// Creates a new file beside `file`, named after it, with `mode` less the umask. Answers the
// descriptor, or -1 with errno set.
int create_beside(const fs::path& file, mode_t mode, std::string& temporary) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string stem = file.filename().string();
    if (stem.size() > kMaxTemporaryStem) stem.resize(kMaxTemporaryStem);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t random = 0;
        if (::getrandom(&random, sizeof random, 0) != sizeof random)
            random = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(attempt);
        std::string suffix(6, 'x');
        for (char& c : suffix) {
            c = kLetters[random % (sizeof kLetters - 1)];
            random /= sizeof kLetters - 1;
        }
        temporary = (file.parent_path() / ("." + stem + "." + suffix)).string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Answers 0 or the errno of the failed write.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Extended attributes of the earlier file (POSIX access lists among them) onto its
// replacement. False when one of them cannot be carried over.
bool copy_extended_attributes(const fs::path& from, int to) {
    ssize_t length = ::llistxattr(from.c_str(), nullptr, 0);
    if (length < 0) return errno == ENOTSUP;
    std::string names(static_cast<std::size_t>(length), '\0');
    length = ::llistxattr(from.c_str(), names.data(), names.size());
    if (length < 0) return false;
    std::string value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(length); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        ssize_t size = ::lgetxattr(from.c_str(), name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        size = ::lgetxattr(from.c_str(), name, value.data(), value.size());
        if (size < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0) return false;
    }
    return true;
}

// Opens the file for writing into it and reserves the room of `size` bytes, so that a full
// disk is found before any byte of it changes (where the file system can reserve room).
std::optional<std::string> open_in_place(const fs::path& file, std::size_t size, int& fd_out) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno_text(errno);
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::string(kNotRegularFileError);
    }
    if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        const int error = errno;
        ::close(fd);
        return errno_text(error);
    }
    fd_out = fd;
    return std::nullopt;
}

int write_in_place(int fd, std::span<const std::uint8_t> bytes, Flush flush) {
    if (const int error = write_all(fd, bytes)) return error;
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return errno;
    if (flush == Flush::to_disk && ::fsync(fd) != 0) return errno;
    return 0;
}

// The temporary file beside `file` with the new bytes, carrying over the earlier file's
// owner, group, mode and extended attributes. Sets `in_place` instead when the earlier
// file's identity cannot be carried over, or no file can be made beside it.
std::optional<std::string> write_replacement(const fs::path& file, const struct stat* earlier,
                                             std::span<const std::uint8_t> bytes, Flush flush,
                                             std::string& temporary, bool& in_place) {
    // A new file gets the usual 0666 less the umask; a replacement is private until it has
    // the earlier file's mode.
    const int fd = create_beside(file, earlier ? 0600 : 0666, temporary);
    if (fd < 0) {
        const int error = errno;
        temporary.clear();
        if (earlier && (error == EACCES || error == EPERM || error == ENAMETOOLONG)) {
            in_place = true;
            return std::nullopt;
        }
        return errno_text(error);
    }
    const auto discard = [&] {
        ::close(fd);
        ::unlink(temporary.c_str());
        temporary.clear();
    };
    if (earlier) {
        struct stat made{};
        const bool owner_differs = ::fstat(fd, &made) != 0 || made.st_uid != earlier->st_uid ||
                                   made.st_gid != earlier->st_gid;
        if ((owner_differs && ::fchown(fd, earlier->st_uid, earlier->st_gid) != 0) ||
            ::fchmod(fd, earlier->st_mode & 07777) != 0 || !copy_extended_attributes(file, fd)) {
            discard();
            in_place = true;
            return std::nullopt;
        }
    }
    int error = write_all(fd, bytes);
    if (error == 0 && flush == Flush::to_disk && ::fsync(fd) != 0) error = errno;
    if (error != 0) {
        discard();
        return errno_text(error);
    }
    if (::close(fd) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        temporary.clear();
        return errno_text(error);
    }
    return std::nullopt;
}

}  // namespace

FileSetWrite::~FileSetWrite() {
    for (const Staged& file : staged_) {
        if (file.in_place_fd >= 0) ::close(file.in_place_fd);
        if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
    }
}

std::optional<std::string> FileSetWrite::stage(const fs::path& target, std::span<const std::uint8_t> bytes) {
    // The system would stop the name at the NUL and write another file than the one named.
    if (target.native().find('\0') != std::string::npos) return std::string(kNulBytePathError);
    auto file = follow_final_links(target);
    if (!file) return file.error();
    Staged entry{*file, {}, -1, bytes};

    struct stat earlier{};
    const bool exists = ::lstat(file->c_str(), &earlier) == 0;
    if (!exists && errno != ENOENT) return errno_text(errno);
    const fs::path folder_path = folder_of(*file);
    struct stat folder{};
    if (::stat(folder_path.c_str(), &folder) != 0) return errno_text(errno);

    bool in_place = false;
    if (exists) {
        if (S_ISDIR(earlier.st_mode)) return errno_text(EISDIR);
        if (!S_ISREG(earlier.st_mode)) return std::string(kNotRegularFileError);
        if (!trusted_in(folder, earlier.st_uid)) return errno_text(EACCES);
        // An existing file that we may not write stays as it is, and says so, exactly as a
        // direct write would: renaming over a read-only file would otherwise succeed. The
        // super-user passes every access check, so a file without any write bit counts as
        // read-only for it too.
        if (::faccessat(AT_FDCWD, file->c_str(), W_OK, AT_EACCESS) != 0) return errno_text(errno);
        if ((earlier.st_mode & 0222) == 0) return errno_text(EACCES);
        // Other hard links would keep the old content; a folder that takes no new names
        // cannot hold the temporary file; a file mounted from elsewhere cannot be renamed
        // over.
        in_place = earlier.st_nlink > 1 || earlier.st_dev != folder.st_dev ||
                   !folder_takes_new_names(folder_path, folder);
    }
    if (!in_place) {
        if (auto error = write_replacement(*file, exists ? &earlier : nullptr, bytes, flush_, entry.temporary,
                                           in_place))
            return error;
    }
    if (in_place) {
        if (auto error = open_in_place(*file, bytes.size(), entry.in_place_fd)) return error;
    }
    staged_.push_back(std::move(entry));
    return std::nullopt;
}

std::optional<FileSetWrite::Failure> FileSetWrite::commit() {
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        Staged& file = staged_[i];
        if (file.in_place_fd < 0) continue;
        const int error = write_in_place(file.in_place_fd, file.bytes, flush_);
        ::close(file.in_place_fd);
        file.in_place_fd = -1;
        if (error != 0) return Failure{i, errno_text(error)};
    }
    for (std::size_t i = 0; i < staged_.size(); ++i) {
        Staged& file = staged_[i];
        if (file.temporary.empty()) continue;
        if (::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
            const int error = errno;
            ::unlink(file.temporary.c_str());
            file.temporary.clear();
            // A file mounted over another (a bind mount of one file) cannot be renamed
            // over, and its folder's device does not tell: it is written in place.
            if (error != EBUSY) return Failure{i, errno_text(error)};
            int fd = -1;
            if (auto failed = open_in_place(file.target, file.bytes.size(), fd)) return Failure{i, std::move(*failed)};
            const int written = write_in_place(fd, file.bytes, flush_);
            ::close(fd);
            if (written != 0) return Failure{i, errno_text(written)};
            continue;
        }
        file.temporary.clear();
    }
    return std::nullopt;
}

std::optional<std::string> write_file_atomically(const fs::path& target, std::span<const std::uint8_t> bytes,
                                                 Flush flush) {
    FileSetWrite set(flush);
    if (auto error = set.stage(target, bytes)) return error;
    if (auto failed = set.commit()) return std::move(failed->error);
    return std::nullopt;
}

std::optional<std::string> write_file_atomically(const fs::path& target, std::string_view text, Flush flush) {
    return write_file_atomically(
        target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        flush);
}

}  // namespace ombrilane
