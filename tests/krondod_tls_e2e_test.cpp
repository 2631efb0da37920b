// krondod end to end with mutual TLS: certificates made for the test, the built program on a
// loopback port, and peers that present (or lack) client certificates.

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <future>

#include "common/src/testing/temp_dir.h"
#include "grpc/src/testing/peer_messages.h"
#include "grpc/src/testing/test_certificates.h"
#include "grpc_api.grpc.pb.h"
#include "tests/krondod_launch.h"

namespace krondo::testing {
namespace {

using namespace std::chrono_literals;
using grpc_middleware::testing::IssuedCertificate;
using grpc_middleware::testing::KeyFormat;
using grpc_middleware::testing::LeafRequest;
using grpc_middleware::testing::TestCertificateAuthority;
using ::testing::HasSubstr;
using Stream = ::grpc::ClientReaderWriter<grpc_api::ToServer, grpc_api::FromServer>;

// Every peer certificate shares one common name and gets only the given DNS and IP names. The key
// format defaults to SEC1 EC, while the server uses PKCS#1 RSA and one agent case uses PKCS#8 RSA.
LeafRequest leaf(std::vector<std::string> dns_names, std::vector<std::string> ip_addresses = {},
                 KeyFormat key_format = KeyFormat::Sec1Ec) {
  return {.common_name = "krondo test peer",
          .dns_names = std::move(dns_names),
          .ip_addresses = std::move(ip_addresses),
          .alt_name_extensions = 1,
          .key_format = key_format};
}

// The first ServerHello or Response of a stream, and how the stream ended.
struct Outcome {
  // Empty when the stream ended before any ServerHello or Response arrived, as when krondod
  // refuses the peer.
  std::optional<grpc_api::FromServer> first;
  ::grpc::Status status;
};

// Opens a stream, sends `hello` (and `request`), waits for the answer and closes the stream.
Outcome exchange(const std::shared_ptr<::grpc::Channel>& channel, bool agent,
                 const grpc_api::ToServer& hello, const grpc_api::ToServer* request = nullptr) {
  ::grpc::ClientContext context;
  // The deadline bounds the whole exchange, so a server that never answers makes Read fail after
  // 10 s instead of hanging the test.
  context.set_deadline(std::chrono::system_clock::now() + 10s);
  // `agent` chooses between the agent service and the CLI service. Both share the
  // ToServer/FromServer stream type.
  std::unique_ptr<Stream> stream =
      agent ? grpc_api::AgentConnection::NewStub(channel)->ConnectAgent(&context)
            : grpc_api::CliConnection::NewStub(channel)->ConnectCli(&context);
  Outcome outcome;
  // A refused call may already be over when a write fails: its status comes with Finish.
  if (stream->Write(hello) && (!request || stream->Write(*request))) {
    // State updates of other agents may come first.
    grpc_api::FromServer message;
    while (stream->Read(&message)) {
      // Only these two kinds of message end the wait. Any other message is skipped.
      if (message.has_server_hello() || message.has_response()) {
        outcome.first = message;
        // Cancelling after the first answer lets Finish return without waiting for the server to
        // close the stream. The tests read the status mainly when no answer came.
        context.TryCancel();
        break;
      }
    }
  }
  // Finish is called on every path, so a failed write or read still yields the server's refusal
  // status.
  outcome.status = stream->Finish();
  return outcome;
}

class KrondodWithTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_ = new TestCertificateAuthority("Krondo Test CA");
    server_ =
        new IssuedCertificate(ca_->issue(leaf({"localhost"}, {"127.0.0.1"}, KeyFormat::Pkcs1Rsa)));
  }
  // Deleted in the reverse order of creation.
  static void TearDownTestSuite() {
    delete server_;
    delete ca_;
  }

  // A krondod started by a test must still be running when the test ends. A 0 ms wait only checks,
  // so a crash shows up here with its standard error. Tests that start krondod without krondod_
  // are not checked.
  void TearDown() override {
    if (krondod_) {
      EXPECT_EQ(krondod_->wait_for_exit(0ms), std::nullopt)
          << "krondod ended: " << krondod_->standard_error();
    }
  }

  // Starts krondod with the test CA and server certificate, plus `extra` arguments.
  std::unique_ptr<ChildProcess> run(const std::string& ca_pem, const std::string& key_pem,
                                    std::vector<std::string> extra = {}) {
    // Each run takes a new address. channel() dials address_, so channels must be made after run.
    address_ = free_loopback_address();
    // The server certificate is always the valid one, while the CA and key texts come from the
    // caller, so a test can hand in unusable ones.
    std::vector<std::string> arguments{
        "-a",        address_,
        "-c",        dir_.write("manifest.yaml", kNginxManifest),
        "--ca_pem",  dir_.write("ca.pem", ca_pem),
        "--crt_pem", dir_.write("krondod.pem", server_->certificate_pem),
        "--key_pem", dir_.write("krondod-key.pem", key_pem)};
    // Extra arguments, such as -k, come after the certificate options.
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    // Info level is used for the log lines these tests wait for.
    return start_krondod(arguments, {{"KRONDOD_LOG", "info"}});
  }

  // krondod counts as ready once a TLS channel with an agent_A certificate connects within 20 s.
  // That channel serves only as this check.
  void start(std::vector<std::string> extra = {}) {
    krondod_ = run(ca_->certificate_pem(), server_->key_pem, std::move(extra));
    ASSERT_TRUE(channel(ca_->issue(leaf({"agent_A"})))
                    ->WaitForConnected(std::chrono::system_clock::now() + 20s))
        << krondod_->standard_error();
  }

  // The test CA is always the trusted root, so the server certificate verifies. A client
  // certificate is presented only when one is given, letting tests try peers that have none.
  std::shared_ptr<::grpc::Channel> channel(const std::optional<IssuedCertificate>& client) const {
    ::grpc::SslCredentialsOptions options;
    options.pem_root_certs = ca_->certificate_pem();
    if (client) {
      options.pem_private_key = client->key_pem;
      options.pem_cert_chain = client->certificate_pem;
    }
    return ::grpc::CreateChannel(address_, ::grpc::SslCredentials(options));
  }

  // Raw pointers, created in SetUpTestSuite and deleted in TearDownTestSuite, because they outlive
  // each fixture instance.
  static TestCertificateAuthority* ca_;
  static IssuedCertificate* server_;
  TempDir dir_;
  std::string address_;
  std::unique_ptr<ChildProcess> krondod_;
};
TestCertificateAuthority* KrondodWithTls::ca_ = nullptr;
IssuedCertificate* KrondodWithTls::server_ = nullptr;

struct AgentCase {
  std::string name;
  // The certificate the agent presents, issued by the test CA in each case.
  LeafRequest certificate;
  // The agent name sent in the hello, which krondod compares with the certificate's names.
  std::string agent_name;
  std::string refusal;  // the UNAUTHENTICATED text; empty: the agent gets its ServerHello
};

class AgentCertificates : public KrondodWithTls, public ::testing::WithParamInterface<AgentCase> {};

TEST_P(AgentCertificates, DecideUnderWhichNameAnAgentMayConnect) {
  const auto& c = GetParam();
  start();
  // `true` opens the agent service.
  const auto outcome =
      exchange(channel(ca_->issue(c.certificate)), true, agent_hello(c.agent_name));
  if (c.refusal.empty()) {
    ASSERT_TRUE(outcome.first) << outcome.status.error_message() << krondod_->standard_error();
    EXPECT_TRUE(outcome.first->has_server_hello());
  } else {
    EXPECT_FALSE(outcome.first);
    EXPECT_EQ(outcome.status.error_code(), ::grpc::StatusCode::UNAUTHENTICATED);
    // The refusal text is compared exactly, including the quoted SAN list.
    EXPECT_EQ(outcome.status.error_message(), c.refusal) << krondod_->standard_error();
  }
}

// As these cases expect: a different DNS name is refused, while a SAN of "*", or a certificate
// with only an IP address and no DNS name, accepts any agent name.
INSTANTIATE_TEST_SUITE_P(
    Cases, AgentCertificates,
    ::testing::Values(AgentCase{"TheRightAgent", leaf({"agent_A"}), "agent_A", ""},
                      AgentCase{"AWrongName", leaf({"agent_A"}), "agent_B",
                                "Agent name 'agent_B' does not match SAN [\"agent_A\"] in krondel "
                                "certificates!"},
                      AgentCase{"Wildcard", leaf({"*"}), "agent_B", ""},
                      AgentCase{"OnlyAnIpAddress", leaf({}, {"127.0.0.1"}), "agent_B", ""},
                      AgentCase{"RsaKeyInPkcs8", leaf({"agent_A"}, {}, KeyFormat::Pkcs8Rsa),
                                "agent_A", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(KrondodWithTls, TheAgentsSubjectAndNamesAreLogged) {
  start();
  // Two DNS names and one IP address. The expected SAN line lists only the DNS names, in the order
  // given.
  const auto outcome = exchange(channel(ca_->issue(leaf({"agent_A", "*"}, {"10.1.2.3"}))), true,
                                agent_hello("agent_A"));
  ASSERT_TRUE(outcome.first) << outcome.status.error_message();
  // The logging may come after the ServerHello, so the test waits for it instead of reading
  // standard error once.
  EXPECT_TRUE(krondod_->wait_for_stderr("Client Subject: CN=krondo test peer", 5s))
      << krondod_->standard_error();
  EXPECT_TRUE(krondod_->wait_for_stderr("Client SAN: [\"agent_A\", \"*\"]", 5s))
      << krondod_->standard_error();
}

// The CLI certificate's name matches no agent. A Response to a complete-state request shows that
// CLI peers only need a CA-signed certificate.
TEST_F(KrondodWithTls, CliClientsConnectWithAnyCaSignedCertificate) {
  start();
  grpc_api::ToServer request;
  request.mutable_request()->set_request_id("q");
  // Selects an empty complete-state request as the request's content.
  request.mutable_request()->mutable_complete_state_request();
  const auto outcome =
      exchange(channel(ca_->issue(leaf({"some-laptop"}))), false, commander_hello(), &request);
  ASSERT_TRUE(outcome.first) << outcome.status.error_message();
  EXPECT_TRUE(outcome.first->has_response());
}

// Two kinds of client times two services make four exchanges. Each must fail with UNAVAILABLE, at
// the TLS handshake, unlike the UNAUTHENTICATED status from the name check.
TEST_F(KrondodWithTls, PeersWithoutACertificateOfTheCaCannotConnect) {
  start();
  const TestCertificateAuthority foreign("Foreign CA");
  for (const auto& client :
       {std::optional<IssuedCertificate>{}, std::optional(foreign.issue(leaf({"agent_A"})))}) {
    for (bool agent : {true, false}) {
      const auto outcome =
          exchange(channel(client), agent, agent ? agent_hello("agent_A") : commander_hello());
      EXPECT_FALSE(outcome.first);
      EXPECT_EQ(outcome.status.error_code(), ::grpc::StatusCode::UNAVAILABLE)
          << outcome.status.error_message();
    }
  }
}

TEST_F(KrondodWithTls, InsecureTogetherWithCertificatesWarnsAndStaysSecure) {
  start({"-k"});
  EXPECT_TRUE(krondod_->wait_for_stderr(
      "Insecure and secure flags specified at the same time. Defaulting to secure communication.",
      5s))
      << krondod_->standard_error();
  // Checked right after the warning appeared, against what has been logged so far.
  EXPECT_THAT(krondod_->standard_error(), ::testing::Not(HasSubstr("INSECURE MODE")));
  const auto plain = ::grpc::CreateChannel(address_, ::grpc::InsecureChannelCredentials());
  // A plaintext channel gets no answer from the TLS port.
  EXPECT_FALSE(exchange(plain, true, agent_hello("agent_A")).first);
  EXPECT_TRUE(exchange(channel(ca_->issue(leaf({"agent_A"}))), true, agent_hello("agent_A")).first);
}

// krondod_ stays unset here, so TearDown does not expect these processes to keep running.
TEST_F(KrondodWithTls, UnusableKeyOrCaEndsTheStart) {
  // PEM armour around a body that is not a certificate. Appended after the valid CA, it shows that
  // every block of the CA text is parsed.
  const std::string broken_certificate =
      "-----BEGIN CERTIFICATE-----\naGVsbG8=\n-----END CERTIFICATE-----\n";
  struct Case {
    std::string ca_pem;
    std::string key_pem;
    std::string error;
  };
  // The first case passes the server certificate as the key text, which holds no private key. The
  // second case passes a valid CA followed by the broken block.
  for (const auto& c :
       {Case{ca_->certificate_pem(), server_->certificate_pem,
             "krondod error: 'no private key found in the key text"},
        Case{ca_->certificate_pem() + broken_certificate, server_->key_pem,
             "krondod error: 'the CA text holds a certificate that cannot be parsed: "}}) {
    // Both runs share dir_, so the second run overwrites the first run's files and takes a new
    // address.
    auto krondod = run(c.ca_pem, c.key_pem);
    EXPECT_EQ(krondod->wait_for_exit(20s), 1) << krondod->standard_error();
    EXPECT_THAT(krondod->standard_error(), HasSubstr(c.error));
  }
}

}  // namespace
}  // namespace krondo::testing
