/*
 * Tests the /proc parsers on fixed texts and their exact error messages. It also tests the readers
 * on this test process and on a pid that cannot exist.
 */
#include "bench/load/process_metrics.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace krondo::load {
namespace {

TEST(ResidentBytes, ReadsTheVmRssLineInKilobytes) {
  const char* status = "Name:\tkrondod\nVmPeak:\t  99999 kB\nVmRSS:\t   12345 kB\nThreads:\t7\n";
  // 12345 kB is 12641280 bytes; the VmPeak line before it must not be the one taken.
  EXPECT_EQ(resident_bytes_from_status(status), 12345u * 1024);
}

TEST(ResidentBytes, MissingOrBrokenLinesAreErrors) {
  EXPECT_EQ(resident_bytes_from_status("Name:\tx\nVmHWM:\t 5 kB\n").error(),
            "no VmRSS line in the process status");
  EXPECT_EQ(resident_bytes_from_status("VmRSS:\t lots\n").error(),
            "unreadable VmRSS line: 'VmRSS:\t lots'");
}

TEST(CpuTicks, AddsUserAndSystemTimeAfterAnAwkwardCommandName) {
  // A command name with spaces and a ')' must not shift the fields.
  const char* stat =
      "4242 (krondod (x) y) S 1 4242 4242 0 -1 4194560 1016 0 0 0 170 30 0 0 20 0 7 0 1 2 3";
  // After the last ')', field 14 is 170 and field 15 is 30, which add up to 200.
  EXPECT_EQ(cpu_ticks_from_stat(stat), 200u);
}

TEST(CpuTicks, ShortOrBrokenStatsAreErrors) {
  EXPECT_EQ(cpu_ticks_from_stat("no name here").error(),
            "unreadable process stat: no command name");
  // The count includes the pid and the name: "S 1 2" are fields 3 to 5, so the read of field 6
  // fails.
  EXPECT_EQ(cpu_ticks_from_stat("1 (a) S 1 2").error(), "unreadable process stat: only 5 fields");
  // Fields 3 to 13 are never parsed as numbers, so "x" fails only because it lands in field 14.
  EXPECT_EQ(cpu_ticks_from_stat("1 (a) S 1 2 3 4 5 6 7 8 9 10 x 3").error(),
            "unreadable process stat field: 'x'");
}

TEST(ProcessMetrics, ReadTheRunningProcessAndFailForAGoneOne) {
  // value_or(0) turns a failure into 0, which fails the comparison.
  EXPECT_GT(resident_bytes(::getpid()).value_or(0), 0u);
  EXPECT_TRUE(cpu_seconds(::getpid()).has_value());
  // Process ids stay below the kernel's limit, which is at most 2^22.
  EXPECT_FALSE(resident_bytes(1 << 23).has_value());
}

}  // namespace
}  // namespace krondo::load
