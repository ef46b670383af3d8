// Line-oriented text files connected to handles of the process table.
#include "lib/text_file.hpp"

#include <cerrno>

#include "lib/file_units.hpp"

namespace zirp {

// Writes and reads text files by line, each object owning one stream and its handle number, taken
// by open_on_unit and given back by close_on_unit. The writer records failures in failed_ and
// reports them through ok and close, while the reader returns a status per line. Moving transfers
// ownership and empties the source, whose destructor then has nothing to close.
TextWriter& TextWriter::operator=(TextWriter&& o) noexcept {
  if (this != &o) {
    close();
    file_ = o.file_;
    unit_ = o.unit_;
    failed_ = o.failed_;
    o.file_ = nullptr;
    o.unit_ = 0;
    o.failed_ = false;
  }
  return *this;
}

bool TextWriter::open_mode(const std::string& path, int unit, const char* mode) {
  close();
  // Errors of the previous file are forgotten here, so its close result must be taken before
  // reopening.
  failed_ = false;
  file_ = open_on_unit(path, mode, unit, unit_);
  return file_ != nullptr;
}

bool TextWriter::open(const std::string& path, int unit) { return open_mode(path, unit, "w"); }

bool TextWriter::open_append(const std::string& path, int unit) {
  return open_mode(path, unit, "a");
}

void TextWriter::write(std::string_view text) {
  if (file_ == nullptr) {
    failed_ = true;
    return;
  }
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
    failed_ = true;
}

void TextWriter::line(std::string_view text) {
  write(text);
  if (file_ != nullptr && std::fputc('\n', file_) == EOF) failed_ = true;
}

void TextWriter::flush() {
  if (file_ != nullptr && std::fflush(file_) != 0) failed_ = true;
}

// A second call finds no file and returns the recorded verdict again.
bool TextWriter::close() {
  if (file_ == nullptr) return !failed_;
  if (!close_on_unit(file_, unit_)) failed_ = true;
  file_ = nullptr;
  unit_ = 0;
  return !failed_;
}

TextReader& TextReader::operator=(TextReader&& o) noexcept {
  if (this != &o) {
    close();
    file_ = o.file_;
    unit_ = o.unit_;
    lines_ = o.lines_;
    o.file_ = nullptr;
    o.unit_ = 0;
    o.lines_ = 0;
  }
  return *this;
}

bool TextReader::open(const std::string& path, int unit) {
  close();
  lines_ = 0;
  file_ = open_on_unit(path, "r", unit, unit_, true);
  return file_ != nullptr;
}

TextReader::Status TextReader::getline(std::string& line) {
  line.clear();
  if (file_ == nullptr) return Status::Error;
  // Tells an empty line from the end of the file: a file of "a" and one empty line yields "a",
  // then an empty line, then End.
  bool any = false;
  for (;;) {
    int c = getc_unlocked(file_);  // one reader per file
    if (c == EOF) {
      if (std::ferror(file_)) return Status::Error;
      break;
    }
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (!any) return Status::End;
  // Drops one carriage return, so lines ending in CR LF read like those ending in LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ++lines_;
  return Status::Ok;
}

void TextReader::close() {
  if (file_ == nullptr) return;
  close_on_unit(file_, unit_);
  file_ = nullptr;
  unit_ = 0;
}

void out_line(std::string_view text) {
  // One call per line keeps lines of different threads whole.
  std::string s;
  s.reserve(text.size() + 1);
  s.append(text);
  s.push_back('\n');
  std::fwrite(s.data(), 1, s.size(), stdout);
}

}  // namespace zirp
