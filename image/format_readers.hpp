// The format readers behind the front end getfrm, in the order in which a
// blank format word tries them. Each returns IER (image_types.hpp), sets the
// header as its format allows, never writes more than iframe.size() pixels
// (0 asks for the header alone), closes its file on every path and prints
// only when idiag is non-zero. All are re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "image/block_file.hpp"
#include "image/image_types.hpp"

namespace zirp {

// "GENERIC": the detector-data plug-in (generic_plugin.hpp).
int32_t generic_getfrm(std::string_view name, std::span<int32_t> iframe, ImageHeader& header);
// "CBF": byte-offset compressed CBF images.
int32_t fcb_read(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
                 ImageHeader& header);
// "TIFF": works on a file the front end has opened as blocks of
// block.size() bytes (2048); the front end closes it.
int32_t tiff_rf(int idiag, const BlockFile& file, std::span<std::byte> block,
                std::span<int32_t> iframe, ImageHeader& header);
int32_t smv(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
            ImageHeader& header);
int32_t mar345(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
               ImageHeader& header);
int32_t raxis(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
              ImageHeader& header);
int32_t bruker(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
               ImageHeader& header);
int32_t stoe(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
             ImageHeader& header);
int32_t mar(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
            ImageHeader& header);
int32_t ccp4(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
             ImageHeader& header);
// "HARVARD".
int32_t xengen(int idiag, int ifile, std::string_view name, std::span<int32_t> iframe,
               ImageHeader& header);

}  // namespace zirp
