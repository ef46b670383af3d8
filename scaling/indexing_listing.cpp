// Listing blocks of the consistent indexing (see indexing_listing.hpp).
#include "scaling/indexing_listing.hpp"

#include <algorithm>

#include "lib/edit_format.hpp"
#include "scaling/intensity_correlation.hpp"

namespace zirp {
namespace {

// The letters a, b and c stand 19 columns apart, the width of one 1X,3F6.0 group of the rows, so a
// change to that group needs the same change here.
const std::string kColumns = std::string(13, ' ') + " a" + std::string(18, ' ') + "b" +
                             std::string(18, ' ') + "c";

// Rows of the reference selection and breeding tables: the basis of the
// alternative max(1, CHOICE), "*" for a decided image.
void choice_rows(Lines& l, std::span<const ImageParameters> images,
                 std::span<const AlternativeIndexings> alt, const IndexingState& s) {
  // Built once before the loop and used for every row. NPAIR takes nine columns here against seven
  // in consistency_table, so the two row formats are not interchangeable.
  const fmt::Format row("(I7,I5,'/',I2,F7.2,A1,I9,ES10.2,3(1X,3F6.0))");
  for (size_t i = 0; i < images.size(); ++i) {
    // alt, RHO, NPAIR and DECISION are all indexed by the position in images without a size check,
    // so each needs at least as many entries as there are images. DECISION is freed once the
    // choices are applied, hence this must run before that.
    const AlternativeIndexings& a = alt[i];
    // The clamp keeps the subscript inside the matrix table. An image with CHOICE 0 is shown with
    // the basis of alternative 1, while the row still prints the 0; CHOICE 3 takes matrix[2].
    const ReindexMatrix& m = a.matrix[static_cast<size_t>(std::clamp(a.CHOICE, 1, kMaxAlternatives) - 1)];
    // Only DECISION 1 earns the star; open (0) and ambiguous (2) images both get a blank. The
    // 0-based position is printed as a 1-based image number.
    l.push_back(row(static_cast<int32_t>(i) + 1, a.CHOICE, a.NALT, s.RHO[i], s.DECISION[i] == 1 ? "*" : " ",
                    s.NPAIR[i], images[i].DIFPARM[DifparmLayout::scale],
                    reindexed_components(images[i].DIFPARM, a.divisor, m)));
  }
}

}  // namespace

// The line explaining -1 is part of the fixed text and appears whatever nref is.
Lines reference_decision(int32_t nref, int32_t nunique, bool select, bool wanted) {
  Lines l{"",
          rule_line(),
          fmt::format("(' NUMBER OF UNIQUE REFERENCE REFLECTIONS ',I8)", nref),
          "  (-1: external REFERENCE file unavailable)",
          fmt::format("(' NUMBER OF POSSIBLE UNIQUE  REFLECTIONS ',I8)", nunique),
          std::string(" SELECT IMAGES COMPATIBLE WITH REFERENCE  ") + (select ? " TRUE " : " FALSE"),
          ""};
  // The warning needs both conditions: a reference that was not asked for, or one that does
  // select, leaves the block without it.
  if (wanted && !select) {
    l.insert(l.end(), {"", " !!! WARNING !!! INSUFFICIENT COMPLETENESS OF REFERENCE DATA.",
                       "                 Available data only serve as reference for",
                       "                 starting the selective breeding method."});
  }
  return l;
}

// The counts are printed as handed in; nothing checks that unique, multiple and excluded add up to
// images.
Lines reference_choice_counts(const ReferenceChoiceCounts& c, int32_t nref, bool select) {
  Lines l{"",
          fmt::format("(' NUMBER of external REFERENCE REFLECTIONS used for',' DECISION MAKING ',I8)", nref),
          fmt::format("(' NUMBER OF IMAGES                      ',I8)", c.images),
          fmt::format("(' NUMBER OF UNIQUELY INDEXED IMAGES     ',I8)", c.unique),
          fmt::format("(' IMAGES WITH MULTIPLE INDEXING CHOICES ',I8)", c.multiple),
          fmt::format("(' NUMBER OF EXCLUDED IMAGES             ',I8)", c.excluded),
          fmt::format("(' NUMBER OF POSSIBLE UNIT CELL SETTINGS ',I8)", c.settings)};
  // An nref of 0 or -1 means there is no reference data to be compatible with, so the note is left
  // out.
  if (nref > 0)
    l.insert(l.end(), {" NOTE: given cell constants and space group number",
                       "       must be compatible with the reference data"});
  // Independent of the note above: with a positive nref and selection both notes appear, in this
  // order.
  if (select) l.insert(l.end(), {" NOTE: non-fitting images will be omitted from further processing", ""});
  return l;
}

// The rows come from choice_rows, so the DECISION vector must still be filled when this is called.
Lines reference_selection_table(std::string_view reference, std::span<const ImageParameters> images,
                                std::span<const AlternativeIndexings> alt, const IndexingState& s) {
  Lines l{"",
          " SELECTION OF THE CORRECT BASIS BY COMPARISON WITH THE",
          " REFERENCE_DATA_SET=" + std::string(reference),
          " CHOICE   selected_alternative_basis/number_of_alternatives",
          " RHO      correlation with reference for selected alternative;",
          "           statistically significant assignments are marked by *",
          " NPAIR    unique reflections in common with reference",
          " SCALE    between image and the reference data",
          " a,b,c    lab coordinates of the chosen unit cell basis",
          "",
          "  IMAGE   CHOICE   RHO   NPAIR   SCALE" + kColumns};
  choice_rows(l, images, alt, s);
  return l;
}

// Adjacent literals in the format join into one line, so the image count ends up in the middle of
// the sentence.
Lines breeding_heading(int32_t images) {
  return {"", rule_line(),
          fmt::format("(' DETERMINATION OF AN INTERNALLY CONSISTENT',' INDEXING SCHEME FOR',I9,' IMAGES')",
                      images),
          " BY THE SELECTIVE BREEDING METHOD."};
}

// Returns a single string rather than a block, so the caller can write each cycle as it finishes.
std::string cycle_line(int32_t cycle, int32_t changes, int32_t images) {
  return fmt::format(
      "(' CYCLE=',I3,' NUMBER OF INCONSISTENTLY INDEXED IMAGES',I8,' NUMBER OF COMPARED IMAGES',I8)", cycle,
      changes, images);
}

Lines breeding_table(std::span<const ImageParameters> images, std::span<const AlternativeIndexings> alt,
                     const IndexingState& s) {
  // The heading has two more blanks before NPAIR than the reference table, although both tables
  // share the rows of choice_rows.
  Lines l{"",
          " CHOICE   selected_alternative/number_of_alternative_basis_settings",
          " RHO      mean correlation of selected alternative with other images;",
          "           statistically significant assignments are marked by * ",
          " NPAIR    number of compared reflections from other images",
          " SCALE    scaling factor for this image",
          " a,b,c    lab coordinates of the chosen unit cell basis",
          "",
          "  IMAGE   CHOICE   RHO     NPAIR   SCALE" + kColumns};
  choice_rows(l, images, alt, s);
  return l;
}

// Unlike the other two tables this one does not read DECISION, so it can be called after that
// vector has been freed.
Lines consistency_table(std::string_view compared, std::span<const ImageParameters> images,
                        std::span<const AlternativeIndexings> alt, const IndexingState& s) {
  Lines l{"",
          rule_line(),
          " CONSISTENCY OF REFLECTION INTENSITIES RECORDED BY THE SNAPSHOTS",
          " CHOICE   selected_alternative/number_of_alternative_basis_settings",
          " RHO      mean correlation of selected alternative with.",
          std::string(compared),
          "           Statistically significant assignments are marked by * ",
          " NPAIR    number of compared reflections",
          " SCALE    scaling factor",
          " B-FACTOR relative resolution fall-off compared with the reference data",
          " a,b,c    lab coordinates of the chosen unit cell basis",
          "",
          "  IMAGE   CHOICE   RHO   NPAIR   SCALE   B-FACTOR" + std::string(10, ' ') + " a" +
              std::string(18, ' ') + "b" + std::string(18, ' ') + "c"};
  // Has its own format because of the extra B-factor column; the heading above must be kept in
  // step with it.
  const fmt::Format row("(I7,I5,'/',I2,F7.2,A1,I7,ES10.2,F8.2,3(1X,3F6.0))");
  for (size_t i = 0; i < images.size(); ++i) {
    const AlternativeIndexings& a = alt[i];
    const Difparm& d = images[i].DIFPARM;
    // Significance is worked out afresh from RHO and NPAIR. The limit is the larger of 0.1 and
    // ccmin: if ccmin gives 0.25, a RHO of 0.20 gets no star; if it gives 0.05, the floor of 0.1
    // decides, and a RHO equal to the limit gets none.
    const bool significant = s.RHO[i] > std::max(0.1f, ccmin(s.NPAIR[i]));
    // The basis vectors are taken from DIFPARM as it stands, without the reindexing matrix that
    // choice_rows applies. They show the chosen basis only if the choice has already been applied
    // to DIFPARM.
    l.push_back(row(static_cast<int32_t>(i) + 1, a.CHOICE, a.NALT, s.RHO[i], significant ? "*" : " ",
                    s.NPAIR[i], d[DifparmLayout::scale], d[DifparmLayout::bfactor], basis_vector(d, 0),
                    basis_vector(d, 1), basis_vector(d, 2)));
  }
  return l;
}

}  // namespace zirp
