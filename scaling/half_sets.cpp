// Half-set merging and the sorted key list (see half_sets.hpp).
#include "scaling/half_sets.hpp"

#include <cmath>

#include "scaling/engine_messages.hpp"

namespace zirp {

// Sums the observations of the accepted images into two accumulators per key position, then turns
// the sums into means. The marker table remembers which half of a key is due next, so the split
// depends on the order of the walk. The means are formed in a second pass, since they divide by
// the finished QSUM.
HalfSetTable merge_half_sets(const ScalingJob& job) {
  const ReflectionKeyTable& keys = job.keys;
  const SymmetryOperators ops = job.crystal.operators();
  const size_t nslot = static_cast<size_t>(keys.NSLOT);
  HalfSetTable t;
  t.half.assign(nslot, {});
  t.marker.assign(nslot, 1);

  for (const InputFileData& file : job.files)
    for (int32_t i = file.image_offset; i < file.image_offset + file.image_count; ++i) {
      if (job.alt[static_cast<size_t>(i)].CHOICE < 1) continue;
      const ImageParameters& im = job.images[static_cast<size_t>(i)];
      for (int32_t o = im.obs_offset; o < im.obs_offset + im.obs_count; ++o) {
        const ObservationRecord& r = job.obs.records[static_cast<size_t>(o)];
        if (!(r.SIGMA > 0.0f) || !(r.Q > 0.0f)) continue;
        const ObservedIndices& h = job.obs.indices[static_cast<size_t>(o)];
        const Hklw u = usym(ops, {h[0], h[1], h[2]});
        const ReflectionKey key = key64(keys.flag, u[0], u[1], u[2], u[3]);
        if (key < 1) engine_error("ASSERT VIOLATION #1 IN \"MCANALYZE\"");
        const int32_t s = hash64(keys.key, keys.slot, key);
        if (s == 0) engine_error("ASSERT VIOLATION #2 IN \"MCANALYZE\"");
        const int32_t k = keys.slot[static_cast<size_t>(s - 1)];
        if (k <= 0) continue;  // outside the job's resolution range
        // j refers to the marker itself, so the half must be picked before 3 - j turns 1 into 2 or
        // 2 into 1.
        int8_t& j = t.marker[static_cast<size_t>(k - 1)];
        HalfSet& hs = t.half[static_cast<size_t>(k - 1)][static_cast<size_t>(j - 1)];
        j = static_cast<int8_t>(3 - j);
        hs.I += r.IOBS;
        hs.SIGMA += static_cast<double>(r.SIGMA) * r.SIGMA;
        hs.QSUM += r.Q;
        ++hs.NOBS;
        // A zero fourth index marks a systematic absence: it is summed but not counted as
        // observed.
        if (u[3] != 0) ++t.observed[static_cast<size_t>(keys.shell[static_cast<size_t>(k - 1)] - 1)];
      }
    }

  for (size_t k = 0; k < nslot; ++k) {
    if (keys.shell[k] < 1) continue;
    for (HalfSet& hs : t.half[k]) {
      if (hs.NOBS < 1 || hs.QSUM <= 0.0) {
        hs.I = 0.0;
        hs.QSUM = 0.0;
      } else {
        // IOBS 100 and 50 with Q 1 and 0.5 and SIGMA 3 and 4 give I = 150 / 1.5 = 100 and SIGMA =
        // 5 / 1.5 = 3.33.
        hs.I /= hs.QSUM;
        hs.SIGMA = std::sqrt(hs.SIGMA) / hs.QSUM;
      }
    }
  }
  return t;
}

}  // namespace zirp
