#pragma once
// The places where a save must write into the user's file rather than past it: a symbolic
// link, a second hard link, a 0640 file (owned by another user when the suites run as the
// super-user), and a read-only folder that holds a writable file. Every writer of the
// program is run through each of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "support/test_pictures.h"

namespace ombrilane::testing {

// A part of the program that writes files: which files it writes under a folder (the first
// is the one whose identity is checked) and how it writes there.
struct FileWriter {
    std::string name;
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& dir)> files;
    // Writes new content, choosing it from `wanted` where the writer lets its caller choose;
    // answers the bytes the first file must now hold, or the writer's error text.
    std::function<Result<std::vector<std::uint8_t>>(const std::filesystem::path& dir,
                                                    const std::vector<std::uint8_t>& wanted)>
        write;
};

enum class FileSituation { symbolic_link, hard_link, mode_0640, read_only_folder };

inline const char* situation_name(FileSituation situation) {
    switch (situation) {
        case FileSituation::symbolic_link: return "symbolic link";
        case FileSituation::hard_link: return "hard link";
        case FileSituation::mode_0640: return "0640 file";
        case FileSituation::read_only_folder: return "read-only folder";
    }
    return "?";
}

// A user other than the suite's, for the owner that a save must keep.
inline constexpr uid_t kOtherUser = 12345;
inline constexpr gid_t kOtherGroup = 23456;

inline struct stat stat_of(const std::filesystem::path& path) {
    struct stat info{};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

inline void check_writer_keeps_identity(const FileWriter& writer, FileSituation situation) {
    namespace fs = std::filesystem;
    SCOPED_TRACE(writer.name + ", " + situation_name(situation));
    TempDir dir;
    const std::vector<fs::path> files = writer.files(dir.path());
    const fs::path file = files.front();
    const fs::path folder = file.parent_path();
    fs::create_directories(folder);
    const std::vector<std::uint8_t> old_bytes{'o', 'l', 'd'};
    const std::vector<std::uint8_t> wanted{'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's', '\n'};
    const bool super_user = ::geteuid() == 0;

    switch (situation) {
        case FileSituation::symbolic_link: {
            const fs::path real = dir / "elsewhere" / "real file";
            fs::create_directories(real.parent_path());
            write_bytes(real, old_bytes);
            const fs::path link_text = fs::relative(real, folder);  // resolved from the link's folder
            fs::create_symlink(link_text, file);
            const auto written = writer.write(dir.path(), wanted);
            ASSERT_TRUE(written) << written.error();
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file))) << "the link stays a link";
            EXPECT_EQ(fs::read_symlink(file), link_text);
            EXPECT_EQ(read_bytes(real), *written);
            EXPECT_EQ(read_bytes(file), *written);
            break;
        }
        case FileSituation::hard_link: {
            write_bytes(file, old_bytes);
            const fs::path other = dir / "other name";
            fs::create_hard_link(file, other);
            const auto written = writer.write(dir.path(), wanted);
            ASSERT_TRUE(written) << written.error();
            EXPECT_EQ(read_bytes(file), *written);
            EXPECT_EQ(read_bytes(other), *written);
            EXPECT_TRUE(fs::equivalent(file, other));
            EXPECT_EQ(fs::hard_link_count(file), 2u);
            break;
        }
        case FileSituation::mode_0640: {
            write_bytes(file, old_bytes);
            ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
            if (super_user) {
                ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherGroup), 0);
            }
            const struct stat before = stat_of(file);
            const auto written = writer.write(dir.path(), wanted);
            ASSERT_TRUE(written) << written.error();
            const struct stat after = stat_of(file);
            EXPECT_EQ(after.st_mode & 07777, 0640u);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_EQ(read_bytes(file), *written);
            break;
        }
        case FileSituation::read_only_folder: {
            for (const fs::path& f : files) {
                write_bytes(f, old_bytes);
                ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
            }
            const ino_t inode = stat_of(file).st_ino;
            ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
            const auto written = writer.write(dir.path(), wanted);
            ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
            ASSERT_TRUE(written) << written.error();
            EXPECT_EQ(read_bytes(file), *written);
            EXPECT_EQ(stat_of(file).st_ino, inode) << "written in place";
            EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator())),
                      files.size())
                << "nothing added to the folder";
            break;
        }
    }
}

inline void check_writer_in_every_situation(const FileWriter& writer) {
    for (const FileSituation situation : {FileSituation::symbolic_link, FileSituation::hard_link,
                                          FileSituation::mode_0640, FileSituation::read_only_folder}) {
        check_writer_keeps_identity(writer, situation);
    }
}

}  // namespace ombrilane::testing
