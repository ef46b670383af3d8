// Fatal errors end the process with the error line, the files flushed and a
// non-zero status; warnings do not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "lib/fatal.hpp"
#include "lib/startup.hpp"
#include "lib/text_file.hpp"
#include "support/whole_files.hpp"

namespace zirp {
namespace {

using test::read_file;

// Death tests match standard error; the system writes its messages on
// standard output, so the dying child sends its output there.
void stdout_to_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

TEST(FatalDeathTest, WritesLineFlushesListingAndExitsNonZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto lp = std::filesystem::temp_directory_path() / "zirp_fatal_test.LP";
  std::filesystem::remove(lp);
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        TextWriter listing;
        listing.open(lp.string());
        listing.line(" ***** TEST ***** listing line before the error");
        fatal_error(listing, "CANNOT READ \"SPOT.ZIRP\"");
      },
      testing::ExitedWithCode(kFatalStatus),
      "  !!! ERROR !!! CANNOT READ \"SPOT.ZIRP\"");
  std::string text = read_file(lp);
  EXPECT_NE(text.find("listing line before the error"), std::string::npos);
  EXPECT_NE(text.find("  !!! ERROR !!! CANNOT READ \"SPOT.ZIRP\"\n"), std::string::npos);
  std::filesystem::remove(lp);
}

TEST(FatalDeathTest, InternalErrorAndCleanupActions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        stdout_to_stderr();
        add_fatal_cleanup([] { std::fputs("CLEANUP RAN\n", stdout); });
        internal_error(" STACK OVERFLOW IN \"qsortr\"");
      },
      testing::ExitedWithCode(kFatalStatus), "STACK OVERFLOW IN \"qsortr\"\nCLEANUP RAN");
}

TEST(Fatal, WarningGoesOn) {
  testing::internal::CaptureStdout();
  warning("IMAGE MISSING");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "  !!! WARNING !!! IMAGE MISSING\n");
}

TEST(Startup, DenormalsAreFlushed) {
  program_start();
  EXPECT_TRUE(denormals_flushed());
  volatile float tiny = 1e-38f;
  volatile float r = tiny * 0.01f;  // a denormal result
  EXPECT_EQ(r, 0.0f);
  volatile float denormal_bits;
  uint32_t bits = 1;  // smallest denormal
  std::memcpy(const_cast<float*>(&denormal_bits), &bits, 4);
  volatile float sum = denormal_bits + 0.0f;  // read as zero
  EXPECT_EQ(sum, 0.0f);
}

}  // namespace
}  // namespace zirp
