#pragma once
// Small text forms shared by the binary export's diagnostics: quoted string lists, byte
// lists and hexadecimal byte runs, and a buffered writer for standard error.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ombrilane {

// ["a", "b"]: each entry in double quotes, with backslash escapes for quotes, backslashes
// and control characters.
std::string quoted_list(std::span<const std::string> entries);

// [1, 2, 3] in decimal.
std::string decimal_byte_list(std::span<const std::uint8_t> bytes);

// "0A FF 03": two upper-case hexadecimal digits per byte, one blank between.
std::string hex_byte_run(std::span<const std::uint8_t> bytes);

// Collects trace lines and writes them to standard error in large pieces; a failed write
// is ignored. Flushes when destroyed.
class StderrTrace {
public:
    StderrTrace() = default;
    StderrTrace(const StderrTrace&) = delete;
    StderrTrace& operator=(const StderrTrace&) = delete;
    ~StderrTrace() { flush(); }

    // Appends one line; the line feed is added here.
    void line(std::string_view text);
    void flush();

private:
    std::string pending_;
};

}  // namespace ombrilane
