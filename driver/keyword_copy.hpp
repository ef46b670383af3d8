// The driver's hand-over of its run parameter set to a step: a walker of
// the step's field list (worker/field_list.hpp) that sets every keyword
// member of the step's input from the member of the same name in
// InputParameters,
//
//   FilterInput in = input_from_keywords<FilterInput>(run.par);
//   in.minimum_good_pixels = ...;  // then the derived members, by hand
//
// An array that the list gives a count (the per-segment arrays, counted
// by NSEG) is cut to its first `count` entries; the texts and arrays of
// the input are views of the parameter set, valid while it lives
// unchanged. Derived members are left as they are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "driver/input_parameters.hpp"
#include "worker/field_list.hpp"
#include "worker/parameter_file.hpp"

namespace zirp {

class KeywordCopy {
 public:
  explicit KeywordCopy(const InputParameters& run) : run_(run) {}

  // The vocabulary of the field lists (worker/parameter_file.hpp; field()
  // for the in-driver steps).
  template <class T, class From>
  void field(Field<T, From> f) {
    copy(f);
  }
  template <class T, class From>
  void value(Field<T, From> f) {
    copy(f);
  }
  template <class T, class From>
  void text(Field<T, From> f, size_t, Blanks = Blanks::Trimmed) {
    copy(f);
  }
  template <class T, class From>
  void count(Field<T, From> f) {
    copy(f);
  }
  void end_record() {}
  template <class T, class From>
  void array_record(int64_t n, Field<T, From> f) {
    copy_first(n, f);
  }
  template <class... T, class... From>
  void rows(int64_t n, Field<T, From>... columns) {
    (copy_first(n, columns), ...);
  }
  template <class T, class From>
  void text_rows(int64_t n, Field<T, From> f, size_t) {
    copy_first(n, f);
  }
  template <class T, class From>
  void counted_rows(Field<T, From> f) {
    copy(f);
  }

 private:
  template <class T>
  void copy(Field<T, Derived>) {}
  template <class T, class From>
  void copy(Field<T, From> f) {
    const auto& value = f.from(run_);
    // A number is copied only into a member of its own type.
    using V = std::remove_cvref_t<decltype(value)>;
    static_assert(!std::is_arithmetic_v<T> || std::is_same_v<T, V>,
                  "the member and the keyword field differ in type");
    f.member = value;
  }
  template <class T>
  void copy_first(int64_t, Field<T, Derived>) {}
  template <class T, class From>
  void copy_first(int64_t n, Field<T, From> f) {
    const auto& all = f.from(run_);
    const size_t count = std::min(all.size(), static_cast<size_t>(std::max<int64_t>(n, 0)));
    f.member = std::span(all).first(count);
  }

  const InputParameters& run_;
};

// A step's input with every keyword member from `run` and the derived
// members as the input struct initialises them.
template <class Input>
Input input_from_keywords(const InputParameters& run) {
  Input in;
  KeywordCopy copy(run);
  fields(copy, in);
  return in;
}

}  // namespace zirp
