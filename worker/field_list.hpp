// Field lists: each step's input struct has one function template beside
// it that names every member once,
//
//   template <class Fields>
//   void fields(Fields& f, FilterInput& in) {
//     f.value(ZIRP_KEYWORD(in, NX));              // the run's NX
//     f.value(derived(in.minimum_good_pixels));  // computed by the driver
//     ...
//   }
//
// and every piece of code that must see all members walks that list with
// its own `Fields`: the writer and the reader of the step's worker
// parameter file (worker/parameter_file.hpp; for the worker steps the list
// runs in the order of the file's records) and the driver's hand-over from
// its run parameter set to the step's input (driver/keyword_copy.hpp).
// Overloads of `fields` for the different input structs are told apart by
// the type of `in`.
//
// Each entry wraps the member in a Field that says where the driver takes
// it from. ZIRP_KEYWORD(in, NAME): from the member NAME of the run
// parameter set, the value of the keyword of that name. derived(member):
// from the driver's own derivation (a mask, a corrected origin, the job
// plan), which the driver sets by hand after the hand-over. The in-driver
// steps have no parameter file; their lists name each member with
// f.field(...), for the hand-over only.
//
// A keyword member carries its name and its accepted range
// (worker/parameter_ranges.hpp, the constant of the member's name, which
// every member named by ZIRP_KEYWORD must have); a derived member may be
// given a name and a range. The reader of a worker parameter file refuses a
// value outside its range.
#pragma once

#include <string_view>

#include "worker/parameter_ranges.hpp"

namespace zirp {

// The tag of a member the driver sets by hand.
struct Derived {};

// One entry of a field list. `from` is Derived, or a callable that takes
// a run parameter set and returns its member of the same name.
template <class T, class From>
struct Field {
  T& member;
  From from;
  std::string_view name;               // the member's name; empty: none given
  const ValueRange* range = nullptr;  // of each number it holds; null: any
};

template <class T>
Field<T, Derived> derived(T& member) {
  return {member, Derived{}, {}, nullptr};
}

template <class T>
Field<T, Derived> derived(T& member, std::string_view name, const ValueRange& range) {
  return {member, Derived{}, name, &range};
}

template <class T, class From>
Field<T, From> keyword_field(T& member, From from, std::string_view name,
                             const ValueRange* range) {
  return {member, from, name, range};
}

}  // namespace zirp

// The member NAME of `in`, taken by the driver from the member NAME of its
// run parameter set, with the range ranges::NAME. Only the driver's
// hand-over calls the lambda, so the worker programs, which walk the same
// list, never need that parameter set.
#define ZIRP_KEYWORD(in, NAME)                                                                \
  ::zirp::keyword_field(                                                                      \
      (in).NAME, [](const auto& run) -> const auto& { return run.NAME; }, #NAME, \
      ::zirp::range_of(::zirp::ranges::NAME))
