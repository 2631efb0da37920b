// The middleware with mutual TLS over loopback: who may connect, and unusable material.

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>


#include "common/src/logging/log.h"
#include "grpc/src/server.h"
#include "grpc/src/testing/peer_messages.h"
#include "grpc/src/testing/running_middleware.h"
#include "grpc/src/testing/test_certificates.h"
#include "grpc_api.grpc.pb.h"

namespace krondo::grpc_middleware {
namespace {

using namespace std::chrono_literals;
using testing::IssuedCertificate;
using testing::LeafRequest;
using testing::TestCertificateAuthority;
using Stream = ::grpc::ClientReaderWriter<grpc_api::ToServer, grpc_api::FromServer>;

// Every certificate in these tests gets one subject-alt-name extension and a SEC1 EC key. The
// NoAltNames case below builds its request by hand with zero extensions, and the middleware
// refuses that certificate.
LeafRequest leaf(std::string common_name, std::vector<std::string> dns_names,
                 std::vector<std::string> ip_addresses = {}) {
  return {.common_name = std::move(common_name),
          .dns_names = std::move(dns_names),
          .ip_addresses = std::move(ip_addresses),
          .alt_name_extensions = 1,
          .key_format = testing::KeyFormat::Sec1Ec};
}

class TlsMiddlewareTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_ = new TestCertificateAuthority("Krondo Test CA");
    server_certificate_ =
        new IssuedCertificate(ca_->issue(leaf("krondod", {"localhost"}, {"127.0.0.1"})));
  }
  static void TearDownTestSuite() {
    // Freed in reverse order of creation, after the last test of the suite.
    delete server_certificate_;
    delete ca_;
  }

  // Logging is switched off for each test so that the middleware's output stays out of the test
  // log.
  void SetUp() override { log::init(log::LogFilter::parse("off"), log::ColorMode::Never); }

  void TearDown() override {
    // The middleware is stopped first, while logging is still off, and only then is the default
    // filter restored.
    middleware_.reset();
    log::init(log::LogFilter::default_filter(), log::ColorMode::Never);
  }

  // Starts the middleware with the test CA and server certificate on a free loopback port.
  void start() {
    // Each test gets a fresh middleware. channel() and next_to_server() dereference middleware_,
    // so every test that uses them calls start() first.
    middleware_.emplace(TLSConfig{ca_->certificate_pem(), server_certificate_->certificate_pem,
                                  server_certificate_->key_pem});
  }

  // With no client certificate, the channel only trusts the test CA and offers no certificate of
  // its own, which the WithoutCertificate case relies on.
  std::shared_ptr<::grpc::Channel> channel(const std::optional<IssuedCertificate>& client) {
    ::grpc::SslCredentialsOptions options;
    options.pem_root_certs = ca_->certificate_pem();
    if (client) {
      options.pem_private_key = client->key_pem;
      options.pem_cert_chain = client->certificate_pem;
    }
    // The port is the one the running middleware picked, so no test depends on a fixed port.
    return ::grpc::CreateChannel("127.0.0.1:" + std::to_string(middleware_->port()),
                                 ::grpc::SslCredentials(options));
  }

  // Whether anything reaches the server core within `wait`.
  std::optional<common::ToServer> next_to_server(std::chrono::milliseconds wait = 10s) {
    // Empty when nothing arrives within wait; callers check has_value before reading the message.
    return middleware_->next_to_server(wait);
  }

  static TestCertificateAuthority* ca_;
  static IssuedCertificate* server_certificate_;
  std::optional<testing::RunningMiddleware> middleware_;
};
// Null until SetUpTestSuite runs and again after TearDownTestSuite.
TestCertificateAuthority* TlsMiddlewareTest::ca_ = nullptr;
IssuedCertificate* TlsMiddlewareTest::server_certificate_ = nullptr;

// A hello from an agent whose certificate names agent_A reaches the core. Half-closing the stream
// then reports the agent gone, and the call ends with OK.
TEST_F(TlsMiddlewareTest, AnAgentWithACaSignedCertificateIsServed) {
  start();
  ::grpc::ClientContext context;
  auto stream = grpc_api::AgentConnection::NewStub(channel(ca_->issue(leaf("agent", {"agent_A"}))))
                    ->ConnectAgent(&context);
  ASSERT_TRUE(stream->Write(krondo::testing::agent_hello("agent_A")));
  auto message = next_to_server();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(std::get<common::AgentHello>(*message).agent_name, "agent_A");
  // WritesDone half-closes the stream, which the middleware turns into an AgentGone for the core.
  ASSERT_TRUE(stream->WritesDone());
  EXPECT_TRUE(std::holds_alternative<common::AgentGone>(*next_to_server()));
  EXPECT_TRUE(stream->Finish().ok());
}

// The CLI service serves a certificate the test CA signed even though its SAN, not_an_agent, names
// no agent.
TEST_F(TlsMiddlewareTest, ACliClientWithAnyCaSignedCertificateIsServed) {
  start();
  ::grpc::ClientContext context;
  auto stream = grpc_api::CliConnection::NewStub(channel(ca_->issue(leaf("cli", {"not_an_agent"}))))
                    ->ConnectCli(&context);
  ASSERT_TRUE(stream->Write(krondo::testing::commander_hello()));
  // After the commander hello, a complete-state request with id 7 must reach the core as a
  // Request.
  grpc_api::ToServer request;
  request.mutable_request()->set_request_id("7");
  request.mutable_request()->mutable_complete_state_request();
  ASSERT_TRUE(stream->Write(request));
  auto message = next_to_server();
  ASSERT_TRUE(message.has_value());
  EXPECT_TRUE(std::holds_alternative<common::Request>(*message));
}

// One agent case: the test name, the certificate to present, the name sent in the hello, and the
// expected refusal.
struct AgentIdentity {
  std::string name;
  LeafRequest certificate;
  std::string agent_name;
  std::optional<std::string> refusal;  // the UNAUTHENTICATED text; none: accepted
};

class TlsAgentIdentity : public TlsMiddlewareTest,
                         public ::testing::WithParamInterface<AgentIdentity> {};

TEST_P(TlsAgentIdentity, DecidesWhetherTheAgentIsAccepted) {
  const auto& c = GetParam();
  start();
  ::grpc::ClientContext context;
  // The deadline bounds Finish in case the middleware neither accepts nor refuses the stream.
  context.set_deadline(std::chrono::system_clock::now() + 10s);
  auto stream = grpc_api::AgentConnection::NewStub(channel(ca_->issue(c.certificate)))
                    ->ConnectAgent(&context);
  // The outcome is judged by next_to_server or by the final status, not by the result of this
  // write.
  stream->Write(krondo::testing::agent_hello(c.agent_name));
  if (!c.refusal) {
    auto message = next_to_server();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(std::get<common::AgentHello>(*message).agent_name, c.agent_name);
    stream->WritesDone();
    EXPECT_TRUE(stream->Finish().ok());
    return;
  }
  // A refused agent learns the reason only from the final status, whose text must match exactly.
  const auto status = stream->Finish();
  EXPECT_EQ(status.error_code(), ::grpc::StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(status.error_message(), *c.refusal);
}

// Matching is exact and case-sensitive against each DNS name in the SAN, so agent_A passes with
// [agent_B, agent_A] but not with [agent_a, agent_C]. The name * or a SAN holding only an IP
// address accepts any agent, and a certificate with no alt-name extension is refused. Each case's
// name field becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsAgentIdentity,
    ::testing::Values(
        AgentIdentity{"TheNamedAgent", leaf("agent", {"agent_A"}), "agent_A", std::nullopt},
        AgentIdentity{"AnotherName", leaf("agent", {"agent_A"}), "agent_B",
                      "Agent name 'agent_B' does not match SAN [\"agent_A\"] in krondel "
                      "certificates!"},
        AgentIdentity{"NamesAreCaseSensitive", leaf("agent", {"agent_a", "agent_C"}), "agent_A",
                      "Agent name 'agent_A' does not match SAN [\"agent_a\", \"agent_C\"] in "
                      "krondel certificates!"},
        AgentIdentity{"TheSecondName", leaf("agent", {"agent_B", "agent_A"}), "agent_A",
                      std::nullopt},
        AgentIdentity{"Wildcard", leaf("agent", {"*"}), "any_agent", std::nullopt},
        AgentIdentity{"OnlyAnIpAddress", leaf("agent", {}, {"127.0.0.1"}), "any_agent",
                      std::nullopt},
        AgentIdentity{"NoAltNames",
                      {.common_name = "agent",
                       .dns_names = {"agent_A"},
                       .ip_addresses = {},
                       .alt_name_extensions = 0,
                       .key_format = testing::KeyFormat::Sec1Ec},
                      "agent_A",
                      "No subject alt names found in krondel certificates!"}),
    [](const auto& info) { return info.param.name; });

// Clients whose TLS handshake should fail: either with no certificate at all, or with one signed
// by a CA the server does not trust.
struct RefusedClient {
  std::string name;
  bool with_certificate;
  bool from_foreign_ca;
};

class TlsRefusedClients : public TlsMiddlewareTest,
                          public ::testing::WithParamInterface<RefusedClient> {};

// The handshake fails: no call of either service is served.
TEST_P(TlsRefusedClients, CannotCallEitherService) {
  start();
  std::optional<IssuedCertificate> client;
  if (GetParam().with_certificate) {
    // A foreign CA is made in this scope. Its certificate carries the same name, agent_A, as an
    // accepted one, so only the issuer differs.
    const TestCertificateAuthority foreign("Foreign CA");
    client = (GetParam().from_foreign_ca ? foreign : *ca_).issue(leaf("agent", {"agent_A"}));
  }
  // Both calls share one channel, so both services meet the same handshake failure.
  auto connection = channel(client);
  {
    ::grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 5s);
    auto stream = grpc_api::AgentConnection::NewStub(connection)->ConnectAgent(&context);
    stream->Write(krondo::testing::agent_hello("agent_A"));
    stream->WritesDone();
    // UNAVAILABLE rather than UNAUTHENTICATED: the connection fails during the TLS handshake,
    // before the call reaches the service.
    EXPECT_EQ(stream->Finish().error_code(), ::grpc::StatusCode::UNAVAILABLE);
  }
  {
    ::grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 5s);
    auto stream = grpc_api::CliConnection::NewStub(connection)->ConnectCli(&context);
    stream->Write(krondo::testing::commander_hello());
    stream->WritesDone();
    EXPECT_EQ(stream->Finish().error_code(), ::grpc::StatusCode::UNAVAILABLE);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TlsRefusedClients,
                         ::testing::Values(RefusedClient{"WithoutCertificate", false, false},
                                           RefusedClient{"WithAForeignCertificate", true, true}),
                         [](const auto& info) { return info.param.name; });

// GRPCCommunicationsServer is built directly, without RunningMiddleware, so the result of start()
// can be inspected. The key text handed over is the server certificate, which holds no private-key
// block.
TEST_F(TlsMiddlewareTest, UnusableMaterialFailsTheStartBeforeListening) {
  // The core's two channels are needed only to construct and start the server; no message goes
  // through them here.
  auto [sender, receiver] = common::make_channel<common::ToServer>(20);
  auto [from_sender, from_receiver] = common::make_channel<common::FromServer>(20);
  GRPCCommunicationsServer server(
      std::move(sender), TLSConfig{ca_->certificate_pem(), server_certificate_->certificate_pem,
                                   server_certificate_->certificate_pem});
  bool listened = false;
  // The callback records whether the server ever listened. It must stay false, because the key
  // material is rejected before listening.
  server.on_listening([&listened](int) { listened = true; });
  // Port 0 leaves the choice of port to the system, had the start got that far.
  const auto result =
      server.start(std::move(from_receiver), *common::SocketAddress::parse("127.0.0.1:0"));
  ASSERT_FALSE(result);
  EXPECT_FALSE(listened);
  EXPECT_EQ(result.error().text,
            "no private key found in the key text (expected an RSA PRIVATE KEY, PRIVATE KEY or "
            "EC PRIVATE KEY block)");
}

}  // namespace
}  // namespace krondo::grpc_middleware
