// The worker parameter files: how the driver hands a worker step's
// parameters to the jobs it starts as separate processes. One record file
// per step (zirpsieve.tmp, zirppeaks.tmp, zirplattice.tmp, zirpmeasure.tmp)
// carrying exactly what the step's job routine receives in process, plus
// the version text first and the detector-data plug-in library name last.
//
// The writer here is the driver's; the reader is every worker program's.
// Both take the job routine's own input struct: the writer writes one, the
// reader fills an owning copy whose input() hands the same struct to the
// job routine.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filter/filter.hpp"
#include "indexing/zoduva.hpp"
#include "integration/integrate.hpp"
#include "spots/colspot.hpp"

namespace zirp {

inline constexpr std::string_view kFilterParameterFile = "zirpsieve.tmp";
inline constexpr std::string_view kColspotParameterFile = "zirppeaks.tmp";
inline constexpr std::string_view kZoduvaParameterFile = "zirplattice.tmp";
inline constexpr std::string_view kIntegrateParameterFile = "zirpmeasure.tmp";

enum class ParameterFileStatus {
  Ok,
  CannotOpen,    // the file does not exist or cannot be opened
  CannotRead,    // a record is missing, cut, or does not fit the layout
  WrongVersion,  // record 1 is not the reader's own version text
};

// What a reader returns. Each holds the job routine's input struct for the
// numbers (its texts and arrays unset) and owns the texts and arrays;
// input() is the struct with its views set to them, valid while the object
// lives unchanged. `library` is the plug-in library name, empty for none.
// `version` is record 1 as read (40 characters), also when it is not the
// reader's own version, so that the mismatch can be reported.

struct FilterParameters {
  FilterInput scalars;
  std::string IMGFORMAT;
  std::string IMAGE_DIRECTORY;
  std::string IMAGE_LIST;
  std::vector<int8_t> I1BKG;
  std::vector<std::array<int32_t, 4>> SEGMENT;
  std::string library;
  std::string version;
  FilterInput input() const;
};

struct ColspotParameters {
  ColspotInput scalars;
  std::vector<std::array<float, 9>> QEDSL;
  std::string IMGFORMAT;
  std::string IMAGE_DIRECTORY;
  std::string IMAGE_LIST;
  std::vector<std::array<int32_t, 4>> SEGMENT;
  std::string library;
  std::string version;
  ColspotInput input() const;
};

struct ZoduvaParameters {
  ZoduvaInput scalars;
  std::vector<float> ORGXS;
  std::vector<float> ORGYS;
  std::vector<float> FS;
  std::vector<std::array<float, 9>> EDS;
  std::string REFINE_ZODUVA;
  std::vector<std::array<float, 2>> EXCLUDE_RESOLUTION_RANGE;
  std::string library;
  std::string version;
  ZoduvaInput input() const;
};

struct IntegrateParameters {
  IntegrateInput scalars;
  std::vector<std::array<float, 2>> EXCLUDE_RESOLUTION_RANGE;
  std::string IMGFORMAT;
  std::string REFINE_ZODUVA;
  std::vector<std::string> REFINE_SEGMENT;
  std::string library;
  std::string version;
  IntegrateInput input() const;
};

// Writers: create `path` anew on file handle `unit` (0: the lowest free
// one), write the records and close it. `version` is the plain version
// text (40 characters). False when the file cannot be created or a record
// cannot be written.
bool write_filter_parameters(const std::string& path, int unit, std::string_view version,
                             const FilterInput& in, std::string_view library);
bool write_colspot_parameters(const std::string& path, int unit, std::string_view version,
                              const ColspotInput& in, std::string_view library);
bool write_zoduva_parameters(const std::string& path, int unit, std::string_view version,
                             const ZoduvaInput& in, std::string_view library);
bool write_integrate_parameters(const std::string& path, int unit, std::string_view version,
                                const IntegrateInput& in, std::string_view library);

// Readers: open the existing `path` on the lowest free file handle, check
// record 1 against `version` (WrongVersion leaves the text found in
// p.version), read the rest and close the file (it stays; the other jobs
// read it too). Texts come back without their blank padding,
// except IMGFORMAT, which keeps its 10 characters.
ParameterFileStatus read_filter_parameters(const std::string& path, std::string_view version,
                                           FilterParameters& p);
ParameterFileStatus read_colspot_parameters(const std::string& path, std::string_view version,
                                            ColspotParameters& p);
ParameterFileStatus read_zoduva_parameters(const std::string& path, std::string_view version,
                                           ZoduvaParameters& p);
ParameterFileStatus read_integrate_parameters(const std::string& path, std::string_view version,
                                              IntegrateParameters& p);

}  // namespace zirp
