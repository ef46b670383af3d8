// Worker parameter files: the writer's file, the reader's checks (see
// parameter_file.hpp).
#include "worker/parameter_file.hpp"

#include <algorithm>

namespace zirp {
namespace {

// Writes a step's collected records between the version text and the library name, and reads them
// back in the same order. A read runs open, the field list, then finish. ok_ carries the first
// failure through every later step, so the status is needed only at the end; opened_ and outside_
// keep the reason.
constexpr size_t kVersionWidth = 40;

}  // namespace

bool ParameterFileWriter::write(const std::string& path, int unit, std::string_view version,
                                std::string_view library) {
  if (short_array_) return false;
  RecordWriter file;
  if (!file.open(path, unit)) return false;
  file.write(RecordBuilder().text(version, kVersionWidth));
  for (const RecordBuilder& r : records_) file.write(r);
  const std::string_view name = trim_right(library);
  file.write(RecordBuilder().i32(static_cast<int32_t>(name.size())));
  if (!name.empty()) file.write(RecordBuilder().text(name, name.size()));
  return file.close();
}

bool ParameterFileReader::open(const std::string& path, std::string_view version,
                               std::string& found) {
  found.clear();
  if (!file_.open(path)) {
    opened_ = ParameterFileStatus::CannotOpen;
  } else if (!next(1, kVersionWidth)) {
    opened_ = ParameterFileStatus::CannotRead;
  } else {
    found.assign(reinterpret_cast<const char*>(record_.data()), kVersionWidth);
    std::string own(version.substr(0, std::min(version.size(), kVersionWidth)));
    own.resize(kVersionWidth, ' ');
    opened_ = found == own ? ParameterFileStatus::Ok : ParameterFileStatus::WrongVersion;
  }
  ok_ = opened_ == ParameterFileStatus::Ok;
  return ok_;
}

bool ParameterFileReader::in_record() {
  if (ok_ && !record_open_) {
    // Any length is accepted here, since the fields are still to be walked; end_record makes the
    // check.
    ok_ = file_.next(record_) == RecordReader::Status::Ok;
    cursor_ = RecordCursor(record_);
    record_open_ = true;
  }
  return ok_;
}

void ParameterFileReader::end_record() {
  // in_record comes first so that a record with no fields is still consumed.
  ok_ = in_record() && cursor_.complete();
  record_open_ = false;
}

bool ParameterFileReader::next(int64_t n, size_t size) {
  // ok_ is tested first, so nothing more is read after a failure. Three entries of 4 bytes need a
  // record of exactly 12.
  ok_ = ok_ && n >= 0 && file_.next(record_) == RecordReader::Status::Ok &&
        static_cast<int64_t>(record_.size()) == n * static_cast<int64_t>(size);
  return ok_;
}

bool ParameterFileReader::next_records(int64_t n, size_t size) {
  ok_ = ok_ && n >= 0;
  rows_.clear();
  for (int64_t i = 0; i < n && next(1, size); ++i) rows_.push_back(record_);
  return ok_;
}

int64_t ParameterFileReader::count_of(const void* member) const {
  for (const auto& [m, n] : counts_) {
    // Counts are matched by the member's address, so the list must count the same member before
    // its counted_rows.
    if (m == member) return n;
  }
  return -1;  // no count written before: refused
}

ParameterFileStatus ParameterFileReader::finish(std::string& library, std::string& outside) {
  outside.clear();
  if (opened_ != ParameterFileStatus::Ok) return opened_;
  // Tested before the name is read: the walk stopped early, so the next record need not be the
  // name's length.
  if (!outside_.empty()) {
    outside = outside_;
    file_.close();
    return ParameterFileStatus::OutOfRange;
  }
  int32_t length = 0;
  library.clear();
  if (next(1, 4)) RecordCursor(record_).i32(length);
  if (ok_ && length > 0 && next(1, static_cast<size_t>(length))) {
    library.assign(reinterpret_cast<const char*>(record_.data()), record_.size());
  }
  // A negative length skips the name and fails here; 0 passes with library empty.
  ok_ = ok_ && length >= 0;
  file_.close();
  return ok_ ? ParameterFileStatus::Ok : ParameterFileStatus::CannotRead;
}

}  // namespace zirp
