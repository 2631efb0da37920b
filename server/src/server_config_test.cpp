/*
 * Tests loading the server configuration from TOML files in a temporary directory, and merging
 * command-line arguments over it. The fixture writes each TOML text to a file and passes its path
 * to ServerConfig::from_file. A parameterised suite feeds files that must be rejected and checks
 * the error kind and part of its display text. The last tests call update_with_args on a loaded or
 * default configuration, showing which values the arguments replace, which they leave alone, and
 * how a certificate path becomes content.
 */
#include "server/src/server_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/src/testing/temp_dir.h"

namespace krondo::server {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Kind = ConversionErrors::Kind;

// gtest builds a new fixture, and so a new dir_, for every test, so tests can reuse file names
// such as krondod.conf.
class ServerConfigFile : public ::testing::Test {
 protected:
  // Returns the path of the written file, which tests splice into TOML (ca_pem) or pass as an
  // argument.
  std::string write(const std::string& name, const std::string& content) {
    return dir_.write(name, content);
  }

  // Lets a test give only the TOML text; the file name has no effect on parsing.
  std::expected<ServerConfig, ConversionErrors> load(const std::string& toml) {
    return ServerConfig::from_file(write("krondod.conf", toml));
  }

  krondo::testing::TempDir dir_;
};

// A file with only the version is accepted, since every other key is optional. The file leaves
// insecure unset, whereas default_config sets it to false. startup.cpp reads an unset value as
// true for TLS set-up but as false for the conflict check, so the two starting points behave
// differently.
TEST_F(ServerConfigFile, OnlyTheVersionGivesTheDefaults) {
  const auto config = load("version = 'v1'\n");
  ASSERT_TRUE(config) << config.error().to_string();
  EXPECT_EQ(config->address.to_string(), "127.0.0.1:25551");
  EXPECT_EQ(config->insecure, std::nullopt) << "unlike the default configuration";
  EXPECT_EQ(config->startup_manifest, std::nullopt);
  EXPECT_EQ(config->ca_pem_content, std::nullopt);
  EXPECT_EQ(ServerConfig::default_config().insecure, false);
}

// port = 17 is not a ServerConfig key and must be ignored, not rejected. ca_pem is a path, so
// from_file reads the file into ca_pem_content and keeps the path. crt and key are given inline,
// which leaves their path fields unset. The triple-quoted literal gives the same text as a
// single-quoted one.
TEST_F(ServerConfigFile, ReadsEveryKeyAndIgnoresUnknownOnes) {
  const std::string ca = write("ca.pem", "CA TEXT");
  const auto config = load(
      "version = 'v1'\n"
      "startup_manifest = '/m.yaml'\n"
      "address = '[::1]:9000'\n"
      "insecure = true\n"
      "port = 17\n"
      "ca_pem = '" +
      ca +
      "'\n"
      "crt_pem_content = '''CRT TEXT'''\n"
      "key_pem_content = 'KEY TEXT'\n");
  ASSERT_TRUE(config) << config.error().to_string();
  EXPECT_EQ(config->startup_manifest, "/m.yaml");
  EXPECT_EQ(config->address.to_string(), "[::1]:9000");
  EXPECT_EQ(config->insecure, true);
  EXPECT_EQ(config->ca_pem, ca);
  EXPECT_EQ(config->ca_pem_content, "CA TEXT");
  EXPECT_EQ(config->crt_pem, std::nullopt);
  EXPECT_EQ(config->crt_pem_content, "CRT TEXT");
  EXPECT_EQ(config->key_pem_content, "KEY TEXT");
}

// name becomes the gtest parameter name through the lambda at the end of INSTANTIATE_TEST_SUITE_P,
// so it must be unique and made only of letters, digits and underscores.
struct FailureCase {
  std::string name;
  std::string toml;
  Kind kind;
  std::string text_part;  // the display text must start with the kind's prefix and hold this
};

// Combines the file fixture with a parameter, so each FailureCase runs in its own fixture with its
// own dir_.
class ServerConfigRejects : public ServerConfigFile,
                            public ::testing::WithParamInterface<FailureCase> {};

// Only the kind is compared exactly. The text is matched as a substring, so wording beyond
// text_part does not matter.
TEST_P(ServerConfigRejects, WithTheRightError) {
  const auto config = load(GetParam().toml);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().kind, GetParam().kind);
  EXPECT_THAT(config.error().to_string(), HasSubstr(GetParam().text_part));
}

// ConflictBeforeVersionCheckIsNot shows the version is checked first: a file that is both of the
// wrong version and conflicting reports WrongVersion. DuplicateKey shows a repeated key is a TOML
// error rather than last-wins. HostName shows address takes only an IP literal and a port.
// MissingCertificateFile shows a path in the file is read inside from_file, and a read failure
// becomes CertificateReadError.
INSTANTIATE_TEST_SUITE_P(
    Files, ServerConfigRejects,
    ::testing::Values(
        FailureCase{"WrongVersion", "version = 'v2'\n", Kind::WrongVersion, "Wrong version: v2"},
        FailureCase{"MissingVersion", "address = '127.0.0.1:1'\n", Kind::ServerConfigParseError,
                    "Server Config could not have been parsed due to: TOML parse error at line "
                    "1, column 1: missing field `version`"},
        FailureCase{"QuotedBoolean", "version = 'v1'\ninsecure = 'true'\n",
                    Kind::ServerConfigParseError,
                    "TOML parse error at line 2, column 12: invalid type for key `insecure`: "
                    "found a string, expected a boolean"},
        FailureCase{"AddressNumber", "version = 'v1'\naddress = 8080\n",
                    Kind::ServerConfigParseError, "invalid type for key `address`"},
        FailureCase{"HostName", "version = 'v1'\naddress = 'localhost:25551'\n",
                    Kind::ServerConfigParseError, "invalid socket address syntax"},
        FailureCase{"Syntax", "version = 'v1'\ninsecure = \n", Kind::ServerConfigParseError,
                    "TOML parse error at line 2"},
        FailureCase{"DuplicateKey", "version = 'v1'\nversion = 'v1'\n",
                    Kind::ServerConfigParseError, "TOML parse error at line 2"},
        FailureCase{"ConflictingCa", "version = 'v1'\nca_pem = '/a'\nca_pem_content = 'x'\n",
                    Kind::ConflictingCertificates,
                    "Conflicting certificates: Certificate paths and certificate content are "
                    "both set"},
        FailureCase{"ConflictBeforeVersionCheckIsNot",
                    "version = 'v0'\nkey_pem = '/a'\nkey_pem_content = 'x'\n", Kind::WrongVersion,
                    "Wrong version: v0"},
        FailureCase{"MissingCertificateFile", "version = 'v1'\ncrt_pem = '/nonexistent/crt.pem'\n",
                    Kind::CertificateReadError,
                    "Certificate could not have been read due to: Error during opening the given "
                    "file \"/nonexistent/crt.pem\": No such file or directory (os error 2)"}),
    [](const auto& info) { return info.param.name; });

// A file that cannot be opened is reported as ServerConfigParseError, not as a kind of its own;
// only the start of the message is fixed.
TEST_F(ServerConfigFile, AMissingFileIsAParseError) {
  const auto config = ServerConfig::from_file((dir_.path() / "absent.conf").string());
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().kind, Kind::ServerConfigParseError);
  EXPECT_THAT(config.error().to_string(),
              StartsWith("Server Config could not have been parsed due to: Error during opening "
                         "the given file"));
}

// Every argument given replaces the file's value. The key_pem path from the arguments is read at
// once, and its text replaces the file's inline key_pem_content. No ConflictingCertificates error
// arises here, because that check belongs to from_file.
TEST_F(ServerConfigFile, ArgumentsOverrideTheFile) {
  const std::string key = write("key.pem", "KEY FROM PATH");
  auto config = load("version = 'v1'\ninsecure = false\nkey_pem_content = 'INLINE KEY'\n");
  ASSERT_TRUE(config);
  // Designated initialisers must follow the declaration order of Arguments. Fields left out keep
  // their defaults, which update_with_args treats as not given.
  config->update_with_args(Arguments{.manifest_path = "/cli.yaml",
                                     .addr = common::SocketAddress::parse("0.0.0.0:1"),
                                     .insecure = true,
                                     .key_pem = key});
  EXPECT_EQ(config->startup_manifest, "/cli.yaml");
  EXPECT_EQ(config->address.to_string(), "0.0.0.0:1");
  EXPECT_EQ(config->insecure, true);
  EXPECT_EQ(config->key_pem, key);
  EXPECT_EQ(config->key_pem_content, "KEY FROM PATH");
}

// An empty Arguments must change nothing, including inline content and the manifest. The defaulted
// operator== compares every field.
TEST_F(ServerConfigFile, AbsentArgumentsLeaveTheFileAlone) {
  auto config = load("version = 'v1'\ncrt_pem_content = 'CRT'\nstartup_manifest = '/m'\n");
  ASSERT_TRUE(config);
  const ServerConfig before = *config;
  config->update_with_args(Arguments{});
  EXPECT_EQ(*config, before);
}

// Starts from default_config rather than a file, so the read can only come from update_with_args.
// The missing file keeps its path and gives an empty text instead of an error.
TEST_F(ServerConfigFile, UnreadableCertificateOnTheCommandLineLeavesAnEmptyText) {
  ServerConfig config = ServerConfig::default_config();
  config.update_with_args(Arguments{.ca_pem = (dir_.path() / "absent.pem").string()});
  EXPECT_EQ(config.ca_pem, (dir_.path() / "absent.pem").string());
  EXPECT_EQ(config.ca_pem_content, "");
}

}  // namespace
}  // namespace krondo::server
