// The ZODUVA job's result file bin1_nn.tmp: an image record holds the
// basis with a, b, c as rows (a_x, b_x, c_x, a_y, ...) and the segments
// array by array, and the readers give back the job's rows whole.
#include "indexing/job_tables.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"

namespace zirp {
namespace {

using test::ScratchDir;

TEST(JobTables, ResultFileHoldsTheBasisAsRowsAndReadsBackWhole) {
  JobImage m;
  m.name = "img_01";
  m.first_spot = 0;
  m.NSPOT = 1;
  m.NBKG = 5000;
  m.NSTRONG = 70;
  m.indexed = 1;
  m.trusted = 1;
  ImageGeometry& g = m.geometry;
  g.wavelength = 1.5f;
  g.beam = {0.0f, 0.001f, 0.6667f};
  // Columns a = (11, 12, 13), b = (21, 22, 23), c = (31, 32, 33).
  g.basis = {11, 12, 13, 21, 22, 23, 31, 32, 33};
  g.ORGX = 100.5f;
  g.ORGY = 200.25f;
  g.F = 90.0f;
  g.segments = {{identity3<float>(), 1.0f, 2.0f, 3.0f}, {identity3<float>(), 4.0f, 5.0f, 6.0f}};
  JobSpots spots;
  spots.resize(1);
  spots.x[0] = 7.5f;
  spots.y[0] = 8.5f;
  spots.strength[0] = 99.0f;
  spots.segment[0] = 2;
  spots.hkl[0] = {1, -2, 3};

  ScratchDir dir;
  const std::string path = dir.file("bin1_01.tmp");
  {
    RecordWriter out;
    ASSERT_TRUE(out.open(path));
    ASSERT_TRUE(write_job_tables(out, 8, std::span(&m, 1), spots, 1.0f, 2.0f));
    ASSERT_TRUE(out.close());
  }
  RecordReader in;
  ASSERT_TRUE(in.open(path));
  std::vector<std::byte> rec;
  int32_t images = 0, nspots = 0;
  ASSERT_EQ(in.next(rec), RecordReader::Status::Ok);
  ASSERT_TRUE(get_job_header(rec, images, nspots));
  EXPECT_EQ(images, 1);
  EXPECT_EQ(nspots, 1);

  ASSERT_EQ(in.next(rec), RecordReader::Status::Ok);
  // The name, six counts, 25 reals and 12 reals for each of the 2 segments.
  ASSERT_EQ(rec.size(), size_t{8 + 6 * 4 + 4 * (25 + 12 * 2)});
  // The basis starts after the name, six counts, the wavelength and beam.
  float basis[9];
  std::memcpy(basis, rec.data() + 8 + 6 * 4 + 4 * 4, sizeof basis);
  EXPECT_EQ(std::vector<float>(basis, basis + 9),
            (std::vector<float>{11, 21, 31, 12, 22, 32, 13, 23, 33}));
  JobImage back;
  back.geometry.segments.resize(2);
  ASSERT_TRUE(get_job_image(rec, 8, back));
  EXPECT_EQ(back.name, "img_01  ");
  EXPECT_EQ(back.NBKG, 5000);
  EXPECT_EQ(back.geometry.basis, g.basis);
  EXPECT_EQ(back.geometry.beam, g.beam);
  EXPECT_EQ(back.geometry.segments[1].orgxs, 4.0f);
  EXPECT_EQ(back.geometry.segments[1].fs, 6.0f);
  JobImage wrong;
  wrong.geometry.segments.resize(1);
  EXPECT_FALSE(get_job_image(rec, 8, wrong));  // a record of another size

  ASSERT_EQ(in.next(rec), RecordReader::Status::Ok);
  JobSpot s;
  ASSERT_TRUE(get_job_spot(rec, s));
  EXPECT_EQ(s.x, 7.5f);
  EXPECT_EQ(s.segment, 2);
  EXPECT_EQ(s.hkl, (Hkl{1, -2, 3}));
}

}  // namespace
}  // namespace zirp
