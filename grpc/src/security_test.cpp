/*
 * Tests read_pem_file on files in a temporary directory, then checks case by case how the insecure
 * flag and the three PEM texts drive both the conflict warning and TLSConfig::create. The file
 * cases cover whole and empty content, a missing path with quote characters in it, a directory and
 * content that is not UTF-8. Each parameterized row states whether a warning, a config or an error
 * text is expected.
 */
#include "grpc/src/security.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/src/testing/temp_dir.h"

namespace krondo::grpc_middleware {
namespace {

using ::testing::StartsWith;

class ReadPemFile : public ::testing::Test {
 protected:
  // Returns the path of the written file, which the tests pass straight to read_pem_file.
  std::string write(const std::string& name, const std::string& content) {
    return dir_.write(name, content);
  }

  // Each test gets a new fixture, and so a directory of its own.
  krondo::testing::TempDir dir_;
};

TEST_F(ReadPemFile, ReturnsTheWholeText) {
  const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  EXPECT_EQ(read_pem_file(write("ca.pem", pem)), pem);
  // An empty file is valid input and yields an empty string, not an error.
  EXPECT_EQ(read_pem_file(write("empty.pem", "")), "");
}

TEST_F(ReadPemFile, NamesAMissingFileAsAQuotedPath) {
  // The quote characters in the file name check that the error shows the path through
  // common::quoted, with inner quotes escaped by backslashes.
  const std::string path = (dir_.path() / "missing \"x\".pem").string();
  const auto result = read_pem_file(path);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Error during opening the given file \"" + dir_.string() +
                                        "/missing \\\"x\\\".pem\": No such file or directory "
                                        "(os error 2)");
}

TEST_F(ReadPemFile, RejectsADirectoryWhileReading) {
  // Opening a directory read-only succeeds, and only the read fails, so the message says "reading"
  // rather than "opening".
  const auto result = read_pem_file(dir_.string());
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().message, StartsWith("Error during reading the given file \"" +
                                                 dir_.string() + "\": Is a directory"));
}

TEST_F(ReadPemFile, RejectsContentThatIsNotUtf8) {
  // The content fails the UTF-8 check, and the expected offset is the one that check reports for
  // these three bytes.
  const std::string path = write("binary.der", std::string("\x30\x82\xff", 3));
  const auto result = read_pem_file(path);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "Error during reading the given file \"" + path + "\": invalid UTF-8 data at byte 1");
}

using Text = std::optional<std::string>;
// Must match TLSConfig::is_config_conflicting word for word, since the test compares whole
// strings.
constexpr const char* kWarning =
    "Insecure and secure flags specified at the same time. Defaulting to secure communication.";

// One row of the decision table: the inputs, then the expected warning, whether a TLSConfig
// results, and the expected error text; when error is set, tls is not examined.
struct TlsCase {
  std::string name;
  bool insecure;
  Text ca, crt, key;
  bool warns;
  bool tls;    // a TLSConfig results
  Text error;  // the error text, if TLSConfig::create fails
};

class TlsDecision : public ::testing::TestWithParam<TlsCase> {};

TEST_P(TlsDecision, FollowsTheFlagAndThePemTexts) {
  const TlsCase& c = GetParam();
  // The warning is checked in every case, apart from whether create succeeds; InsecureWithAllPem,
  // for example, both warns and yields TLS.
  const auto warning = TLSConfig::is_config_conflicting(c.insecure, c.ca, c.crt, c.key);
  EXPECT_EQ(warning, c.warns ? Text(kWarning) : std::nullopt);

  const auto config = TLSConfig::create(c.insecure, c.ca, c.crt, c.key);
  if (c.error) {
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), *c.error);
    return;
  }
  // Streaming config.error() shows create's message when it failed where success was expected.
  ASSERT_TRUE(config) << config.error();
  // The inner optional tells TLS (a config) from insecure mode (nullopt).
  ASSERT_EQ(config->has_value(), c.tls);
  if (c.tls) {
    EXPECT_EQ(**config, (TLSConfig{*c.ca, *c.crt, *c.key}));
  }
}

// Rebuilds create's error text; callers pass "\"\"" for an absent text and the marker for a
// present key, as create does.
std::string missing_config_error(const std::string& ca, const std::string& crt,
                                 const std::string& key) {
  return "Either provide mTLS config via the '--ca_pem " + ca + "', '--crt_pem " + crt +
         "' and '--key_pem " + key + "' options or deactivate mTLS with the '--insecure' option!";
}

// The last case shows that empty strings count as present, so three empty texts still give TLS and
// no error.
INSTANTIATE_TEST_SUITE_P(
    Combinations, TlsDecision,
    ::testing::Values(TlsCase{"InsecureWithoutPem", true, {}, {}, {}, false, false, {}},
                      TlsCase{"SecureWithAllPem", false, "CA", "CRT", "KEY", false, true, {}},
                      TlsCase{"InsecureWithAllPem", true, "CA", "CRT", "KEY", true, true, {}},
                      TlsCase{"InsecureWithOnlyCa",
                              true,
                              "CA",
                              {},
                              {},
                              true,
                              false,
                              missing_config_error("CA", "\"\"", "\"\"")},
                      TlsCase{"SecureWithoutPem",
                              false,
                              {},
                              {},
                              {},
                              false,
                              false,
                              missing_config_error("\"\"", "\"\"", "\"\"")},
                      TlsCase{"SecureWithoutCertificate",
                              false,
                              "CA",
                              {},
                              "KEY",
                              false,
                              false,
                              missing_config_error("CA", "\"\"", "[private key not shown]")},
                      TlsCase{"EmptyTextsCountAsPresent", false, "", "", "", false, true, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace krondo::grpc_middleware
