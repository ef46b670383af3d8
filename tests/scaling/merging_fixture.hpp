// A hand-made scaling job for the tests of the scale factors, the merging
// and the merged file: a crystal (space group, cell, 1/d^2 range) with its
// key table, one input file, and images whose observations the test lists
// one by one. Images are included (CHOICE 1) unless the test says not.
#pragma once

#include <string>
#include <vector>

#include "scaling/qolt_phases.hpp"
#include "scaling/scaling_job.hpp"

namespace zirp::test {

struct Obs {
  int32_t image = 0;  // 0-based
  Hkl hkl{};
  float iobs = 0.0f, sigma = 1.0f, q = 1.0f;
  float dx = 0.0f;  // XCAL - XOBS, pixels
};

// The job's crystal and key table: space group `sg`, cell, resolution
// limits d_max .. d_min (Angstrom) as S2MIN, S2MAX.
inline void make_crystal(ScalingJob& job, int32_t sg, const Cell& cell, float d_max, float d_min) {
  job.par.SPACE_GROUP_NUMBER = sg;
  job.par.UNIT_CELL_CONSTANTS = cell;
  job.crystal.median_cell = cell;
  job.crystal.S2MIN = 1.0f / (d_max * d_max);
  job.crystal.S2MAX = 1.0f / (d_min * d_min);
  describe_crystal(job);
  build_key_table(job);
}

// `images` images of one file holding `obs` (grouped by image in the
// order given).
inline void make_observations(ScalingJob& job, int32_t images, const std::vector<Obs>& obs) {
  job.par.NIMGTOT = images;
  job.par.NFILES = 1;
  job.par.NSEG = 1;
  job.files.assign(1, InputFileData{});
  job.files[0].image_count = images;
  job.images.assign(static_cast<size_t>(images), ImageParameters{});
  job.alt.assign(static_cast<size_t>(images), AlternativeIndexings{});
  job.obs.allocate(static_cast<int32_t>(obs.size()));
  int32_t o = 0;
  for (int32_t i = 0; i < images; ++i) {
    ImageParameters& im = job.images[static_cast<size_t>(i)];
    im.obs_offset = o;
    im.DIFPARM[DifparmLayout::scale] = 1.0f;
    job.alt[static_cast<size_t>(i)].NALT = 1;
    job.alt[static_cast<size_t>(i)].CHOICE = 1;
    for (const Obs& x : obs) {
      if (x.image != i) continue;
      job.obs.indices[static_cast<size_t>(o)] = {static_cast<int16_t>(x.hkl[0]), static_cast<int16_t>(x.hkl[1]),
                                                 static_cast<int16_t>(x.hkl[2]), 1};
      job.obs.records[static_cast<size_t>(o)] = {x.iobs, x.sigma, 1.0f, 100.0f, 100.0f, 100.0f + x.dx, 100.0f, x.q};
      job.obs.image_code[static_cast<size_t>(o)] = i + 1;
      ++o;
    }
    im.obs_count = o - im.obs_offset;
  }
  job.obs.count = o;
}

// The unique-reflection number of (h, k, l) in the key table, Friedel
// mates together (fourth word +1); 0 when not in the table.
inline int32_t reflection_number(const ScalingJob& job, const Hkl& h) {
  const Hklw u = usym(job.crystal.operators(), h);
  return std::max(0, key_number(job.keys, key64(job.keys.flag, u[0], u[1], u[2], 1)));
}

// Every observation's number under its image's indexing as given.
inline std::vector<int32_t> numbers_as_given(const ScalingJob& job) {
  std::vector<int32_t> u(static_cast<size_t>(job.obs.count));
  for (size_t o = 0; o < u.size(); ++o) {
    const ObservedIndices& h = job.obs.indices[o];
    u[o] = reflection_number(job, {h[0], h[1], h[2]});
  }
  return u;
}

}  // namespace zirp::test
