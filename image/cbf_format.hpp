// Constants of the CBF image form that the CBF reader accepts and the CBF
// writer produces: one MIME-headed binary section of signed 32-bit integers,
// byte-offset compressed, little-endian, in a file of 4096-byte blocks.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zirp::cbf {

inline constexpr int64_t kBlockLength = 4096;

// The first bytes of every CBF file; letters compare without regard to case.
inline constexpr std::string_view kSignature = "###CBF: ";

// The line that opens a binary section's MIME header, and the one after the
// binary data that closes the section.
inline constexpr std::string_view kBoundary = "--CIF-BINARY-FORMAT-SECTION--";
inline constexpr std::string_view kClosingBoundary = "--CIF-BINARY-FORMAT-SECTION----";

// The four bytes that start the binary data (MARKBYTES).
inline constexpr std::array<uint8_t, 4> kMarkBytes = {0x0C, 0x1A, 0x04, 0xD5};

// MIME header codes as the header parser reports them: transfer encoding
// BINARY and conversions "x-CBF_BYTE_OFFSET".
inline constexpr int32_t kEncodingBinary = 1;
inline constexpr int32_t kCompressionByteOffset = 0x70;

// Largest image dimension the reader accepts.
inline constexpr int64_t kMaxDimension = 32767;

}  // namespace zirp::cbf
