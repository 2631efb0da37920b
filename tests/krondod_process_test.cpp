// The krondod program as users start it: options, configuration file, manifest, exit statuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/src/testing/temp_dir.h"
#include "tests/krondod_launch.h"

namespace krondo::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Fixture giving each test its own TempDir and a start through start_krondod, so the certificate
// and insecure variables stay blank unless a test sets them itself.
class KrondodProcess : public ::testing::Test {
 protected:
  // Writes `content` under `name` in the test's folder and returns the path TempDir reports, which
  // the tests pass to krondod with -x or -c.
  std::string write(const std::string& name, const std::string& content) {
    return dir_.write(name, content);
  }

  // The environment is taken by value and moved on because start_krondod adds its defaults to its
  // own copy. Entries given here win, since start_krondod only fills names that are still absent
  // (try_emplace).
  std::unique_ptr<ChildProcess> run(const std::vector<std::string>& arguments,
                                    std::map<std::string, std::string> environment = {}) {
    return start_krondod(arguments, std::move(environment));
  }

  // Each call asks for a new free loopback port. A test that needs the same address twice must
  // keep the first result, as AnAddressInUseEndsWithStatusOne does.
  std::string address() { return free_loopback_address(); }

  // A new fixture instance is made for each test, so files written by one test never reach
  // another.
  TempDir dir_;
};

TEST_F(KrondodProcess, PrintsItsVersion) {
  auto krondod = run({"--version"});
  // The exact comparison below also fails if anything beyond the version line reaches standard
  // output.
  EXPECT_EQ(krondod->wait_for_exit(20s), 0);
  EXPECT_EQ(krondod->standard_output(), "krondod 0.6.0-pre\n");
}

TEST_F(KrondodProcess, PrintsHelp) {
  auto krondod = run({"-h"});
  EXPECT_EQ(krondod->wait_for_exit(20s), 0);
  // Only a substring is checked, so the help text may change freely as long as it still lists the
  // manifest option.
  EXPECT_THAT(krondod->standard_output(), HasSubstr("--startup-manifest"));
}

TEST_F(KrondodProcess, AUsageErrorEndsWithStatusTwo) {
  auto krondod = run({"--address", "localhost:25551"});
  // Status 2 marks a rejected command line. The start failures in the table below end with status
  // 1 instead.
  EXPECT_EQ(krondod->wait_for_exit(20s), 2);
  EXPECT_THAT(krondod->standard_error(), HasSubstr("Usage: krondod"));
}

TEST_F(KrondodProcess, AnInvalidInsecureVariableIsAUsageError) {
  // "yes" is not accepted for KRONDOD_INSECURE, and krondod treats this like a bad option: status
  // 2, not a start failure.
  auto krondod = run({}, {{"KRONDOD_INSECURE", "yes"}});
  EXPECT_EQ(krondod->wait_for_exit(20s), 2);
}

// One way of starting krondod: the files it finds, its arguments and environment, and how it
// must end. In texts, {dir} stands for the test's folder and {address} for a free address.
struct StartCase {
  // Becomes the test's name through the generator at the end of INSTANTIATE_TEST_SUITE_P, so it
  // must be unique and a valid identifier.
  std::string name;
  // File name to content, written into the folder before the start. Contents pass through expand,
  // so a config file can name {address} or {dir}.
  std::map<std::string, std::string> files;
  std::vector<std::string> arguments;
  // Laid over KRONDOD_LOG=debug, so a case may replace that level too.
  std::map<std::string, std::string> environment;
  std::optional<int> status;   // nothing: it must keep serving
  // With a status, this text must appear somewhere in the final standard error. Without one,
  // krondod must write it within 20 s and still be running 300 ms later.
  std::string standard_error;  // a part of what it writes
};

class KrondodStarts : public KrondodProcess, public ::testing::WithParamInterface<StartCase> {
 protected:
  // Replaces every {dir}, then every {address}. For example, "{dir}/krondod.conf" with the folder
  // /tmp/x becomes "/tmp/x/krondod.conf".
  std::string expand(std::string text, const std::string& address) {
    for (const auto& [placeholder, value] :
         {std::pair<std::string, std::string>{"{dir}", dir_.string()}, {"{address}", address}}) {
      // Each search starts again from the beginning, after the text has been shortened or
      // lengthened by the last replacement.
      for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
        text.replace(at, placeholder.size(), value);
      }
    }
    return text;
  }
};

TEST_P(KrondodStarts, AndEndsOrServesAsExpected) {
  const StartCase& c = GetParam();
  // One address serves the files, the arguments, the environment and the expected text, so a line
  // such as "krondod address: '{address}'" matches what krondod prints.
  const std::string free_address = address();
  for (const auto& [name, content] : c.files) write(name, expand(content, free_address));
  std::vector<std::string> arguments;
  for (const auto& argument : c.arguments) arguments.push_back(expand(argument, free_address));
  // Debug level is the default so that the lower-level log lines some cases wait for are written
  // at all.
  std::map<std::string, std::string> environment{{"KRONDOD_LOG", "debug"}};
  for (const auto& [name, value] : c.environment) environment[name] = expand(value, free_address);
  auto krondod = run(arguments, environment);
  if (c.status) {
    // wait_for_exit yields no value while krondod is still running, so a process that hangs fails
    // this comparison instead of passing. Standard error is printed to explain any failure.
    EXPECT_EQ(krondod->wait_for_exit(20s), c.status) << krondod->standard_error();
    EXPECT_THAT(krondod->standard_error(), HasSubstr(expand(c.standard_error, free_address)));
  } else {
    // Waits up to 20 s for the text to appear while krondod keeps running.
    EXPECT_TRUE(krondod->wait_for_stderr(expand(c.standard_error, free_address), 20s))
        << krondod->standard_error();
    // A short check that krondod has not ended right after the line. It does not prove that it
    // keeps serving longer.
    EXPECT_EQ(krondod->wait_for_exit(300ms), std::nullopt) << krondod->standard_error();
  }
}

// Only the common prefix is checked, so the case does not depend on the operating system's wording
// for the missing file.
const char* const kParseError =
    "Config file could not be parsed: 'Server Config could not have been parsed due to: ";

// The generator lambda names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Configurations, KrondodStarts,
    ::testing::Values(
        StartCase{"ValidConfigFile",
                  {{"krondod.conf",
                    "version = 'v1'\naddress = '{address}'\ninsecure = true\nport = 1\n"}},
                  {"-x", "{dir}/krondod.conf"},
                  {},
                  std::nullopt,
                  "Loading krondod config from user provided path '{dir}/krondod.conf'"},
        StartCase{"ConfigFileVersion2",
                  {{"krondod.conf", "version = 'v2'\n"}},
                  {"-x", "{dir}/krondod.conf"},
                  {},
                  1,
                  "Config file could not be parsed: 'Wrong version: v2'"},
        StartCase{"ConfigFileWithoutVersion",
                  {{"krondod.conf", "insecure = true\n"}},
                  {"-x", "{dir}/krondod.conf"},
                  {},
                  1,
                  "missing field `version`"},
        StartCase{"ConfigFileWithHostName",
                  {{"krondod.conf", "version = 'v1'\naddress = 'localhost:1'\n"}},
                  {"-x", "{dir}/krondod.conf"},
                  {},
                  1,
                  "invalid socket address syntax"},
        StartCase{"ConflictingCertificates",
                  {{"krondod.conf", "version = 'v1'\nca_pem = '/a'\nca_pem_content = 'x'\n"}},
                  {"-x", "{dir}/krondod.conf"},
                  {},
                  1,
                  "'Conflicting certificates: Certificate paths and certificate content are both "
                  "set'"},
        StartCase{"MissingCertificateFile",
                  {{"krondod.conf", "version = 'v1'\nkey_pem = '{dir}/absent.pem'\n"}},
                  {"-x", "{dir}/krondod.conf"},
                  {},
                  1,
                  "'Certificate could not have been read due to: Error during opening the given "
                  "file \"{dir}/absent.pem\": No such file or directory (os error 2)'"},
        StartCase{"MissingConfigFile", {}, {"-x", "{dir}/absent.conf", "-k"}, {}, 1, kParseError},
        StartCase{"CommandLineWinsOverTheFile",
                  {{"krondod.conf", "version = 'v1'\naddress = '127.0.0.1:1'\ninsecure = false\n"}},
                  {"-x", "{dir}/krondod.conf", "-a", "{address}", "-k"},
                  {},
                  std::nullopt,
                  "krondod address: '{address}'"},
        StartCase{"EnvironmentWinsOverTheFile",
                  {{"krondod.conf", "version = 'v1'\naddress = '{address}'\ninsecure = false\n"}},
                  {"-x", "{dir}/krondod.conf"},
                  {{"KRONDOD_INSECURE", "true"}},
                  std::nullopt,
                  "INSECURE MODE"},
        StartCase{"CommandLineWinsOverTheEnvironment",
                  {},
                  {"-a", "{address}", "-k"},
                  {{"KRONDOD_INSECURE", "false"}},
                  std::nullopt,
                  "INSECURE MODE"},
        StartCase{"InsecureFalseInTheEnvironmentNeedsCertificates",
                  {},
                  {"-a", "{address}"},
                  {{"KRONDOD_INSECURE", "false"}},
                  1,
                  "Missing certificates files"},
        StartCase{"UnsetInsecureWithoutCertificatesServesInsecurely",
                  {{"krondod.conf", "version = 'v1'\naddress = '{address}'\n"}},
                  {"-x", "{dir}/krondod.conf"},
                  {},
                  std::nullopt,
                  "INSECURE MODE"},
        StartCase{"ManifestServed",
                  {{"manifest.yaml", kNginxManifest}},
                  {"-k", "-a", "{address}", "-c", "{dir}/manifest.yaml"},
                  {},
                  std::nullopt,
                  "INFO  krondod::krondo_server] Starting..."},
        StartCase{"ManifestMissing",
                  {},
                  {"-k", "-a", "{address}", "-c", "{dir}/absent.yaml"},
                  {},
                  1,
                  "Could not read the startup config: 'Error during opening the given file"},
        StartCase{"ManifestUnreadable",
                  {{"manifest.yaml", "apiVersion: v0.1\n"}},
                  {"-k", "-a", "{address}", "-c", "{dir}"},
                  {},
                  1,
                  "Could not read the startup config: 'Error during reading the given file"},
        StartCase{"ManifestInvalidYaml",
                  {{"manifest.yaml", "apiVersion: [v0.1\n"}},
                  {"-k", "-a", "{address}", "-c", "{dir}/manifest.yaml"},
                  {},
                  1,
                  "Parsing start config failed with error: '"},
        StartCase{"ManifestWithoutApiVersion",
                  {{"manifest.yaml", "workloads: {}\n"}},
                  {"-k", "-a", "{address}", "-c", "{dir}/manifest.yaml"},
                  {},
                  1,
                  "Parsing start config failed with error: 'missing field `apiVersion`"},
        StartCase{"ManifestWithWrongApiVersion",
                  {{"manifest.yaml", "apiVersion: v0.2\n"}},
                  {"-k", "-a", "{address}", "-c", "{dir}/manifest.yaml"},
                  {},
                  1,
                  "krondod error: 'Unsupported API version. Received 'v0.2', expected 'v0.1''"},
        StartCase{"ManifestWithACycle",
                  {{"manifest.yaml",
                    "apiVersion: v0.1\nworkloads:\n  a:\n    agent: x\n    runtime: r\n"
                    "    runtimeConfig: ''\n    dependencies:\n      a: ADD_COND_RUNNING\n"}},
                  {"-k", "-a", "{address}", "-c", "{dir}/manifest.yaml"},
                  {},
                  1,
                  "krondod error: 'workload dependency 'a' is part of a cycle.'"},
        StartCase{"MissingCertificates",
                  {},
                  {"-a", "{address}"},
                  {},
                  1,
                  "Missing certificates files: 'Either provide mTLS config via the '--ca_pem "
                  "\"\"', '--crt_pem \"\"' and '--key_pem \"\"' options or deactivate mTLS "
                  "with the '--insecure' option!'"}),
    [](const auto& info) { return info.param.name; });

TEST_F(KrondodProcess, InsecureModeStartsAndLogsTheStartRecordAtDebug) {
  // With -k and -a but no -c, krondod starts without a manifest. Debug level makes the startup
  // record below visible.
  auto krondod = run({"-k", "-a", address()}, {{"KRONDOD_LOG", "debug"}});
  // The test waits for the listening line, so the startup record and the warning are already in
  // standard error when it is read.
  EXPECT_TRUE(krondod->wait_for_stderr("Start listening to agents...", 20s))
      << krondod->standard_error();
  const std::string log = krondod->standard_error();
  // With no manifest, the record shows a bracketed placeholder instead of a path.
  EXPECT_THAT(log, HasSubstr("startup manifest path: '[no manifest file provided]'"));
  EXPECT_THAT(log, HasSubstr("No startup manifest provided -> waiting for new workloads from the "
                             "CLI"));
  EXPECT_THAT(log, HasSubstr("WARN  grpc::server] !!!KRONDOD IS STARTED IN INSECURE MODE (-k, "
                             "--insecure) -> TLS is disabled!!!"));
  // Waits longer than the table's 300 ms before accepting that krondod stays up.
  EXPECT_EQ(krondod->wait_for_exit(500ms), std::nullopt) << "it keeps serving";
}

TEST_F(KrondodProcess, TheExamplesStartAsTheyAre) {
  // scripts/run starts exactly this manifest; the example configuration names it by a path
  // relative to the repository, where scripts/run starts.
  auto krondod = run({"-k", "-a", address(), "-c", KRONDO_EXAMPLES_DIR "/startup-manifest.yaml"});
  // Success is recognised by the same line the ManifestServed case waits for.
  EXPECT_TRUE(krondod->wait_for_stderr("INFO  krondod::krondo_server] Starting...", 20s))
      << krondod->standard_error();
  EXPECT_EQ(krondod->wait_for_exit(300ms), std::nullopt) << krondod->standard_error();
}

TEST_F(KrondodProcess, AnAddressInUseEndsWithStatusOne) {
  const std::string taken = address();
  auto first = run({"-k", "-a", taken});
  // The second start waits for the first's insecure-mode line. ASSERT ends the test if that line
  // never comes, since the second start's failure would then prove nothing.
  ASSERT_TRUE(first->wait_for_stderr("INSECURE MODE", 20s));
  auto second = run({"-k", "-a", taken});
  // A failed start ends with status 1, unlike the usage errors, which end with 2.
  EXPECT_EQ(second->wait_for_exit(20s), 1);
  EXPECT_THAT(second->standard_error(), HasSubstr("krondod error: 'StartError: '"));
}

}  // namespace
}  // namespace krondo::testing
