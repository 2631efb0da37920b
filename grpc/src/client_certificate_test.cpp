/*
 * Parameterised tests of agent_names_from_certificates. Each case either issues leaf certificates
 * from a fresh test CA or presents a malformed PEM block. It then checks the returned DNS names,
 * or checks that the refusal is UNAUTHENTICATED with a message starting with the expected text.
 * Logging is turned off so that refusals logged by the code under test stay out of the output.
 */
#include "grpc/src/client_certificate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/src/logging/log.h"
#include "grpc/src/testing/test_certificates.h"

namespace krondo::grpc_middleware {
namespace {

using testing::LeafRequest;
using testing::TestCertificateAuthority;

struct Presented {
  std::string name;
  std::vector<LeafRequest> certificates;  // issued by the test CA
  std::string garbage;                    // presented instead when not empty
  std::vector<std::string> expected_names;
  // Refusals that quote an OpenSSL error are matched only up to the opening quote, since only a
  // prefix is compared.
  std::string expected_refusal;  // empty: accepted
};

LeafRequest leaf(std::vector<std::string> dns_names, std::vector<std::string> ip_addresses = {},
                 int alt_name_extensions = 1) {
  return {.common_name = "agent",
          .dns_names = std::move(dns_names),
          .ip_addresses = std::move(ip_addresses),
          .alt_name_extensions = alt_name_extensions,
          .key_format = testing::KeyFormat::Sec1Ec};
}

class ClientCertificates : public ::testing::TestWithParam<Presented> {
 protected:
  void SetUp() override { log::init(log::LogFilter::parse("off"), log::ColorMode::Never); }
  void TearDown() override { log::init(log::LogFilter::default_filter(), log::ColorMode::Never); }
};

TEST_P(ClientCertificates, GiveTheAgentNamesOrTheRefusal) {
  const auto& c = GetParam();
  const TestCertificateAuthority ca("Test CA");
  std::vector<std::string> presented;
  for (const auto& request : c.certificates) presented.push_back(ca.issue(request).certificate_pem);
  // Garbage is appended after any issued certificates. The only case using it issues none, so the
  // garbage is then the single certificate presented.
  if (!c.garbage.empty()) presented.push_back(c.garbage);

  const auto names = agent_names_from_certificates(presented);
  if (c.expected_refusal.empty()) {
    ASSERT_TRUE(names.has_value()) << names.error().error_message();
    EXPECT_EQ(*names, c.expected_names);
  } else {
    ASSERT_FALSE(names.has_value());
    EXPECT_EQ(names.error().error_code(), ::grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_THAT(names.error().error_message(), ::testing::StartsWith(c.expected_refusal));
  }
}

// Each case name becomes the test name suffix, so it must be a valid identifier and unique among
// the cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientCertificates,
    ::testing::Values(
        Presented{"NoneAdmitsAnyName", {}, "", {}, ""},
        Presented{"OneDnsName", {leaf({"agent_A"})}, "", {"agent_A"}, ""},
        Presented{"DnsNamesInOrderOtherKindsIgnored",
                  {leaf({"agent_B", "*", "agent_A"}, {"10.0.0.1"})},
                  "",
                  {"agent_B", "*", "agent_A"},
                  ""},
        Presented{"OnlyAnIpAddressGivesNoNames", {leaf({}, {"127.0.0.1"})}, "", {}, ""},
        Presented{"TwoCertificatesAreAmbiguous",
                  {leaf({"agent_A"}), leaf({"agent_A"})},
                  "",
                  {},
                  "Ambiguous krondel certificates provided!"},
        Presented{"NoAltNames",
                  {leaf({"agent_A"}, {}, 0)},
                  "",
                  {},
                  "No subject alt names found in krondel certificates!"},
        Presented{"AltNamesTwice",
                  {leaf({"agent_A"}, {}, 2)},
                  "",
                  {},
                  "Could not get subject alt names: '"},
        Presented{"Unparsable",
                  {},
                  "-----BEGIN CERTIFICATE-----\naGVsbG8=\n-----END CERTIFICATE-----\n",
                  {},
                  "Could not parse certificate.: '"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace krondo::grpc_middleware
