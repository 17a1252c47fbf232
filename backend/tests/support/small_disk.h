#pragma once
// A small file system that fills up, for the suites of failed writes: a tmpfs of 64 KiB
// where the suite may mount one (as the super-user), otherwise a limit on the size of the
// files this process and its children write, which fails a write past it the way a full
// disk does, only with "File too large" as the text.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/test_pictures.h"

namespace ombrilane::testing {

class SmallDisk {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;

    SmallDisk() : path_(dir_ / "disk") {
        std::filesystem::create_directories(path_);
        if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0) {
            mounted_ = true;
            return;
        }
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        struct rlimit limit = old_limit_;
        limit.rlim_cur = kCapacity;
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(path_.c_str(), MNT_DETACH);
        } else {
            ::setrlimit(RLIMIT_FSIZE, &old_limit_);
            std::signal(SIGXFSZ, old_handler_);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // A real small file system, on which room can be reserved before a write.
    bool is_file_system() const { return mounted_; }
    // More bytes than the disk holds.
    static std::vector<std::uint8_t> too_much() { return std::vector<std::uint8_t>(2 * kCapacity, 0x5A); }
    // The error text of a write that does not fit.
    const char* full_text() const { return mounted_ ? "No space left on device" : "File too large"; }

private:
    TempDir dir_;
    std::filesystem::path path_;
    bool mounted_ = false;
    struct rlimit old_limit_{};
    void (*old_handler_)(int) = SIG_DFL;
};

}  // namespace ombrilane::testing
