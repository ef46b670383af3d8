// Sequential record files exchanged between programs: each record is framed
// by its length in bytes as a 4-byte little-endian integer before and after
// it. RecordBuilder lays out one record field by field, RecordCursor takes
// one apart, RecordWriter and RecordReader move records to and from a file.
// The reader checks both length markers against each other and against the
// bytes left in the file, so a short, truncated or garbled record is
// reported as an error, never returned as data.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zirp {

static_assert(std::endian::native == std::endian::little,
              "record files are little-endian; this build assumes a little-endian host");

class RecordBuilder {
 public:
  RecordBuilder& i16(int16_t v) { return raw(&v, sizeof v); }
  RecordBuilder& i32(int32_t v) { return raw(&v, sizeof v); }
  RecordBuilder& i64(int64_t v) { return raw(&v, sizeof v); }
  RecordBuilder& f32(float v) { return raw(&v, sizeof v); }
  RecordBuilder& f64(double v) { return raw(&v, sizeof v); }
  RecordBuilder& i32s(std::span<const int32_t> v) { return raw(v.data(), v.size_bytes()); }
  RecordBuilder& f32s(std::span<const float> v) { return raw(v.data(), v.size_bytes()); }
  RecordBuilder& f64s(std::span<const double> v) { return raw(v.data(), v.size_bytes()); }
  RecordBuilder& bytes(std::span<const std::byte> v) { return raw(v.data(), v.size()); }
  // A text of exactly `width` characters: cut or blank-padded.
  RecordBuilder& text(std::string_view s, size_t width);

  std::span<const std::byte> data() const { return buf_; }
  size_t size() const { return buf_.size(); }
  void clear() { buf_.clear(); }

 private:
  RecordBuilder& raw(const void* p, size_t n) {
    const auto* b = static_cast<const std::byte*>(p);
    buf_.insert(buf_.end(), b, b + n);
    return *this;
  }
  std::vector<std::byte> buf_;
};

// Reads fields in order from one record. Reading past the end of the record
// sets the failed flag and leaves the variable unchanged.
class RecordCursor {
 public:
  explicit RecordCursor(std::span<const std::byte> rec) : rec_(rec) {}

  RecordCursor& i16(int16_t& v) { return raw(&v, sizeof v); }
  RecordCursor& i32(int32_t& v) { return raw(&v, sizeof v); }
  RecordCursor& i64(int64_t& v) { return raw(&v, sizeof v); }
  RecordCursor& f32(float& v) { return raw(&v, sizeof v); }
  RecordCursor& f64(double& v) { return raw(&v, sizeof v); }
  RecordCursor& i32s(std::span<int32_t> v) { return raw(v.data(), v.size_bytes()); }
  RecordCursor& f32s(std::span<float> v) { return raw(v.data(), v.size_bytes()); }
  RecordCursor& f64s(std::span<double> v) { return raw(v.data(), v.size_bytes()); }
  RecordCursor& bytes(std::span<std::byte> v) { return raw(v.data(), v.size()); }
  RecordCursor& text(std::string& s, size_t width);

  bool ok() const { return ok_; }
  size_t remaining() const { return rec_.size() - pos_; }
  // True when every byte was read and nothing failed.
  bool complete() const { return ok_ && pos_ == rec_.size(); }

 private:
  RecordCursor& raw(void* p, size_t n) {
    if (!ok_ || n > rec_.size() - pos_) {
      ok_ = false;
      return *this;
    }
    std::memcpy(p, rec_.data() + pos_, n);
    pos_ += n;
    return *this;
  }
  std::span<const std::byte> rec_;
  size_t pos_ = 0;
  bool ok_ = true;
};

class RecordWriter {
 public:
  RecordWriter() = default;
  ~RecordWriter() { close(); }
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Creates `path` anew on handle `unit` (0: the lowest free handle).
  bool open(const std::string& path, int unit = 0);
  bool is_open() const { return file_ != nullptr; }
  bool write(std::span<const std::byte> record);
  bool write(const RecordBuilder& b) { return write(b.data()); }
  bool ok() const { return !failed_; }
  bool close();  // false when a write or the close failed

 private:
  std::FILE* file_ = nullptr;
  int unit_ = 0;
  bool failed_ = false;
};

class RecordReader {
 public:
  enum class Status { Ok, End, Error };

  RecordReader() = default;
  ~RecordReader() { close(); }
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Opens an existing file on handle `unit` (0: the lowest free handle).
  bool open(const std::string& path, int unit = 0);
  bool is_open() const { return file_ != nullptr; }

  // Reads the next record into `record` (its storage is reused). End when
  // the file ends exactly between records; Error for a cut or garbled
  // record, with a short reason in error_text().
  Status next(std::vector<std::byte>& record);
  const std::string& error_text() const { return error_; }
  void close();

 private:
  Status fail(const char* why);
  std::FILE* file_ = nullptr;
  int unit_ = 0;
  int64_t left_ = 0;  // bytes not yet read
  std::string error_;
};

}  // namespace zirp
