// Test support for the XYCORR step: a detector set-up that owns every text
// and array the step's input points to, a run of the step in a child
// process inside the current (scratch) folder, and the tables read back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/xycorr.hpp"
#include "driver/scratch_folder.hpp"
#include "image/correction_tables.hpp"
#include "support/child_process.hpp"
#include "support/scratch_dir.hpp"
#include "support/whole_files.hpp"

namespace zirp::test {

struct XycorrSetup {
  std::string version = "TEST VERSION";
  std::string DETECTOR = "PILATUS";
  std::string BRASS_PLATE_IMAGE;
  std::string X_GEO_CORR;
  std::string Y_GEO_CORR;
  std::vector<std::array<int32_t, 4>> SEGMENT;
  std::vector<std::array<float, 9>> EDS;
  std::vector<float> ORGXS, ORGYS, FS;
  XycorrInput in;  // the numbers; texts and segments are set by input()

  XycorrSetup(int32_t nx, int32_t ny, float qx, float qy) {
    in.detector.NX = nx;
    in.detector.NY = ny;
    in.detector.QX = qx;
    in.detector.QY = qy;
    in.detector.ORGX = nx / 2.0f;
    in.detector.ORGY = ny / 2.0f;
    in.detector.DETECTOR_DISTANCE = 100.0f;
    in.detector.ED = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  }

  void add_segment(std::array<int32_t, 4> range,
                   std::array<float, 9> eds = {1, 0, 0, 0, 1, 0, 0, 0, 1}, float orgxs = 0.0f,
                   float orgys = 0.0f, float fs = 0.0f) {
    SEGMENT.push_back(range);
    EDS.push_back(eds);
    ORGXS.push_back(orgxs);
    ORGYS.push_back(orgys);
    FS.push_back(fs);
  }

  const XycorrInput& input() {
    if (SEGMENT.empty()) add_segment({1, in.detector.NX, 1, in.detector.NY});
    in.version = version;
    in.DETECTOR = DETECTOR;
    in.BRASS_PLATE_IMAGE = BRASS_PLATE_IMAGE;
    in.X_GEO_CORR = X_GEO_CORR;
    in.Y_GEO_CORR = Y_GEO_CORR;
    in.detector.NSEG = static_cast<int32_t>(SEGMENT.size());
    in.detector.SEGMENT = SEGMENT;
    in.detector.EDS = EDS;
    in.detector.ORGXS = ORGXS;
    in.detector.ORGYS = ORGYS;
    in.detector.FS = FS;
    return in;
  }
};

struct StepRun {
  int status = -1;
  std::vector<std::string> out;      // standard output
  std::vector<std::string> listing;  // XYCORR.LP
};

// Runs the step in a child process in the working directory.
inline StepRun run_xycorr(XycorrSetup& d) {
  const XycorrInput& in = d.input();
  const Child c = in_child([&] { xycorr(in); });
  return {c.status, lines_of(c.out),
          lines_of(read_file("XYCORR.LP"))};
}

// The tables of the working directory for the detector's size.
inline CorrectionTables tables_of(const XycorrSetup& d) {
  CorrectionTables t;
  const RunDetector& det = d.in.detector;
  EXPECT_EQ(read_correction_tables(0, "INIT.tmp", det.NX, det.NY, t), kTablesRead);
  return t;
}

}  // namespace zirp::test
