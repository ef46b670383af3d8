// Post-refinement of a scaling job (see postrefinement.hpp).
#include "scaling/postrefinement.hpp"

#include <algorithm>
#include <cmath>

#include "lib/edit_format.hpp"
#include "lib/robust_stats.hpp"
#include "lib/text_fields.hpp"
#include "lib/threads.hpp"
#include "scaling/engine_listing.hpp"
#include "scaling/parallel_loop.hpp"
#include "scaling/predicted_corrections.hpp"
#include "scaling/segment_refinement.hpp"

namespace zirp {
namespace {

// Refines the included images against a common reference in repeated cycles and then rejects
// outlying observations. Within a cycle the stored Q values link the steps: prediction writes
// them, genref and varsca read them to form the reference and the error scales, and the refinement
// changes the parameters from which the next prediction starts. The state is shared through the
// job, where CHOICE decides which images take part and can only be lowered here. The final pass
// has to come last, because a new prediction would overwrite its rejections.
constexpr float kOutlierLimit = 3.0f;

int32_t choice_of(const ScalingJob& job, size_t i) { return job.alt[i].CHOICE; }

void write_listing(ScalingJob& job, std::initializer_list<std::string_view> lines) {
  for (std::string_view l : lines) job.listing.line(l);
}

void legend(ScalingJob& job) {
  write_listing(job, {"", rule_line(), " STATISTICS OF POST-REFINEMENT CYCLES",
                      " NIMG     total number of accepted images",
                      " NACC     total number of accepted reflections for refinements",
                      " RMSXY    r.m.s. deviation of spot positions (pixels)",
                      " RMSI     r.m.s. difference between recorded and expected",
                      "          intensity in standard deviations of recorded intensity",
                      " CHI      SQRT(SUM{[(Iobs-C*Iref)/Sigma]^2}/Nfree)   with",
                      "          Iobs = intensity recorded by snapshot",
                      "          Iref = best guess for the fully recorded intensity",
                      "          C    = correction factor (Lorentz, polarization etc.)",
                      "          Sigma= estimated error of Iobs (after overall scaling)",
                      "          Nfree= number of degrees of freedom",
                      " MAXGRAD  convergence indicator of the refinement procedure",
                      "          <0.001 : successful refinement of the specified parameters",
                      "          To avoid possible problems only SKALA is refined By default.", "",
                      "   NIMG    NACC  RMSXY    RMSI   MAXGRAD  REFINED_PARAMETERS"});
}

// Subtracting one common value leaves the differences between the images unchanged. The stored Q
// still belong to the old B-factors afterwards, so a prediction has to follow before Q is used.
void normalise_bfactors(ScalingJob& job) {
  std::vector<float> b;
  for (size_t i = 0; i < job.images.size(); ++i)
    if (choice_of(job, i) > 0) b.push_back(job.images[i].DIFPARM[DifparmLayout::bfactor]);
  if (b.empty()) return;
  // The 1-based rank of the lower median, 2 for four values and 3 for five, hence the read at
  // index k - 1.
  const auto k = static_cast<int64_t>((b.size() + 1) / 2);
  xmedian(b, k);
  const float median = b[static_cast<size_t>(k - 1)];
  for (size_t i = 0; i < job.images.size(); ++i)
    if (choice_of(job, i) > 0) job.images[i].DIFPARM[DifparmLayout::bfactor] -= median;
}

// The cycles use the fixed fraction limit 0.1, not the MINIMUM_EWALD_OFFSET_CORRECTION that
// predict_corrections applies, so the set of usable observations can change when the first cycle
// starts.
void predict_all(ScalingJob& job) {
  for (const InputFileData& file : job.files)
    for (int32_t i = file.image_offset; i < file.image_offset + file.image_count; ++i) {
      if (choice_of(job, static_cast<size_t>(i)) <= 0) continue;
      ffcorfac(file, job.images[static_cast<size_t>(i)], job.par.QX, job.par.QY, job.obs.indices,
               job.obs.records, 0.1f, 0.05f);
    }
}

// Segment geometry belongs to one input file, so after segref only the images of that file need a
// new prediction.
void predict_file(ScalingJob& job, const InputFileData& file) {
  for (int32_t i = file.image_offset; i < file.image_offset + file.image_count; ++i)
    if (choice_of(job, static_cast<size_t>(i)) > 0)
      ffcorfac(file, job.images[static_cast<size_t>(i)], job.par.QX, job.par.QY, job.obs.indices,
               job.obs.records, 0.1f, 0.05f);
}

// Calls f(image index, observation index, unique number) for every
// observation of the included images with a unique reflection.
template <class F>
void for_included(const ScalingJob& job, F&& f) {
  for (size_t i = 0; i < job.images.size(); ++i) {
    if (choice_of(job, i) <= 0) continue;
    const ImageParameters& im = job.images[i];
    for (int32_t o = im.obs_offset; o < im.obs_offset + im.obs_count; ++o) {
      const int32_t u = job.okeys.chosen[static_cast<size_t>(o)];
      // Unique numbers are 1-based and a value of 0 or less means that there is none, so callbacks
      // may index the key tables with u - 1 without a further test.
      if (u > 0) f(i, static_cast<size_t>(o), u);
    }
  }
}

// Every result is reset first, so nothing from the previous cycle survives. Each iteration writes
// only its own image's entry in results, which lets the images of a file be refined in parallel.
void postref1(ScalingJob& job, const PostrefTables& t, std::string_view refjob,
              std::span<PostrefResult> results, std::vector<PostrefWork>& work) {
  std::fill(results.begin(), results.end(), PostrefResult{});
  for (const InputFileData& file : job.files) {
    const int32_t first = file.image_offset, last = file.image_offset + file.image_count;
    ZIRP_PARALLEL_FOR_STATIC
    for (int32_t i = first; i < last; ++i) {
      const auto at = static_cast<size_t>(i);
      // Each thread works in its own scratch area. The modulo keeps the index inside the vector
      // whatever thread number is returned.
      PostrefWork& w = work[static_cast<size_t>(thread_num()) % work.size()];
      results[at] = refxyi(t, refjob, i + 1, job.alt[at].CHOICE, kPostrefSteps, file, job.images[at], w);
    }
  }
}

struct CycleTotals {
  int32_t nimg = 0, nacc = 0;
  float rmsxy = 0.0f, rmsi = 0.0f;
};

// The table of the traced image goes to the listing, while the first 20 reference intensities go
// to standard output. The values shown are those after the cycle's last prediction, set against
// the reference that was built before the refinement.
void trace_cycle(ScalingJob& job, int32_t traced, int32_t cycle, const ReferenceIntensities& ref,
                 std::span<const float> error_scale) {
  write_listing(job, {"", rule_line()});
  job.listing.line(fmt::format("(' DEBUG:: REFLEX INFO AFTER CYCLE ',I5)", cycle));
  write_listing(job, {" IMG,IRFL,I2HKL(:,JRFL),FFOBS,SDOBS,CC,FF,DelX,DelY,DelI", ""});
  const auto ti = static_cast<size_t>(traced - 1);
  // The traced number comes from VERBOSE and may exceed the number of images; the reflection table
  // is then left empty.
  if (traced >= 1 && ti < job.images.size() && choice_of(job, ti) > 0) {
    const ImageParameters& im = job.images[ti];
    const fmt::Format row("(2I7,4I5,4ES10.2,2F8.1,ES10.2)");
    for (int32_t j = 0; j < im.obs_count; ++j) {
      const auto o = static_cast<size_t>(im.obs_offset + j);
      const int32_t u = job.okeys.chosen[o];
      if (u <= 0) continue;
      const ObservationRecord& r = job.obs.records[o];
      const ObservedIndices& h = job.obs.indices[o];
      const auto k = static_cast<size_t>(u - 1);
      const float sp = r.SIGMA * error_scale[static_cast<size_t>(job.keys.shell[k] - 1)];
      // 99.99 stands for a missing observed position, and 999.9 below for a deviation that cannot
      // be computed.
      const float dx = r.XOBS > 0.0f ? r.XOBS - r.XCAL : 99.99f;
      const float dy = r.YOBS > 0.0f ? r.YOBS - r.YCAL : 99.99f;
      const float deli = sp > 0.0f && ref.ref2[k] > 0.0f ? (r.IOBS - ref.ref1[k] * r.Q) / sp : 999.9f;
      job.listing.line(row(traced, j + 1, h[0], h[1], h[2], h[3], r.IOBS, sp, r.Q, ref.ref1[k], dx, dy, deli));
    }
  }
  out_line("");
  out_line(" ===> mean unique intensities in hash-table (first 20)");
  int32_t n = 0;
  for (size_t k = 0; k < ref.ref2.size() && n < 20; ++k) {
    if (!(ref.ref2[k] > 0.0f)) continue;
    ++n;
    out_line(fmt::format("(2I8,2ES12.4)", n, static_cast<int32_t>(k + 1), ref.ref1[k], ref.ref2[k]));
  }
}

// The final outlier pass; returns CHI per image.
std::vector<float> final_pass(ScalingJob& job, int32_t traced, const ReferenceIntensities& ref,
                              std::span<const float> error_scale) {
  if (traced > 1)
    write_listing(job, {"", rule_line(), " DEBUG:: RESULTS FROM POSTREFINE",
                        " IMG,IRFL,I2HKL(:),FFOBS,SDOBS,CC,FF,SD,DelI", ""});
  std::vector<float> chi(job.images.size(), 0.0f);
  const fmt::Format row("(2I7,4I5,5ES10.2,F10.1)");
  for (size_t i = 0; i < job.images.size(); ++i) {
    if (choice_of(job, i) <= 0) continue;
    const ImageParameters& im = job.images[i];
    float sum = 0.0f;
    int32_t count = 0;
    for (int32_t j = 0; j < im.obs_count; ++j) {
      const auto o = static_cast<size_t>(im.obs_offset + j);
      const int32_t u = job.okeys.chosen[o];
      if (u <= 0) continue;
      const auto k = static_cast<size_t>(u - 1);
      if (!(ref.ref2[k] > 0.0f)) continue;  // no reference: nothing to judge it by
      ObservationRecord& r = job.obs.records[o];
      const float sp = r.SIGMA * error_scale[static_cast<size_t>(job.keys.shell[k] - 1)];
      // An observation without a usable sigma or Q gets 999.9 and is therefore rejected by the
      // limit test. Otherwise, with IOBS 150, REF1 200, Q 0.5 and a scaled sigma of 12, the
      // deviation is 50 / 12 = 4.2 and the observation is rejected; IOBS 130 gives 2.5 and is
      // kept.
      const float deli = sp > 0.0f && r.Q > 0.0f ? (r.IOBS - ref.ref1[k] * r.Q) / sp : 999.9f;
      if (std::fabs(deli) > kOutlierLimit) {
        // A negative Q is the mark of rejection, since later uses require Q > 0. The deviation is
        // left out of the sum as well, so CHI describes the kept observations only.
        r.Q = -1.0f;
      } else {
        sum += deli * deli;
        ++count;
      }
      // The row is written after the test, so a rejected observation shows its Q as -1.
      if (static_cast<int32_t>(i) + 1 == traced) {
        const ObservedIndices& h = job.obs.indices[o];
        job.listing.line(row(traced, j + 1, h[0], h[1], h[2], h[3], r.IOBS, sp, r.Q, ref.ref1[k],
                             std::sqrt(ref.ref2[k]), deli));
      }
    }
    chi[i] = count > 1 ? std::sqrt(sum / static_cast<float>(count)) : sum;
  }
  return chi;
}

// Excluded images are listed too, marked with "-". The caps on RMSXY, RMSI and MAXGRAD keep large
// values within their column widths.
void image_table(ScalingJob& job, std::span<const PostrefResult> res, std::span<const float> chi) {
  write_listing(job, {"", rule_line(), " POST-REFINEMENT RESULTS FOR EACH IMAGE", "",
                      "   IMAGE   NRFL  NACC RMSXY  RMSI    CHI  MAXGRAD      MOSAICITY       B-FACTOR   SKALA"});
  const fmt::Format row("(I8,A1,2I6,2F6.1,F7.2,F9.4,ES10.3,3ES10.2)");
  for (size_t i = 0; i < job.images.size(); ++i) {
    const Difparm& d = job.images[i].DIFPARM;
    const PostrefResult& r = res[i];
    job.listing.line(row(static_cast<int32_t>(i + 1), choice_of(job, i) < 1 ? "-" : " ",
                         job.images[i].obs_count, r.NACC, std::min(r.RMSXY, 999.0f), std::min(r.RMSI, 999.0f),
                         chi[i], std::min(r.MAXGRAD, 9.9999f), d[DifparmLayout::mosaicity],
                         d[DifparmLayout::mosaicity + 1], d[DifparmLayout::bfactor], d[DifparmLayout::scale]));
  }
}

}  // namespace

void genref(const ScalingJob& job, ReferenceIntensities& ref) {
  const auto nslot = static_cast<size_t>(job.keys.NSLOT);
  ref.ref1.assign(nslot, 0.0f);
  ref.ref2.assign(nslot, 0.0f);
  ref.count.assign(nslot, 0);
  for_included(job, [&](size_t, size_t o, int32_t u) {
    const ObservationRecord& r = job.obs.records[o];
    if (!(r.SIGMA > 0.0f) || !(r.Q > 0.0f)) return;
    const auto k = static_cast<size_t>(u - 1);
    ref.ref1[k] += r.IOBS;
    ref.ref2[k] += r.Q;
    ++ref.count[k];
  });
  // Positions without observations keep ref2 = 0, which marks them as having no reference and
  // avoids a division by zero. A negative mean is raised to 0.
  for (size_t k = 0; k < nslot; ++k)
    if (ref.ref2[k] > 0.0f) ref.ref1[k] = std::max(0.0f, ref.ref1[k] / ref.ref2[k]);
}

// For normally distributed errors the mean absolute deviation is about 0.798 sigma, and the factor
// 1.253314 turns it back into sigma. A scale near 1 thus means that the SIGMA values match the
// observed scatter, and 2 that they are half as large as they should be.
std::vector<float> varsca(const ScalingJob& job, const ReferenceIntensities& ref) {
  std::vector<double> sum(kResolutionShells, 0.0);
  std::vector<int32_t> count(kResolutionShells, 0);
  // genref fills count for every key position, so an empty vector identifies the external
  // reference.
  const bool internal = !ref.count.empty();
  for_included(job, [&](size_t, size_t o, int32_t u) {
    const ObservationRecord& r = job.obs.records[o];
    const auto k = static_cast<size_t>(u - 1);
    if (!(r.SIGMA > 0.0f) || !(r.Q > 0.0f) || !(ref.ref2[k] > 0.0f)) return;
    if (internal && ref.count[k] < 2) return;  // its own reference
    const auto s = static_cast<size_t>(job.keys.shell[k] - 1);
    ++count[s];
    // For IOBS 110, SIGMA 10, Q 0.5 and REF1 200 the term is |11 - 10| * 1.253314 = 1.25. Shell
    // numbers are 1-based, hence the index s above.
    sum[s] += std::fabs(r.IOBS / r.SIGMA - (r.Q / r.SIGMA) * ref.ref1[k]) * 1.253314f;
  });
  std::vector<float> scale(kResolutionShells, 1.0f);
  for (size_t s = 0; s < kResolutionShells; ++s)
    if (count[s] > 1) scale[s] = static_cast<float>(sum[s] / count[s]);
  return scale;
}

// Without a POSTREFINE entry it returns at once with empty results, and Q stays as the previous
// prediction left it. The cycles run strictly one after the other, since each starts from the
// parameters and the CHOICE values of the one before.
PostrefinementResult postrefine(ScalingJob& job) {
  PostrefinementResult out;
  const ScalingParameters& par = job.par;
  const int32_t npostref = static_cast<int32_t>(par.POSTREFINE.size());
  if (npostref < 1) return out;
  // VERBOSE serves here as the 1-based number of the image to trace; 0 and 1 switch tracing off,
  // so image 1 cannot be traced.
  const int32_t traced = par.VERBOSE > 1 ? par.VERBOSE : 0;
  if (traced > 0) {
    out_line("");
    out_line(rule_line());
    out_line(fmt::format("(' POSTREFINE :: DEBUG INFO FOR IMAGE ',I6)", traced));
    out_line(rule_line());
  }
  legend(job);

  const size_t nimg = job.images.size();
  const int32_t nseg = par.NSEG;
  out.image.assign(nimg, PostrefResult{});
  out.segment_count.assign(static_cast<size_t>(nseg) * job.files.size(), 0);
  std::vector<PostrefWork> work(static_cast<size_t>(std::max(1, max_threads())));
  const bool external = job.reference.NREF > 0;
  ReferenceIntensities ref;
  // An external reference is copied once and stays fixed through all cycles. Its sigma only acts
  // as the presence weight ref2, and count stays empty.
  if (external) {
    ref.ref1 = job.reference.intensity;
    ref.ref2 = job.reference.sigma;
  }
  std::vector<float> error_scale(kResolutionShells, 1.0f);

  for (int32_t cycle = 1; cycle <= npostref; ++cycle) {
    const std::string& refjob = par.POSTREFINE[static_cast<size_t>(cycle - 1)];
    // The order of these steps matters: the shift of the B-factors changes Q, genref needs the new
    // Q, and varsca needs the new reference. With an external reference the shift is left out,
    // because that reference is not rebuilt to follow it.
    if (!external) normalise_bfactors(job);
    predict_all(job);
    if (!external) genref(job, ref);
    error_scale = varsca(job, ref);

    const PostrefTables t{job.obs.indices, job.obs.records, job.okeys.chosen, ref.ref1, ref.ref2,
                          job.keys.shell, error_scale, par.QX, par.QY, job.crystal.symmetry.ics, traced};
    postref1(job, t, refjob, out.image, work);

    CycleTotals tot;
    double sxy = 0.0, si = 0.0;
    float maxgrad = 0.0f;
    for (size_t i = 0; i < nimg; ++i) {
      const PostrefResult& r = out.image[i];
      // A negative MAXGRAD or no accepted reflection counts as failure. The image is then excluded
      // for the rest of the job's cycles, as nothing here raises CHOICE again.
      if (job.alt[i].CHOICE > 0 && (r.MAXGRAD < 0.0f || r.NACC <= 0)) job.alt[i].CHOICE = 0;
      // An image with a single accepted reflection stays included but does not enter the
      // statistics.
      if (job.alt[i].CHOICE <= 0 || r.NACC < 2) continue;
      ++tot.nimg;
      tot.nacc += r.NACC;
      // Squares are weighted by the number of reflections, so the total is the r.m.s. over
      // reflections and not over images: 100 at 1.0 pixel and 300 at 2.0 give sqrt(1300 / 400) =
      // 1.8.
      sxy += static_cast<double>(r.NACC) * r.RMSXY * r.RMSXY;
      si += static_cast<double>(r.NACC) * r.RMSI * r.RMSI;
      maxgrad = std::max(maxgrad, r.MAXGRAD);
    }
    if (tot.nacc > 0) {
      tot.rmsxy = static_cast<float>(std::sqrt(sxy / tot.nacc));
      tot.rmsi = static_cast<float>(std::sqrt(si / tot.nacc));
    }
    job.listing.line(fmt::format("(I7,I8,F7.1,ES9.1,ES9.1,1X,A)", tot.nimg, tot.nacc, tot.rmsxy, tot.rmsi,
                                 maxgrad, trim(refjob)));
    // Brings XCAL, YCAL and Q up to the refined parameters, for the segment refinement, the trace
    // and, after the last cycle, the final pass.
    predict_all(job);

    // The blank belongs to the search text, so an entry that begins directly with SEGMENT does not
    // match.
    if (refjob.find(" SEGMENT") != std::string::npos && nseg > 1) {
      std::vector<float> rmsxy_in(nimg), rmsxy_out(nimg);
      for (size_t i = 0; i < nimg; ++i) rmsxy_in[i] = rmsxy_out[i] = out.image[i].RMSXY;
      for (size_t f = 0; f < job.files.size(); ++f) {
        // Each file owns NSEG consecutive counts: with 8 segments the third file (f = 2) has
        // entries 16 to 23.
        segref(job, job.files[f], rmsxy_in,
               std::span(out.segment_count).subspan(f * static_cast<size_t>(nseg), static_cast<size_t>(nseg)),
               rmsxy_out);
        predict_file(job, job.files[f]);
      }
      int32_t n = 0, nacc = 0;
      double s = 0.0;
      for (size_t i = 0; i < nimg; ++i) {
        out.image[i].RMSXY = rmsxy_out[i];
        const PostrefResult& r = out.image[i];
        if (r.NACC < 2) continue;
        ++n;
        nacc += r.NACC;
        s += static_cast<double>(r.NACC) * r.RMSXY * r.RMSXY;
      }
      const float rms = nacc > 0 ? static_cast<float>(std::sqrt(s / nacc)) : 0.0f;
      job.listing.line(fmt::format("(I7,I8,F7.1,F6.1,14X,A)", n, nacc, rms, tot.rmsi, "SEGMENT"));
    }
    if (traced > 0) trace_cycle(job, traced, cycle, ref, error_scale);
  }
  out.chi = final_pass(job, traced, ref, error_scale);
  image_table(job, out.image, out.chi);
  return out;
}

}  // namespace zirp
