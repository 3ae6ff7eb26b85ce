// Little-endian fields read out of a file's bytes (WAV headers and the like).
// The caller makes sure the field lies inside bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qmtest {

inline std::uint16_t Le16(std::string_view bytes, std::size_t at) {
  return std::uint16_t(static_cast<unsigned char>(bytes[at]) |
                       static_cast<unsigned char>(bytes[at + 1]) << 8);
}

inline std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  return std::uint32_t(Le16(bytes, at)) | std::uint32_t(Le16(bytes, at + 2)) << 16;
}

} // namespace qmtest
