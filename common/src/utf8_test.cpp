/*
 * Table-driven test of find_invalid_utf8. Each case pairs a text with the offset where validation
 * should stop, or nullopt for valid text, and one parameterised test compares the two. The cases
 * cover empty and ASCII input, the highest code point, and each kind of rejection.
 */
#include "common/src/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace krondo::common {
namespace {

struct Utf8Case {
  std::string text;
  std::optional<std::size_t> invalid_at;
};

class Utf8Validation : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validation, FindsTheFirstInvalidByte) {
  // Comparing the optionals checks both presence and the exact offset, so a case that reports the
  // wrong byte fails.
  EXPECT_EQ(find_invalid_utf8(GetParam().text), GetParam().invalid_at);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Validation,
    testing::Values(Utf8Case{"", std::nullopt}, Utf8Case{"plain ascii", std::nullopt},
                    Utf8Case{"\xc3\xa4\xe2\x82\xac\xf0\x9f\x9a\x97", std::nullopt},
                    Utf8Case{"\xf4\x8f\xbf\xbf", std::nullopt},  // U+10FFFF
                    Utf8Case{"ab\xff", 2},                       // never valid
                    Utf8Case{"\xc0\xaf", 0},                     // overlong
                    Utf8Case{"\xe0\x80\xaf", 0},                 // overlong
                    Utf8Case{"x\xed\xa0\x80", 1},                // surrogate
                    Utf8Case{"\xf4\x90\x80\x80", 0},             // above U+10FFFF
                    Utf8Case{"ok\xe2\x82", 2},                   // truncated
                    Utf8Case{"\xe2\x28\xa1", 0}));               // bad continuation

}  // namespace
}  // namespace krondo::common
