/*
 * Tests the protocol version check. One table holds versions that must be accepted, and another
 * holds versions that must be rejected with the exact error text. The rejected table also records
 * whether the input is well-formed, which decides if a parse warning is expected. A final test
 * checks that parsing keeps every part of a version.
 */
#include "common/src/helpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/src/logging/log.h"

namespace krondo::common {
namespace {

class VersionCompatibility : public testing::TestWithParam<std::string> {};

TEST_P(VersionCompatibility, AcceptsTheSameMajorAndMinor) {
  EXPECT_TRUE(check_version_compatibility(GetParam())) << GetParam();
}

// Each of these has major 0 and minor 6, matching the supported "0.6.0-pre"; patch, pre-release
// and build play no part in compatibility.
INSTANTIATE_TEST_SUITE_P(Compatible, VersionCompatibility,
                         testing::Values("0.6.0", "0.6.0-pre", "0.6.12", "0.6.0+build.1",
                                         "0.6.1-rc.1+exp.sha.5114f85", "0.6.0-0.3.7",
                                         "0.6.0-x-y-z.--"));

struct Incompatible {
  std::string version;
  bool parses;
};

class VersionIncompatibility : public testing::TestWithParam<Incompatible> {
 protected:
  // A warn filter lets the parse warning reach stderr, and `TearDown` restores the default filter
  // so later tests are unaffected.
  void SetUp() override { log::init(log::LogFilter::parse("warn"), log::ColorMode::Never); }
  void TearDown() override { log::init(log::LogFilter::default_filter(), log::ColorMode::Never); }
};

TEST_P(VersionIncompatibility, IsRejectedWithTheSupportedVersion) {
  const std::string& version = GetParam().version;
  // Capturing stderr around only the call keeps unrelated output out of `log`.
  testing::internal::CaptureStderr();
  const auto result = check_version_compatibility(version);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Unsupported protocol version '" + version + "'. Currently supported '0.6'");
  const std::string warning = "WARN  common::helpers] Could not parse incoming string '" + version +
                              "' as semantic version.\n";
  // Well-formed inputs are incompatible without being logged; malformed ones must produce the
  // warning line.
  if (GetParam().parses) {
    EXPECT_EQ(log, "");
  } else {
    EXPECT_THAT(log, testing::HasSubstr(warning));
  }
}

// The malformed cases cover one leading zero per number position, empty suffixes, "a..b", an extra
// fourth number and a major that overflows 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Rejected, VersionIncompatibility,
    testing::Values(Incompatible{"0.5.9", true}, Incompatible{"0.7.0", true},
                    Incompatible{"1.6.0", true}, Incompatible{"0.6", false},
                    Incompatible{"v0.6.0", false}, Incompatible{"0.6.0 ", false},
                    Incompatible{"00.6.0", false}, Incompatible{"0.06.0", false},
                    Incompatible{"0.6.0-", false}, Incompatible{"0.6.0-01", false},
                    Incompatible{"0.6.0+", false}, Incompatible{"0.6.0-a..b", false},
                    Incompatible{"", false}, Incompatible{"0.6.0.1", false},
                    Incompatible{"99999999999999999999.6.0", false}));

TEST(SemanticVersion, KeepsEveryPart) {
  // Build identifiers keep leading zeros, so "build.007" parses where a pre-release "007" would
  // not.
  const auto version = parse_semantic_version("1.2.3-alpha.1+build.007");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 1u);
  EXPECT_EQ(version->minor, 2u);
  EXPECT_EQ(version->patch, 3u);
  EXPECT_EQ(version->pre_release, "alpha.1");
  EXPECT_EQ(version->build, "build.007");
}

}  // namespace
}  // namespace krondo::common
