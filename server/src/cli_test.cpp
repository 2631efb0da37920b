/*
 * Tests the command-line parser through parse_arguments, with environment lookups answered from a
 * map, so only the death tests read the real process environment. Parameterised suites compare
 * accepted command lines against whole Arguments values. They check rejected ones for status 2, an
 * empty standard output, a message part and the usage line. Separate tests cover help, version and
 * how parse exits.
 */
#include "server/src/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace krondo::server {
namespace {

using testing::HasSubstr;
using testing::Not;

using Environment = std::map<std::string, std::string>;

// An absent name gives nullopt, the same as an unset variable.
std::expected<Arguments, CliExit> parse_with(const std::vector<std::string>& args,
                                             const Environment& environment = {}) {
  return parse_arguments(args, [&](std::string_view name) -> std::optional<std::string> {
    const auto it = environment.find(std::string(name));
    if (it == environment.end()) return std::nullopt;
    return it->second;
  });
}

// Dereferences the parse result, so it is used only with texts that parse.
common::SocketAddress address(const char* text) {
  return *common::SocketAddress::parse(text);
}

// name becomes the test name suffix through the instantiation's name generator.
struct ParsedCase {
  std::string name;
  std::vector<std::string> args;
  Environment environment;
  Arguments expected;
};

class CliParses : public testing::TestWithParam<ParsedCase> {};

TEST_P(CliParses, IntoArguments) {
  const auto parsed = parse_with(GetParam().args, GetParam().environment);
  ASSERT_TRUE(parsed) << parsed.error().err;
  EXPECT_EQ(*parsed, GetParam().expected);
}

// Arguments are built positionally in field order: manifest, config, address, insecure, then the
// three certificate paths. The cases cover values given separately and after "=", attached short
// values such as "-xc.conf", and the hidden alias. They also check precedence, where a
// command-line value beats its variable.
INSTANTIATE_TEST_SUITE_P(
    Options, CliParses,
    testing::Values(
        ParsedCase{"Nothing", {}, {}, Arguments{}},
        ParsedCase{
            "LongForms",
            {"--startup-manifest", "m.yaml", "--krondod-config=c.conf", "--address", "0.0.0.0:8080",
             "--insecure", "--ca_pem", "ca", "--crt_pem=crt", "--key_pem", "key"},
            {},
            Arguments{"m.yaml", "c.conf", address("0.0.0.0:8080"), true, "ca", "crt", "key"}},
        ParsedCase{"ShortForms",
                   {"-c", "m.yaml", "-xc.conf", "-a", "[::]:8080", "-k"},
                   {},
                   Arguments{"m.yaml", "c.conf", address("[::]:8080"), true, {}, {}, {}}},
        ParsedCase{"HiddenManifestAlias",
                   {"--startup-config", "m.yaml"},
                   {},
                   Arguments{.manifest_path = "m.yaml"}},
        ParsedCase{"EnvironmentFillsUnsetOptions",
                   {},
                   {{"KRONDOD_INSECURE", "false"},
                    {"KRONDOD_CA_PEM", "/e/ca.pem"},
                    {"KRONDOD_CRT_PEM", "/e/crt.pem"},
                    {"KRONDOD_KEY_PEM", "/e/key.pem"}},
                   Arguments{.insecure = false,
                             .ca_pem = "/e/ca.pem",
                             .crt_pem = "/e/crt.pem",
                             .key_pem = "/e/key.pem"}},
        ParsedCase{"InsecureFromEnvironment",
                   {},
                   {{"KRONDOD_INSECURE", "true"}},
                   Arguments{.insecure = true}},
        ParsedCase{"CommandLineWinsOverEnvironment",
                   {"-k", "--ca_pem", "/p/ca.pem"},
                   {{"KRONDOD_INSECURE", "false"}, {"KRONDOD_CA_PEM", "/other/ca.pem"}},
                   Arguments{.insecure = true, .ca_pem = "/p/ca.pem"}},
        ParsedCase{"FlagIgnoresAnInvalidVariable",
                   {"-k"},
                   {{"KRONDOD_INSECURE", "yes"}},
                   Arguments{.insecure = true}}),
    [](const auto& info) { return info.param.name; });

// message_part only has to appear somewhere in the standard error text.
struct UsageErrorCase {
  std::string name;
  std::vector<std::string> args;
  Environment environment;
  std::string message_part;
};

class CliRejects : public testing::TestWithParam<UsageErrorCase> {};

// Every rejection must also show the usage line, which usage_error appends after the message.
TEST_P(CliRejects, WithStatusTwoAndTheUsageLine) {
  const auto parsed = parse_with(GetParam().args, GetParam().environment);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().status, 2);
  EXPECT_EQ(parsed.error().out, "");
  EXPECT_THAT(parsed.error().err, HasSubstr(GetParam().message_part));
  EXPECT_THAT(parsed.error().err, HasSubstr("Usage: krondod [OPTIONS]"));
}

// Covers unknown and positional tokens, a missing value, and addresses that are not numeric or
// lack a port. Also covers values attached to the flag, repeats of an option under one or two
// names, and insecure variables other than exactly "true" or "false".
INSTANTIATE_TEST_SUITE_P(
    UsageErrors, CliRejects,
    testing::Values(
        UsageErrorCase{"UnknownOption", {"--port", "1"}, {}, "--port"},
        UsageErrorCase{"MissingValue", {"--address"}, {}, "--address"},
        UsageErrorCase{"HostName", {"-a", "localhost:25551"}, {}, "invalid socket address"},
        UsageErrorCase{"AddressWithoutPort", {"-a", "127.0.0.1"}, {}, "invalid socket address"},
        UsageErrorCase{"FlagWithValue", {"--insecure=false"}, {}, "--insecure"},
        UsageErrorCase{"FlagWithTrue", {"--insecure=true"}, {}, "--insecure"},
        UsageErrorCase{"OptionTwice", {"-c", "a", "-c", "b"}, {}, "startup-manifest"},
        UsageErrorCase{"AliasAndOptionTogether",
                       {"--startup-config", "a", "--startup-manifest", "b"},
                       {},
                       "startup-manifest"},
        UsageErrorCase{"FlagTwice", {"-k", "--insecure"}, {}, "insecure"},
        UsageErrorCase{"CertificateTwice", {"--ca_pem", "a", "--ca_pem=b"}, {}, "ca_pem"},
        UsageErrorCase{
            "InsecureVariableNotABoolean", {}, {{"KRONDOD_INSECURE", "yes"}}, "KRONDOD_INSECURE"},
        UsageErrorCase{
            "InsecureVariableCapitalised", {}, {{"KRONDOD_INSECURE", "True"}}, "KRONDOD_INSECURE"},
        UsageErrorCase{"Positional", {"manifest.yaml"}, {}, "manifest.yaml"}),
    [](const auto& info) { return info.param.name; });

// Each option must appear with its type name, help text and, where it has one, its variable, while
// the alias name appears nowhere.
TEST(CliHelp, ShowsEveryOptionWithItsTextAndVariableButNotTheAlias) {
  const auto parsed = parse_with({"--help"});
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().status, 0);
  const std::string& help = parsed.error().out;
  EXPECT_THAT(help, HasSubstr("Krondo - your friendly automotive workload orchestrator.\n"
                              "What can the krondod do for you?"));
  for (const char* text :
       {"-c,--startup-manifest MANIFEST_PATH", "The path to the startup manifest yaml",
        "-x,--krondod-config CONFIG_PATH",
        "The path to the krondod config file. The default path is "
        "/etc/krondo/krondix-krondod.conf",
        "-a,--address ADDR",
        "The address, including the port, the krondod shall listen at [default: "
        "127.0.0.1:25551]",
        "-k,--insecure (env: KRONDOD_INSECURE)",
        "Flag to disable TLS communication between Krondo krondod, krondel and krondix CLI",
        "--ca_pem CA_PEM (env: KRONDOD_CA_PEM)", "Path to krondod ca certificate pem file",
        "--crt_pem CRT_PEM (env: KRONDOD_CRT_PEM)", "Path to krondod certificate pem file",
        "--key_pem KEY_PEM (env: KRONDOD_KEY_PEM)", "Path to krondod key pem file", "-h,--help",
        "-V,--version"}) {
    EXPECT_THAT(help, HasSubstr(text));
  }
  EXPECT_THAT(help, Not(HasSubstr("startup-config")));
  // The short flag must give byte-for-byte the same help.
  EXPECT_EQ(parse_with({"-h"}).error().out, help);
}

// Both flags end parsing with status 0 and the name and version on standard output, followed by a
// line break.
TEST(CliVersion, PrintsNameAndVersion) {
  for (const char* flag : {"-V", "--version"}) {
    const auto parsed = parse_with({flag});
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().status, 0);
    EXPECT_EQ(parsed.error().out, "krondod 0.6.0-pre\n");
  }
}

// parse ends the process, so EXPECT_EXIT runs it in a child and matches the message against the
// child's standard error.
TEST(CliParseDeathTest, ExitsWithStatusTwoOnAUsageError) {
  const char* argv[] = {"krondod", "--address", "localhost:1"};
  EXPECT_EXIT(parse(3, argv), testing::ExitedWithCode(2), "invalid socket address");
}

// The empty pattern matches any standard error, so only the exit status is checked here.
TEST(CliParseDeathTest, ExitsWithStatusZeroAfterTheVersion) {
  const char* argv[] = {"krondod", "-V"};
  EXPECT_EXIT(parse(2, argv), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace krondo::server
