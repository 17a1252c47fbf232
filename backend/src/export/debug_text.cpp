/*
 * Builds the text forms for the export's diagnostics and buffers trace lines for standard error.
 * Each list builder puts ", " before every entry except the first, so an empty span gives "[]", or
 * an empty string for the hex run. StderrTrace collects lines in one string and writes them out
 * when 64 KiB has gathered, on flush, or when it is destroyed.
 */
#include "export/debug_text.h"

#include <cstdio>

#include "common/hex_digit.h"

namespace ombrilane {

namespace {

// Threshold in bytes. line() checks it only after appending, so a single line longer than this is
// still written whole.
constexpr std::size_t kTraceChunk = 64 * 1024;

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u{";
                    if (c >= 0x10) out += "0123456789abcdef"[c >> 4];
                    out += "0123456789abcdef"[c & 15];
                    out += '}';
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

}  // namespace

std::string quoted_list(std::span<const std::string> entries) {
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ", ";
        append_quoted(out, entries[i]);
    }
    out += ']';
    return out;
}

std::string decimal_byte_list(std::span<const std::uint8_t> bytes) {
    std::string out = "[";
    // A byte needs at most three digits plus ", ", so five characters per byte is an upper bound.
    out.reserve(2 + 5 * bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        const unsigned v = bytes[i];
        // Digits are produced by hand and leading zeros are dropped. 205 gives '2', then 205 / 10
        // % 10 = '0', then '5'. 42 skips the hundreds digit.
        if (v >= 100) out += static_cast<char>('0' + v / 100);
        if (v >= 10) out += static_cast<char>('0' + v / 10 % 10);
        out += static_cast<char>('0' + v % 10);
    }
    out += ']';
    return out;
}

std::string hex_byte_run(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += kUpperHexDigits[bytes[i] >> 4];
        out += kUpperHexDigits[bytes[i] & 15];
    }
    return out;
}

void StderrTrace::line(std::string_view text) {
    pending_ += text;
    pending_ += '\n';
    if (pending_.size() >= kTraceChunk) flush();
}

void StderrTrace::flush() {
    // An empty buffer skips both the write and the fflush. The fflush pushes each chunk out before
    // the buffer is cleared for reuse.
    if (pending_.empty()) return;
    std::fwrite(pending_.data(), 1, pending_.size(), stderr);
    std::fflush(stderr);
    pending_.clear();
}

}  // namespace ombrilane
