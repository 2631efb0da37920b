// The krondod program as users start it: options, configuration file, manifest, exit statuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/child_process.h"

namespace krondo::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class KrondodProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("krondod_process_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content) {
    const auto path = dir_ / name;
    std::ofstream(path) << content;
    return path.string();
  }

  // Runs krondod to its end; the environment never points at certificates by accident.
  std::unique_ptr<ChildProcess> run(const std::vector<std::string>& arguments,
                                    std::map<std::string, std::string> environment = {}) {
    for (const char* name : {"KRONDOD_INSECURE", "KRONDOD_CA_PEM", "KRONDOD_CRT_PEM",
                             "KRONDOD_KEY_PEM"}) {
      environment.try_emplace(name, "");
    }
    environment.try_emplace("KRONDOD_LOG_STYLE", "never");
    return std::make_unique<ChildProcess>(KRONDOD_BINARY, arguments, environment);
  }

  std::string address() { return "127.0.0.1:" + std::to_string(free_port()); }

  std::filesystem::path dir_;
};

TEST_F(KrondodProcess, PrintsItsVersion) {
  auto krondod = run({"--version"});
  EXPECT_EQ(krondod->wait_for_exit(20s), 0);
  EXPECT_EQ(krondod->standard_output(), "krondod 0.6.0-pre\n");
}

TEST_F(KrondodProcess, PrintsHelp) {
  auto krondod = run({"-h"});
  EXPECT_EQ(krondod->wait_for_exit(20s), 0);
  EXPECT_THAT(krondod->standard_output(), HasSubstr("--startup-manifest"));
}

TEST_F(KrondodProcess, AUsageErrorEndsWithStatusTwo) {
  auto krondod = run({"--address", "localhost:25551"});
  EXPECT_EQ(krondod->wait_for_exit(20s), 2);
  EXPECT_THAT(krondod->standard_error(), HasSubstr("Usage: krondod"));
}

TEST_F(KrondodProcess, AnInvalidInsecureVariableIsAUsageError) {
  auto krondod = run({}, {{"KRONDOD_INSECURE", "yes"}});
  EXPECT_EQ(krondod->wait_for_exit(20s), 2);
}

TEST_F(KrondodProcess, AConfigFileThatDoesNotExistEndsWithStatusOne) {
  auto krondod = run({"-x", (dir_ / "absent.conf").string(), "-k"});
  EXPECT_EQ(krondod->wait_for_exit(20s), 1);
  EXPECT_THAT(krondod->standard_error(),
              HasSubstr("ERROR common::std_extensions::extended_result] Config file could not be "
                        "parsed: 'Server Config could not have been parsed due to: Error during "
                        "opening the given file"));
}

TEST_F(KrondodProcess, AManifestThatDoesNotParseEndsWithStatusOne) {
  auto krondod = run({"-k", "-c", write("manifest.yaml", "workloads: {}\n")});
  EXPECT_EQ(krondod->wait_for_exit(20s), 1);
  EXPECT_THAT(krondod->standard_error(),
              HasSubstr("Parsing start config failed with error: 'missing field `apiVersion`"));
}

TEST_F(KrondodProcess, AManifestWithAWrongApiVersionEndsTheServerCore) {
  auto krondod = run({"-k", "-a", address(), "-c", write("manifest.yaml", "apiVersion: v0.2\n")});
  EXPECT_EQ(krondod->wait_for_exit(20s), 1);
  EXPECT_THAT(krondod->standard_error(),
              HasSubstr("krondod error: 'Unsupported API version. Received 'v0.2', expected "
                        "'v0.1''"));
}

TEST_F(KrondodProcess, WithoutCertificatesAndWithoutInsecureModeItRefusesToStart) {
  auto krondod = run({"-a", address()});
  EXPECT_EQ(krondod->wait_for_exit(20s), 1);
  EXPECT_THAT(krondod->standard_error(),
              HasSubstr("Missing certificates files: 'Either provide mTLS config via the "
                        "'--ca_pem \"\"', '--crt_pem \"\"' and '--key_pem \"\"' options or "
                        "deactivate mTLS with the '--insecure' option!'"));
}

TEST_F(KrondodProcess, InsecureModeStartsAndLogsTheStartRecordAtDebug) {
  auto krondod = run({"-k", "-a", address()}, {{"KRONDOD_LOG", "debug"}});
  EXPECT_TRUE(krondod->wait_for_stderr("Start listening to agents...", 20s))
      << krondod->standard_error();
  const std::string log = krondod->standard_error();
  EXPECT_THAT(log, HasSubstr("startup manifest path: '[no manifest file provided]'"));
  EXPECT_THAT(log, HasSubstr("No startup manifest provided -> waiting for new workloads from the "
                             "CLI"));
  EXPECT_THAT(log, HasSubstr("WARN  grpc::server] !!!KRONDOD IS STARTED IN INSECURE MODE (-k, "
                             "--insecure) -> TLS is disabled!!!"));
  EXPECT_EQ(krondod->wait_for_exit(500ms), std::nullopt) << "it keeps serving";
}

TEST_F(KrondodProcess, AnAddressInUseEndsWithStatusOne) {
  const std::string taken = address();
  auto first = run({"-k", "-a", taken});
  ASSERT_TRUE(first->wait_for_stderr("INSECURE MODE", 20s));
  auto second = run({"-k", "-a", taken});
  EXPECT_EQ(second->wait_for_exit(20s), 1);
  EXPECT_THAT(second->standard_error(), HasSubstr("krondod error: 'StartError: '"));
}

}  // namespace
}  // namespace krondo::testing
