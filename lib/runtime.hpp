// Run-time bookkeeping shared by every program: wall-clock time of day in
// milliseconds, today's date as the 11-character banner text, the version
// text and build date, process CPU time, and the first word of a field.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace zirp {

inline constexpr int32_t kMsPerDay = 86'400'000;

// Local time of day in milliseconds since midnight (0 .. 86,399,999).
int32_t wctime();
// hours * 3,600,000 + minutes * 60,000 + seconds * 1,000 + ms.
int32_t ms_of_day(const std::tm& local, int ms);
// end - start in ms, plus one day when negative (one midnight crossed).
int32_t elapsed_ms(int32_t start, int32_t end);
// The same in seconds, as listings and per-job files report it.
float elapsed_seconds(int32_t start, int32_t end);

// Today's local date as I2,"-",A3,"-",I4 (" 5-Mar-2022").
std::string datum();
std::string date_text(int day, int month, int year);

// The version text: "Mar 30, 2022" blank-padded to 40 characters.
std::string vers();
// The build date 20220330 written as I8.
std::string built();
// The banner version: trimmed version text, "  BUILT=", the build date,
// blank-padded to 40 characters.
std::string banner_version();

// CPU seconds used by the process so far.
float cpu_seconds();

// First blank-delimited word of text(first..last), positions 1-based:
// j1 = its first position, j2 = its last (-1 when there is no word; then
// j1 = first when first < 1 or first > last, else last + 1).
void getstr(std::string_view text, int first, int last, int& j1, int& j2);

// Test hook: replaces the system clock (local broken-down time and the
// milliseconds of the second). nullptr restores the system clock.
using ClockSource = void (*)(std::tm& local, int& ms);
void set_clock_source(ClockSource source);

}  // namespace zirp
