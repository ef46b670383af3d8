// Framed record files: exact bytes, round trip, and damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/record_file.hpp"
#include "lib/text_file.hpp"

#include <sys/stat.h>

namespace zirp {
namespace {

std::string temp_path(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

// Reads through a streambuf iterator, which hands over each byte as it is, whitespace included. A
// file that can't be opened gives an empty vector.
std::vector<unsigned char> file_bytes(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void write_bytes(const std::string& p, const std::vector<unsigned char>& b) {
  // Opening truncates, so a shorter case leaves no tail of the one before it. The stream closes on
  // return, so the bytes are in the file before a reader opens it.
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST(RecordFile, ExactBytesAndRoundTrip) {
  std::string p = temp_path("zirp_record_test.bin");
  RecordWriter w;
  ASSERT_TRUE(w.open(p));
  RecordBuilder b;
  // The payload is 4 + 4 + 4 + 2 = 14 bytes, the length expected in both markers.
  b.i32(7).f32(1.5f).text("AB", 4).i16(-2);
  ASSERT_TRUE(w.write(b));
  ASSERT_TRUE(w.write(std::span<const std::byte>{}));  // empty record
  ASSERT_TRUE(w.close());

  const std::vector<unsigned char> expected = {
      14, 0, 0, 0,                 // length before
      7, 0, 0, 0,                  // 7
      0, 0, 0xc0, 0x3f,            // 1.5f
      'A', 'B', ' ', ' ',          // text blank-padded to 4
      0xfe, 0xff,                  // -2 as 16 bits
      14, 0, 0, 0,                 // length after
      0, 0, 0, 0, 0, 0, 0, 0};     // the empty record
  EXPECT_EQ(file_bytes(p), expected);

  RecordReader r;
  ASSERT_TRUE(r.open(p));
  std::vector<std::byte> rec;
  ASSERT_EQ(r.next(rec), RecordReader::Status::Ok);
  RecordCursor c(rec);
  int32_t i = 0;
  float f = 0;
  std::string s;
  int16_t h = 0;
  // The reads must repeat the builder's order and widths; together they use up all 14 bytes, which
  // complete() confirms.
  c.i32(i).f32(f).text(s, 4).i16(h);
  EXPECT_TRUE(c.complete());
  EXPECT_EQ(i, 7);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(s, "AB  ");
  EXPECT_EQ(h, -2);
  // 99 is a sentinel: a read past the end must leave its target untouched as well as clear ok().
  int32_t extra = 99;
  c.i32(extra);  // past the end of the record
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(extra, 99);
  // An empty record is Ok with no data, which keeps it distinct from End.
  ASSERT_EQ(r.next(rec), RecordReader::Status::Ok);
  EXPECT_TRUE(rec.empty());
  EXPECT_EQ(r.next(rec), RecordReader::Status::End);
  r.close();
  std::filesystem::remove(p);
}

TEST(RecordFile, DamagedFilesAreErrors) {
  const std::vector<unsigned char> good = {4, 0, 0, 0, 1, 2, 3, 4, 4, 0, 0, 0};
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    // Intact records to read before the error is due.
    int good_records;
  };
  std::vector<Case> cases = {
      {"cut inside the data", {good.begin(), good.begin() + 6}, 0},
      {"cut inside the closing marker", {good.begin(), good.begin() + 10}, 0},
      {"cut inside the leading marker of the second", {}, 1},
      {"markers differ", {4, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}, 0},
      {"length beyond the file", {0xff, 0xff, 0, 0, 1, 2, 3, 4, 0xff, 0xff, 0, 0}, 0},
      {"negative length", {0xf0, 0xff, 0xff, 0xff, 1, 2, 3, 4}, 0},
      {"stray bytes after a record", {}, 1},
  };
  // Cases 2 and 6 extend a whole good record and are filled in by index, so reordering the table
  // means changing these indices too.
  cases[2].bytes = good;
  // Two bytes of a four-byte marker: the file ends here, but the result must be Error, not End.
  cases[2].bytes.insert(cases[2].bytes.end(), {4, 0});
  cases[6].bytes = good;
  // The first four stray bytes read as the length 0x04030201, or 67305985, with only five bytes
  // behind it.
  cases[6].bytes.insert(cases[6].bytes.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
  std::string p = temp_path("zirp_record_damaged.bin");
  for (const auto& c : cases) {
    write_bytes(p, c.bytes);
    RecordReader r;
    ASSERT_TRUE(r.open(p));
    std::vector<std::byte> rec;
    for (int k = 0; k < c.good_records; ++k) ASSERT_EQ(r.next(rec), RecordReader::Status::Ok) << c.what;
    EXPECT_EQ(r.next(rec), RecordReader::Status::Error) << c.what;
    // In the cases with a good record first, rec still held its four bytes, so this shows that a
    // failure empties it.
    EXPECT_TRUE(rec.empty()) << c.what;
    EXPECT_FALSE(r.error_text().empty());
  }
  std::filesystem::remove(p);
  RecordReader missing;
  EXPECT_FALSE(missing.open(temp_path("zirp_no_such_record_file.bin")));
}

}  // namespace
}  // namespace zirp

namespace zirp {
namespace {

// A name that points at a FIFO or a directory is refused at once, never
// waited on.
TEST(RecordFile, SpecialFilesAreRefusedWithoutBlocking) {
  auto dir = std::filesystem::temp_directory_path() / "zirp_special_files";
  // A pipe left by an interrupted run would make mkfifo fail.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RecordReader r;
  // Nothing has the pipe open for writing, so a plain blocking open would hang the test here
  // instead of failing it.
  EXPECT_FALSE(r.open(fifo));
  EXPECT_FALSE(r.open(dir.string()));
  TextReader t;
  EXPECT_FALSE(t.open(fifo));
  EXPECT_FALSE(t.open(dir.string()));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zirp
