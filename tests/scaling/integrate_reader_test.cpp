// Integrated reflection file reader: simulated files read back (counts,
// image codes, image parameters, records, and positions and correction
// factors recomputed by the engine against those of the independent
// geometry); the golden header of the integration join; each failure of the
// reader reached by a one-line edit of a generated file; the record parser.
#include "scaling/integrate_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine_setup.hpp"
#include "worker/integrate_hkl.hpp"
#include "lib/edit_format.hpp"
#include "lib/file_units.hpp"
#include "lib/text_fields.hpp"

namespace zirp {
namespace {

using test::GeneratedDataSet;
using test::Outcome;
using test::ScratchDir;

// Two files of different size are loaded in one job, so that offsets, image codes and order across
// files are tested along with the values. The recomputed quantities are compared with the
// generator's own geometry, not with numbers the engine produced.
TEST(IntegrateReader, GeneratedFilesReadBack) {
  ScratchDir dir(true);
  const GeneratedDataSet one = test::generate_data_set(test::small_plan(5, 60, 11));
  const GeneratedDataSet two = test::generate_data_set(test::small_plan(8, 40, 12));
  ASSERT_TRUE(test::write_integrate_hkl("one.hkl", one));
  ASSERT_TRUE(test::write_integrate_hkl("two.hkl", two));
  test::write_file("PENWORT.INP", test::penwort_inp({"one.hkl", "two.hkl"}));
  ScalingJob job;
  test::load_job(job);
  // The listing is closed here because the test reads PENWORT.LP back at the end.
  job.listing.close();

  ASSERT_EQ(job.files.size(), 2u);
  ASSERT_EQ(job.images.size(), 13u);
  const size_t n1 = one.records.size(), n2 = two.records.size();
  ASSERT_EQ(job.obs.count, static_cast<int32_t>(n1 + n2));
  // The second file's images and observations follow directly after those of the first, which has
  // five images.
  EXPECT_EQ(job.files[1].image_offset, 5);
  EXPECT_EQ(job.files[1].observation_offset, static_cast<int32_t>(n1));
  EXPECT_EQ(job.files[1].observations, static_cast<int32_t>(n2));
  // Observations keep the order of the files and of the records within them, so one index o finds
  // both the stored observation and the generated record it came from.
  for (size_t o = 0; o < n1 + n2; ++o) {
    const bool first = o < n1;
    const test::GeneratedRecord& g = first ? one.records[o] : two.records[o - n1];
    const ObservedIndices& idx = job.obs.indices[o];
    const ObservationRecord& r = job.obs.records[o];
    ASSERT_EQ((std::array<int32_t, 3>{idx[0], idx[1], idx[2]}), g.hkl);
    EXPECT_EQ(idx[3], 1);
    // The code is the image number times the number of files plus the file's index from 0. Image 7
    // therefore gives 14 in the first of two files and 15 in the second, and no two images share a
    // code.
    EXPECT_EQ(job.obs.image_code[o], g.image * 2 + (first ? 0 : 1));
    EXPECT_NEAR(r.IOBS, g.iobs, 1e-3 * std::fabs(g.iobs) + 1e-3);
    // The error model adds 1e-4 times the squared intensity to the variance, which is a hypotenuse
    // with 1e-2 times the intensity. For an intensity of 100 and a sigma of 1 the stored sigma is
    // sqrt(1 + 1) = 1.414.
    const double sigma = std::hypot(g.sigma, 1e-2 * g.iobs);  // error model 1, 1e-4
    EXPECT_NEAR(r.SIGMA, sigma, 1e-3 * sigma);
    EXPECT_NEAR(r.XCAL, g.xcal, 0.1);
    EXPECT_NEAR(r.YCAL, g.ycal, 0.1);
    EXPECT_NEAR(r.Q, g.q, 1e-3 * g.q);
    EXPECT_NEAR(r.XOBS, g.xobs, 0.05);
  }
  // An observation of Image# 7 of file 2 carries the code 15.
  EXPECT_EQ(job.obs.image_code[static_cast<size_t>(job.images[5 + 6].obs_offset)], 15);

  // The running total proves that the images' blocks of observations follow each other without gap
  // or overlap, across the file boundary too.
  int32_t next = 0;
  for (size_t i = 0; i < job.images.size(); ++i) {
    const ImageParameters& im = job.images[i];
    const test::GeneratedImage& g = i < 5 ? one.images[i] : two.images[i - 5];
    EXPECT_EQ(std::string(trim_right(im.name)), g.name);
    EXPECT_EQ(im.obs_offset, next);
    EXPECT_EQ(im.obs_count, g.records);
    next += im.obs_count;
    // The stored beam vector has the length 1/wavelength whatever the length of the generated one,
    // so the expected value is normalised first and then divided by the wavelength.
    const double len = std::sqrt(test::dotp(g.beam, g.beam));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(im.DIFPARM[static_cast<size_t>(c)], g.beam[static_cast<size_t>(c)] / len / g.wavelength, 1e-6);
    for (int v = 0; v < 3; ++v)
      for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(basis_vector(im.DIFPARM, v)[static_cast<size_t>(c)],
                        static_cast<float>(g.basis[static_cast<size_t>(3 * v + c)]));
    // Mosaicity, air and scale are compared with fixed values, the same for every image, and not
    // with anything generated.
    EXPECT_FLOAT_EQ(im.DIFPARM[DifparmLayout::mosaicity], 1.0e-3f);
    EXPECT_EQ(im.DIFPARM[DifparmLayout::air], 0.0f);
    EXPECT_EQ(im.DIFPARM[DifparmLayout::scale], 1.0f);
    EXPECT_FLOAT_EQ(im.ORGX, static_cast<float>(g.orgx));
    EXPECT_FLOAT_EQ(im.F, static_cast<float>(g.distance));
  }
  // Every recomputed position agrees with the file's: no note in the listing.
  const std::string lp = test::read_file("PENWORT.LP");
  EXPECT_EQ(lp.find("INCOMPATIBLE"), std::string::npos);
  EXPECT_EQ(lp.find("WARNING"), std::string::npos);
}

TEST(IntegrateReader, GoldenHeaderOfTheJoinIsAccepted) {
  // The unit number comes from freelun, which takes an array and fills in its one element. Only
  // the header is read here, so no settings or observation table are needed.
  int32_t unit[1] = {0};
  freelun(unit);
  const HklHeader h =
      rdinthdr(unit[0], std::string(ZIRP_SOURCE_DIR) + "/tests/driver/golden/joins/integrate_INTEGRATE.HKL");
  const HklRun& r = h.run;
  EXPECT_EQ(r.IMAGE_DIRECTORY, "/data/run1/img_?????.cbf");
  EXPECT_EQ(r.images, 2);
  EXPECT_EQ(r.reflections, 5);
  EXPECT_EQ(h.longest_name, 11);
  EXPECT_EQ(r.SPACE_GROUP_NUMBER, 19);
  EXPECT_EQ(r.NSEG, 1);
  EXPECT_EQ(r.NX, 2048);
  EXPECT_EQ(r.NY, 1024);
  EXPECT_FLOAT_EQ(r.QX, 0.075f);
  EXPECT_FLOAT_EQ(r.QY, 0.075f);
  EXPECT_FLOAT_EQ(r.OSCILLATION_RANGE, 0.1f);
  EXPECT_EQ(r.ROTATION_AXIS, (Vec3{1.0f, 0.0f, 0.0f}));
  EXPECT_FLOAT_EQ(r.FRACTION_OF_POLARIZATION, 0.99f);
  EXPECT_EQ(r.POLARIZATION_PLANE_NORMAL, (Vec3{0.0f, 1.0f, 0.0f}));
}

// Every failure of the reader, each from a one-line edit of a generated
// file; the program ends with status 1 and these last lines.
TEST(IntegrateReader, FailuresOfEditedFiles) {
  // Three images of twelve reflections each, 36 records in all. Several rows below depend on these
  // counts, such as the header that announces 35.
  const GeneratedDataSet data = test::generate_data_set(test::small_plan(3, 12, 21));
  ScratchDir gen;
  ASSERT_TRUE(test::write_integrate_hkl(gen.file("x.hkl"), data));
  const std::string text = test::read_file(gen.file("x.hkl"));
  const std::string pad(15, ' ');
  // One failure case: the complete text of the edited file, the last output lines expected, and
  // the file name put into the input. The name differs from x.hkl only in the row for a missing
  // file.
  struct Row {
    std::string edited;
    std::vector<std::string> last;
    std::string file = "x.hkl";
  };
  // The first record line of image 2.
  const std::string rec = [&] {
    // Record lines are those without a leading exclamation mark, and their last item is the image
    // number. Matching the ending " 2 " with its blanks keeps 12 or 22 from being taken for image
    // 2.
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
      if (!l.empty() && l[0] != '!' && l.size() > 3 && l.compare(l.size() - 3, 3, " 2 ") == 0) return l;
    return std::string();
  }();
  // An empty result would make the edits based on this record meaningless, so the test stops here
  // if nothing was found.
  ASSERT_FALSE(rec.empty());
  // Dropping the three characters " 2 " lets a row append another image number and leave the rest
  // of the record untouched.
  const std::string rec_head = rec.substr(0, rec.size() - 3);
  auto line_starting = [&](const std::string& prefix) {
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
      if (l.rfind(prefix, 0) == 0) return l;
    return std::string();
  };
  // The record line with item `k` (0-based) replaced.
  auto with_item = [](const std::string& line, size_t k, const std::string& value) {
    // The line is taken apart at blanks and joined again with single blanks, so the column widths
    // are lost but the order of the items is kept. An index k beyond the last item throws instead
    // of leaving the line unchanged.
    std::istringstream in(line);
    std::vector<std::string> items;
    std::string w;
    while (in >> w) items.push_back(w);
    items.at(k) = value;
    std::string out;
    for (const std::string& x : items) out += " " + x;
    return out + " ";
  };
  // This prefix identifies the parameter line of image 1: the image number, the wavelength, three
  // beam components, nine basis components, the detector origin and the distance.
  const std::string params1 = "!        1  1.00000";
  // The control record that opens the block of image 2, with its twelve reflections. Turning the 2
  // into a 1 makes image 1 appear twice.
  const std::string control2 = "!        2      12      1000";
  const std::string illegal = " !!! ERROR !!! ILLEGAL HEADER OF FILE x.hkl";
  const std::string bad_record = " !!! ERROR !!! BAD REFLECTION ON FILE x.hkl";
  const std::string segments = " !!! ERROR !!! INCORRECT SPECIFICATION OF DETECTOR SEGMENTS";
  const std::string basis = " !!! ERROR !!! ILLEGAL BASIS IN x.hkl";
  // Two rows alter the basis. The first reverses c to -38.0, which makes the determinant negative.
  // The second keeps it positive but sets b to 85.0 against an a of 79.1. Among the record rows,
  // the number 1 inside the block of image 2 is a valid image number and fails only because
  // another image is being read, whereas 0 fails by its range. Segment 2 fails because the file
  // has a single segment.
  const std::vector<Row> rows = {
      {text, {" !!! ERROR !!! CANNOT OPEN OR READ missing.hkl"}, "missing.hkl"},
      {test::edit_line(text, "!INTEGRATE.HKL", "!SOMETHING ELSE"), {illegal, pad + "!SOMETHING ELSE"}},
      {test::edit_line(text, "!Generated by", "!Made by hand"), {illegal, pad + "!Made by hand"}},
      {test::edit_line(text, "!DETECTOR=", "DETECTOR=PIXEL"), {illegal, pad + "DETECTOR=PIXEL"}},
      {test::edit_line(text, "!SPACE_GROUP_NUMBER=", "!SPACE_GROUP_NUMBER= P4"),
       {illegal, pad + "!SPACE_GROUP_NUMBER= P4"}},
      {test::edit_line(text, "img_00002.cbf", "!        9  img_00002.cbf"),
       {illegal, pad + "!        9  img_00002.cbf"}},
      {test::edit_line(text, "img_00002.cbf", "!        x  img_00002.cbf"),
       {illegal, pad + "!        x  img_00002.cbf"}},
      {test::edit_line(text, "!NX=", "!NX=  1475    QX=  0.172000  QY=  0.172000"),
       {" !!! ERROR !!! ILLEGAL HEADER OF INPUT FILE(S)"}},
      {test::edit_line(text, "!FRACTION_OF_POLARIZATION=", "!FRACTION_OF_POLARIZATION=  0.000"),
       {" !!! ERROR !!! UNSPECIFIED POLARIZATION PARAMETERS"}},
      {test::edit_line(text, "! SEGMENT=", "!  SEGMENT_ORGX=     0.0"), {segments}},
      {test::edit_line(text, "!DIRECTION_OF_DETECTOR_Y-AXIS=", "!DIRECTION_OF_DETECTOR_Y-AXIS= 1.0 0.0 0.0"),
       {segments}},
      {test::edit_line(text, params1, "", 0, true), {" !!! ERROR !!! INCOMPLETE FILE HEADER of INTEGRATE.HKL"}},
      // Each image once per block.
      {test::replace_once(text, control2, "!        1      12      1000"),
       {" !!! ERROR !!! BAD CONTROL RECORD",
        pad + test::replace_once(line_starting(control2), control2, "!        1      12      1000")}},
      {test::replace_once(text, params1, "!        1  0.00000"),
       {" !!! ERROR !!! UNDEFINED DIRECT BEAM IN x.hkl"}},
      {test::edit_line(text, params1, "! 1 1.0 0.0 0.0 1.0 79.1 0 0 0 79.1 0 0 0 -38.0 737.5 839.5 200.0"),
       {basis}},
      {test::edit_line(text, params1, "! 1 1.0 0.0 0.0 1.0 79.1 0 0 0 85.0 0 0 0 38.0 737.5 839.5 200.0"),
       {basis}},
      {test::edit_line(text, "!NUMBER_OF_IMAGES=",
                       "!NUMBER_OF_IMAGES=        3   NUMBER_OF_REFLECTION_RECORDS=       35"),
       {" !!! ERROR !!! TOO MANY REFLECTIONS ON x.hkl"}},
      // Counts that the file cannot hold.
      {test::edit_line(text, "!NUMBER_OF_IMAGES=", "!NUMBER_OF_IMAGES= 3 NUMBER_OF_REFLECTION_RECORDS= 2000000000"),
       {illegal, pad + "!NUMBER_OF_IMAGES= 3 NUMBER_OF_REFLECTION_RECORDS= 2000000000"}},
      {test::edit_line(text, "!NUMBER_OF_DETECTOR_SEGMENTS=", "!NUMBER_OF_DETECTOR_SEGMENTS= 99999999"),
       {illegal, pad + "!NUMBER_OF_DETECTOR_SEGMENTS= 99999999"}},
      {test::edit_line(text, rec, rec_head + " 0 "), {" !!! ERROR !!! ILLEGAL IMAGE NUMBER<1"}},
      {test::edit_line(text, rec, with_item(rec, 3, "2")),
       {" !!! ERROR !!! ILLEGAL DETECTOR SEGMENT ID NUMBER"}},
      // A record of another image than the one being read.
      {test::edit_line(text, rec, rec_head + " 1 "), {bad_record}},
      {test::edit_line(text, rec, "x" + rec), {bad_record}},
      {test::without_last_lines(text, 3), {" !!! ERROR !!! UNEXPECTED END OF FILE x.hkl"}},
  };
  for (const Row& row : rows) {
    // Each case has a directory and a process of its own, since the program ends at its first
    // error and its files must not reach the next case.
    ScratchDir dir;
    dir.write("x.hkl", row.edited);
    dir.write("PENWORT.INP", test::penwort_inp({row.file}));
    const Outcome o = test::run_engine_program("scaling/penwort", dir);
    SCOPED_TRACE(row.last.front());
    EXPECT_EQ(o.status, 1);
    // Without this check, stepping back from the end by the number of expected lines could pass
    // the beginning of a shorter output.
    ASSERT_GE(o.lines.size(), row.last.size());
    // Only the tail is compared, because the program may print other lines before it fails.
    EXPECT_EQ(std::vector<std::string>(o.lines.end() - static_cast<long>(row.last.size()), o.lines.end()),
              row.last);
  }
}

// The reader is called directly with values that disagree with the file, as if it had changed
// after its header was scanned. The file holds three images and one segment: the first case claims
// four images, the second claims two segments.
TEST(IntegrateReader, ChangedFilesAndSegmentCountStopBeforeStoring) {
  const GeneratedDataSet data = test::generate_data_set(test::small_plan(3, 12, 22));
  ScratchDir dir(true);
  ASSERT_TRUE(test::write_integrate_hkl("x.hkl", data));
  for (const auto& [images, nseg, message] :
       {std::tuple{4, 1, " !!! ERROR !!! IMAGE OR REFLECTION COUNT CHANGED SINCE THE PRE-SCAN IN x.hkl"},
        std::tuple{3, 2, " !!! ERROR !!! NUMBER OF DETECTOR SEGMENTS DIFFER"}}) {
    // The init-captures turn the structured bindings into ordinary variables of the lambda. The
    // child process is needed because the reader ends the program on both errors.
    const Outcome o = test::run_in_child([&, images = images, nseg = nseg] {
      TextWriter lp;
      lp.open("READER.LP");
      ReaderSettings set;
      set.NSEG = nseg;
      set.QX = set.QY = 0.172f;
      InputFileData file;
      file.name = "x.hkl";
      file.image_count = images;
      file.records = static_cast<int32_t>(data.records.size());
      // Four places suffice for both cases, the larger of which claims four images.
      std::vector<ImageParameters> img(4);
      ObservationTable obs;
      obs.allocate(file.records);
      rdintone(lp, 0, set, file, img, obs);
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.lines, std::vector<std::string>{message});
    // The listing holds the message and nothing else, so the error reaches both the output and the
    // listing, and no other note comes before it.
    EXPECT_EQ(test::read_file("READER.LP"), std::string(message) + "\n");
  }
}

// Reads `name` alone with the job's settings (OVERLOAD 10^6, AIR 0).
InputFileData read_alone(const std::string& name, ObservationTable& obs,
                         std::vector<ImageParameters>& images, int32_t overload = 1000000) {
  // The header is read first because the image count, the record count and the longest name in it
  // determine the sizes and settings for the second pass over the file.
  const HklHeader h = rdinthdr(0, name);
  TextWriter lp;
  lp.open("READER.LP");
  ReaderSettings set;
  set.AIR = 0.0f;
  set.OVERLOAD = overload;
  set.NSEG = 1;
  set.QX = set.QY = 0.172f;
  set.MAXNAMLEN = h.longest_name;
  // The span in the settings does not own its element, so this array has to live until rdintone
  // has returned.
  const std::array<int32_t, 4> segment{1, 1475, 1, 1679};
  set.SEGMENT = std::span<const std::array<int32_t, 4>>(&segment, 1);
  InputFileData file;
  file.name = name;
  file.image_count = h.run.images;
  file.records = static_cast<int32_t>(h.run.reflections);
  // Fresh image parameters and a newly allocated table let the caller reuse the same two objects
  // for one file after another.
  images.assign(static_cast<size_t>(h.run.images), ImageParameters{});
  obs.allocate(file.records);
  rdintone(lp, 0, set, file, images, obs);
  return file;
}

// The record line of `r` as the join writes it, its XCAL moved by dx.
std::string record_line(const test::GeneratedRecord& r, double dx = 0.0) {
  // The line is produced by the formatter for reflection records, so with dx = 0 it should match
  // the generated file character for character and can serve as the search text of a replacement.
  IntegratedReflection x = test::integrated(r);
  x.XCAL = static_cast<float>(r.xcal + dx);
  HklReflectionLine line;
  return line(x, r.image);
}

TEST(IntegrateReader, RotationToleranceOverloadAndNotes) {
  ScratchDir dir(true);
  const GeneratedDataSet five = test::generate_data_set(test::small_plan(5, 20, 81));
  ASSERT_TRUE(test::write_integrate_hkl("five.hkl", five));
  const std::string text = test::read_file("five.hkl");
  ObservationTable obs;
  std::vector<ImageParameters> images;

  // Beam tolerance: 0.4 x the median of 1/lambda x the shortest reciprocal
  // axis of the reduced cell (1/79.1 here); 5.0E-4 below four images.
  EXPECT_NEAR(read_alone("five.hkl", obs, images).beam_tolerance, 0.4 / 79.1, 1e-6);
  ASSERT_TRUE(test::write_integrate_hkl("three.hkl", test::generate_data_set(test::small_plan(3, 20, 82))));
  EXPECT_EQ(read_alone("three.hkl", obs, images).beam_tolerance, 5.0e-4f);

  // The oscillation range is rounded to 1e-4 degree; below that there is
  // no rotation.
  for (const auto& [range, rounded] : {std::pair{"0.100040", 0.1f}, std::pair{"0.000040", 0.0f}}) {
    // In steps of 1e-4 degree, 0.100040 is 1000.4 steps and becomes 1000, that is 0.1, while
    // 0.000040 is 0.4 of a step and becomes 0.
    test::write_file("rot.hkl", test::edit_line(text, "!OSCILLATION_RANGE=",
                                                std::string("!OSCILLATION_RANGE=  ") + range));
    EXPECT_FLOAT_EQ(read_alone("rot.hkl", obs, images).OSCILLATION_RANGE, rounded);
    EXPECT_FLOAT_EQ(images[0].DIFPARM[DifparmLayout::rotax], rounded);  // along the x axis
    // The rotation axis is stored multiplied by the oscillation range, so with the axis along x
    // the range appears in the first component and the second stays 0.
    EXPECT_EQ(images[0].DIFPARM[DifparmLayout::rotax + 1], 0.0f);
  }

  // Without OVERLOAD= no record with a positive MAXC is kept.
  EXPECT_EQ(read_alone("five.hkl", obs, images, 0).observations, 0);

  // A stored position 2.5 pixels off is noted and replaced; one 1.5 pixels
  // off is replaced silently.
  const test::GeneratedRecord& a = five.records[3];
  // With twenty records per image, index 3 belongs to image 1 and index 30 to image 2. The image
  // named in the note thus tells which of the two records caused it.
  const test::GeneratedRecord& b = five.records[30];
  std::string edited = test::replace_once(text, record_line(a), record_line(a, 2.5));
  edited = test::replace_once(edited, record_line(b), record_line(b, 1.5));
  ASSERT_NE(edited, text);
  test::write_file("notes.hkl", edited);
  // A wrong stored position does not cost the observation: the count stays complete in spite of
  // both edits.
  EXPECT_EQ(read_alone("notes.hkl", obs, images).observations, static_cast<int32_t>(five.records.size()));
  // The tolerance of 0.1 pixel is far below the shifts of 2.5 and 1.5, so these checks fail if the
  // position from the file is kept.
  EXPECT_NEAR(obs.records[3].XCAL, a.xcal, 0.1);
  EXPECT_NEAR(obs.records[30].XCAL, b.xcal, 0.1);
  const std::vector<std::string> lp = test::lines_of(test::read_file("READER.LP"));
  // One note takes five lines, so this count also proves that the shift of 1.5 pixels was not
  // noted.
  ASSERT_EQ(lp.size(), 5u);
  EXPECT_EQ(lp[0], " INCOMPATIBLE VALUES for image        1 between");
  EXPECT_EQ(lp[1].substr(0, 33), " calculated reflection positions ");
  // The first position printed is the recomputed one, close to the unshifted value and not 2.5
  // pixels away from it.
  EXPECT_NEAR(std::stod(lp[1].substr(33, 8)), a.xcal, 0.06);
  EXPECT_EQ(lp[2].substr(0, 40), " calculated intensity correction factor ");
  EXPECT_EQ(lp[3], " for input record ");
  // Five fields of width four fill the first 20 characters: the three indices, a constant 1 and
  // MAXC. The comparison stops there, so the rest of the line is not tested.
  EXPECT_EQ(lp[4].substr(0, 20), fmt::format("(5I4)", a.hkl, 1, a.maxc).substr(0, 20));
}

}  // namespace
}  // namespace zirp
