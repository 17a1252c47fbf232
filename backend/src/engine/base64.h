#pragma once
// Base64 for the preview PNG that travels inside the conversion's JSON answer.
#include <cstdint>
#include <span>
#include <string>

namespace ombrilane {

// Standard alphabet, '=' padding, no line breaks. The text holds only characters that a
// JSON string carries as they are.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace ombrilane
