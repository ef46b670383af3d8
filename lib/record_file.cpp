// Framed sequential record files (see record_file.hpp).
#include "lib/record_file.hpp"

#include <sys/stat.h>

#include "lib/file_units.hpp"

namespace zirp {

// Text fields are cut or padded to a fixed width on the way in and keep their padding when read
// back. The writer remembers a failure until its next open, so one check at close covers the whole
// file. The reader counts down the size taken at open and tests each length against it before
// reading data; an error sets the count to zero, so further calls on the open file report End.
RecordBuilder& RecordBuilder::text(std::string_view s, size_t width) {
  size_t n = s.size() < width ? s.size() : width;
  raw(s.data(), n);
  buf_.insert(buf_.end(), width - n, std::byte{' '});
  return *this;
}

RecordCursor& RecordCursor::text(std::string& s, size_t width) {
  // Comparing with the remaining bytes avoids the overflow that pos_ + width could have. With 6 of
  // 10 bytes consumed, width 4 passes and 5 fails.
  if (!ok_ || width > rec_.size() - pos_) {
    ok_ = false;
    return *this;
  }
  s.assign(reinterpret_cast<const char*>(rec_.data() + pos_), width);
  pos_ += width;
  return *this;
}

bool RecordWriter::open(const std::string& path, int unit) {
  close();
  failed_ = false;
  file_ = open_on_unit(path, "wb", unit, unit_);
  return file_ != nullptr;
}

bool RecordWriter::write(std::span<const std::byte> record) {
  if (file_ == nullptr || record.size() > 0x7fffffffu) {
    failed_ = true;
    return false;
  }
  uint32_t n = static_cast<uint32_t>(record.size());
  bool good = std::fwrite(&n, 4, 1, file_) == 1;
  // An empty record is just its two zero markers, 8 bytes in all.
  if (good && n > 0) good = std::fwrite(record.data(), 1, n, file_) == n;
  if (good) good = std::fwrite(&n, 4, 1, file_) == 1;
  if (!good) failed_ = true;
  return good;
}

bool RecordWriter::close() {
  // A repeated close still returns the earlier outcome.
  if (file_ == nullptr) return !failed_;
  if (!close_on_unit(file_, unit_)) failed_ = true;
  file_ = nullptr;
  unit_ = 0;
  return !failed_;
}

bool RecordReader::open(const std::string& path, int unit) {
  close();
  error_.clear();
  file_ = open_on_unit(path, "rb", unit, unit_, true);
  if (file_ == nullptr) return false;
  struct stat st {};
  fstat(fileno(file_), &st);
  left_ = static_cast<int64_t>(st.st_size);
  return true;
}

RecordReader::Status RecordReader::fail(const char* why) {
  error_ = why;
  left_ = 0;
  return Status::Error;
}

RecordReader::Status RecordReader::next(std::vector<std::byte>& record) {
  record.clear();
  if (file_ == nullptr) return fail("file not open");
  if (left_ == 0) return Status::End;
  if (left_ < 8) return fail("file ends inside a record marker");
  uint32_t head = 0, tail = 0;
  if (std::fread(&head, 4, 1, file_) != 1) return fail("read error");
  left_ -= 4;
  if (head > 0x7fffffffu) return fail("invalid record length");
  // The extra 4 bytes are the closing marker. Testing before the resize keeps a garbled length
  // from forcing a huge allocation: in a 20-byte file 16 bytes remain after the first marker, so
  // 12 is the longest record accepted.
  if (static_cast<int64_t>(head) + 4 > left_) return fail("file ends inside a record");
  record.resize(head);
  if ((head > 0 && std::fread(record.data(), 1, head, file_) != head) ||
      std::fread(&tail, 4, 1, file_) != 1) {
    record.clear();
    return fail("read error");
  }
  left_ -= static_cast<int64_t>(head) + 4;
  if (tail != head) {
    record.clear();
    return fail("record length markers differ");
  }
  return Status::Ok;
}

void RecordReader::close() {
  if (file_ == nullptr) return;
  close_on_unit(file_, unit_);
  file_ = nullptr;
  unit_ = 0;
  left_ = 0;
}

}  // namespace zirp
