// Locating the first binary section of a CBF file. The boundary line is
// searched through the caller's block stream; the MIME header after it is
// read by CBFlib's parser through a stdio stream whose reads go to the same
// file (pread at the stream's own offset), and the parser's end position
// becomes the start of the search for the binary data.
#include "image/cbf_locator.hpp"

#include <cctype>
#include <cstdio>

#include "image/cbf_format.hpp"

extern "C" {
#include <cbf_tree.h>  // the MIME header declarations need cbf_node
#include <cbf_read_mime.h>
}

namespace zirp {
namespace {

// Moves `blocks` past the boundary line; false when there is none.
bool skip_boundary_line(BlockStream& blocks) {
  const std::string_view boundary = cbf::kBoundary;
  bool line_start = blocks.position() == 0;
  size_t matched = 0;
  uint8_t b = 0;
  while (blocks.next(b)) {
    if (matched > 0 || line_start) {
      if (b == static_cast<uint8_t>(boundary[matched])) {
        if (++matched == boundary.size()) break;
        continue;
      }
      matched = 0;
    }
    line_start = b == '\n' || b == '\r';
  }
  if (matched != boundary.size()) return false;
  while (blocks.next(b)) {
    if (b == '\n') return true;
  }
  return false;
}

// A read-only stdio stream over the file from a given offset on.
struct StreamState {
  const BlockFile* file;
  int64_t offset;
};

ssize_t stream_read(void* cookie, char* buf, size_t size) {
  auto* s = static_cast<StreamState*>(cookie);
  int64_t got = s->file->read_at(s->offset, {reinterpret_cast<std::byte*>(buf), size});
  if (got < 0) return -1;
  s->offset += got;
  return static_cast<ssize_t>(got);
}

int stream_seek(void* cookie, off64_t* position, int whence) {
  auto* s = static_cast<StreamState*>(cookie);
  int64_t to = 0;
  if (whence == SEEK_SET) {
    to = *position;
  } else if (whence == SEEK_CUR) {
    to = s->offset + *position;
  } else if (whence == SEEK_END) {
    to = s->file->size() + *position;
  } else {
    return -1;
  }
  if (to < 0) return -1;
  s->offset = to;
  *position = to;
  return 0;
}

ssize_t discard(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

// Where the parser's complaints go: nowhere. The parser frees the text of a
// complaint only after writing it to a log stream, so one is always given.
std::FILE* discarding_log() {
  static std::FILE* const log = fopencookie(nullptr, "w", {nullptr, discard, nullptr, nullptr});
  return log;
}

std::string upper(const char* text) {
  std::string s = text != nullptr ? text : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int32_t fcb_next_binary(const BlockFile& file, BlockStream& blocks, BinarySection& section) {
  section = BinarySection{};
  if (!skip_boundary_line(blocks)) return 1;

  StreamState state{&file, blocks.position()};
  cookie_io_functions_t io{stream_read, nullptr, stream_seek, nullptr};
  std::FILE* stream = fopencookie(&state, "r", io);
  if (stream == nullptr) return 2;
  cbf_file* cf = nullptr;
  if (cbf_make_file(&cf, stream) != 0 || cf == nullptr) {
    std::fclose(stream);
    return 2;
  }
  cf->logfile = discarding_log();  // the parser's complaints are not ours to print

  int encoding = 0, bits = 0, sign = 0, real = 0;
  size_t size = 0, dimover = 0, dimfast = 0, dimmid = 0, dimslow = 0, padding = 0;
  long id = 0;
  char digest[25] = {};
  unsigned int compression = 0;
  const char* byte_order = nullptr;
  int status = cbf_parse_mimeheader(cf, &encoding, &size, &id, digest, &compression, &bits, &sign,
                                    &real, &byte_order, &dimover, &dimfast, &dimmid, &dimslow,
                                    &padding);
  long end = 0;
  if (status == 0) status = cbf_get_fileposition(cf, &end);
  cbf_free_file(&cf);  // closes the stream
  if (status != 0) return 3;

  section.encoding = encoding;
  section.compression = static_cast<int32_t>(compression);
  section.byte_order = upper(byte_order);
  // A size beyond int64 cannot be a dimension; keep it out of range.
  auto dim = [](size_t d) { return d > static_cast<size_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(d); };
  section.fastest = dim(dimfast);
  section.second = dim(dimmid);
  section.size = dim(size);
  section.elements = dim(dimover);
  section.padding = dim(padding);
  section.data_offset = end;
  return 0;
}

}  // namespace zirp
