// Read-only access to an image file as fixed-length blocks, addressed by
// block number (0-based), through a caller-owned buffer of one block, or as
// plain byte ranges. The file is connected to a handle of the process for as
// long as it is open and closed by the destructor. Reads use pread, so one
// object never moves a shared file position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zirp {

class BlockFile {
 public:
  BlockFile() = default;
  ~BlockFile() { close(); }
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Opens `path` read-only on handle `unit` (0: the lowest free handle).
  // False when the file cannot be opened or is not a regular file.
  bool open(const std::string& path, int unit = 0);
  bool is_open() const { return fd_ >= 0; }
  int64_t size() const { return size_; }

  // Reads block `k` of `buf.size()` bytes. Returns the number of bytes
  // present (less than a block only for the last, partly present block; the
  // rest of buf is then zero), 0 for a block wholly past the end, and -1 on
  // a read error.
  int64_t read_block(int64_t k, std::span<std::byte> buf) const;

  // Reads `buf.size()` bytes at `offset`; returns the bytes read (fewer at
  // the end of the file; the rest of buf is zero) or -1 on a read error.
  int64_t read_at(int64_t offset, std::span<std::byte> buf) const;

  void close();

 private:
  int fd_ = -1;
  int unit_ = 0;
  int64_t size_ = 0;
};

}  // namespace zirp
