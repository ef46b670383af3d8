// Clock, date, version and first-word helpers.
#include "lib/runtime.hpp"

#include <atomic>
#include <chrono>

#include "lib/edit_format.hpp"

namespace zirp {
namespace {

// Null selects the system clock. The release store in set_clock_source pairs with the acquire load
// in clock_now.
std::atomic<ClockSource> g_clock{nullptr};

// Milliseconds are cut, not rounded, so ms stays within 0..999 and never has to carry into the
// seconds.
void system_clock_now(std::tm& local, int& ms) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  ms = static_cast<int>(ts.tv_nsec / 1'000'000);
}

// The pointer is loaded once, so the null test and the call use the same source even if another
// thread replaces it in between.
void clock_now(std::tm& local, int& ms) {
  ClockSource src = g_clock.load(std::memory_order_acquire);
  if (src != nullptr)
    src(local, ms);
  else
    system_clock_now(local, ms);
}

constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";

}  // namespace

void set_clock_source(ClockSource source) { g_clock.store(source, std::memory_order_release); }

int32_t ms_of_day(const std::tm& local, int ms) {
  return local.tm_hour * 3'600'000 + local.tm_min * 60'000 + local.tm_sec * 1'000 + ms;
}

int32_t wctime() {
  std::tm t{};
  int ms = 0;
  clock_now(t, ms);
  return ms_of_day(t, ms);
}

// Example: start 86,399,000 and end 500 differ by -86,398,500; adding a day gives 1,500 ms. Whole
// days beyond that are lost.
int32_t elapsed_ms(int32_t start, int32_t end) {
  int32_t d = end - start;
  if (d < 0) d += kMsPerDay;
  return d;
}

float elapsed_seconds(int32_t start, int32_t end) {
  return static_cast<float>(elapsed_ms(start, end)) / 1000.0f;
}

std::string date_text(int day, int month, int year) {
  std::string_view mon = (month >= 1 && month <= 12) ? kMonths.substr(3 * (month - 1), 3) : "???";
  std::string s;
  s.reserve(11);
  fmt::put_I(s, day, 2);  // asterisks when a number does not fit
  s.push_back('-');
  s.append(mon);
  s.push_back('-');
  fmt::put_I(s, year, 4);
  return s;
}

std::string datum() {
  std::tm t{};
  int ms = 0;
  clock_now(t, ms);
  return date_text(t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
}

std::string vers() {
  std::string s = "Mar 30, 2022";
  s.resize(40, ' ');
  return s;
}

std::string built() { return "20220330"; }

// The padding must go first: the text is then 12 + 8 + 8 = 28 characters, whereas appending to the
// 40 padded ones would lose the build date in the final resize.
std::string banner_version() {
  std::string v = vers();
  while (!v.empty() && v.back() == ' ') v.pop_back();
  v += "  BUILT=" + built();
  v.resize(40, ' ');
  return v;
}

float cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<float>(static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9);
}

void getstr(std::string_view text, int first, int last, int& j1, int& j2) {
  // Set before the early returns, so both report "no word". Example: " ab c" over 1..5 gives j1 =
  // 2, j2 = 3.
  j2 = -1;
  if (first < 1 || first > last) {
    j1 = first;
    return;
  }
  // Positions past the end of the text count as blanks.
  auto at = [&](int p) { return p <= static_cast<int>(text.size()) ? text[p - 1] : ' '; };
  int k = first;
  while (k <= last && at(k) == ' ') ++k;
  if (k > last) {
    j1 = last + 1;
    return;
  }
  j1 = k;
  while (k + 1 <= last && at(k + 1) != ' ') ++k;
  j2 = k;
}

}  // namespace zirp
