// Text files of the system: listings and data files written line by line,
// keyword and list files read line by line. Each open file holds one handle
// of the process's handle table (file_units.hpp) for as long as it is open,
// so that a fatal error can flush it. Closing happens in the destructor too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zirp {

class TextWriter {
 public:
  TextWriter() = default;
  ~TextWriter() { close(); }
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  TextWriter(TextWriter&& o) noexcept { *this = std::move(o); }
  TextWriter& operator=(TextWriter&& o) noexcept;

  // Creates `path` anew (an existing file is replaced). With unit 0 the
  // lowest free handle is taken; otherwise `unit` must be free.
  bool open(const std::string& path, int unit = 0);
  // Opens `path` for appending (created when missing).
  bool open_append(const std::string& path, int unit = 0);

  bool is_open() const { return file_ != nullptr; }
  int unit() const { return unit_; }

  void write(std::string_view text);
  void line(std::string_view text);  // text and a newline
  void flush();
  bool ok() const { return !failed_; }  // no write error so far
  bool close();  // false when a write or the close failed

 private:
  bool open_mode(const std::string& path, int unit, const char* mode);
  std::FILE* file_ = nullptr;
  int unit_ = 0;
  bool failed_ = false;
};

class TextReader {
 public:
  enum class Status { Ok, End, Error };

  TextReader() = default;
  ~TextReader() { close(); }
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  TextReader(TextReader&& o) noexcept { *this = std::move(o); }
  TextReader& operator=(TextReader&& o) noexcept;

  // Opens an existing file for reading; false when it cannot be opened.
  bool open(const std::string& path, int unit = 0);
  bool is_open() const { return file_ != nullptr; }
  int unit() const { return unit_; }

  // Reads the next line without its end-of-line character(s).
  // End at the end of the file, Error on a read failure. A last line
  // without a newline is still a line.
  Status getline(std::string& line);
  // The number of lines read since the file was opened.
  int64_t lines_read() const { return lines_; }
  void close();

 private:
  std::FILE* file_ = nullptr;
  int unit_ = 0;
  int64_t lines_ = 0;
};

// Writes one line (text and newline) on standard output.
void out_line(std::string_view text);

}  // namespace zirp
