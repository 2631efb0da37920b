#include "grpc/src/tls_material.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "grpc/src/testing/test_certificates.h"

namespace krondo::grpc_middleware {
namespace {

using ::testing::HasSubstr;
using testing::IssuedCertificate;
using testing::KeyFormat;
using ::testing::StartsWith;
using testing::TestCertificateAuthority;

std::shared_ptr<EVP_PKEY> read_key(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free_all);
  return {PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free};
}

bool same_key(const std::string& left, const std::string& right) {
  auto a = read_key(left);
  auto b = read_key(right);
  return a && b && EVP_PKEY_eq(a.get(), b.get()) == 1;
}

// A block that is valid base64 but no certificate.
constexpr std::string_view kBrokenCertificate =
    "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQ=\n-----END CERTIFICATE-----\n";

class TlsMaterialTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_ = new TestCertificateAuthority("Test CA");
    server_ = new IssuedCertificate(ca_->issue(
        {.common_name = "krondod", .dns_names = {"localhost"}, .ip_addresses = {"127.0.0.1"}}));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete ca_;
  }

  TLSConfig config_with_key(std::string key_pem) const {
    return {ca_->certificate_pem(), server_->certificate_pem, std::move(key_pem)};
  }

  static TestCertificateAuthority* ca_;
  static IssuedCertificate* server_;
};
TestCertificateAuthority* TlsMaterialTest::ca_ = nullptr;
IssuedCertificate* TlsMaterialTest::server_ = nullptr;

class KeyFormats : public TlsMaterialTest, public ::testing::WithParamInterface<KeyFormat> {};

TEST_P(KeyFormats, TheKeyIsTakenFromItsBlock) {
  const auto issued = ca_->issue({.common_name = "krondod",
                                  .dns_names = {"localhost"},
                                  .ip_addresses = {},
                                  .alt_name_extensions = 1,
                                  .key_format = GetParam()});
  // A certificate before the key is skipped.
  const auto material = server_tls_material(
      {ca_->certificate_pem(), issued.certificate_pem, issued.certificate_pem + issued.key_pem});
  ASSERT_TRUE(material.has_value()) << material.error();
  EXPECT_TRUE(same_key(material->key_pem, issued.key_pem));
}

INSTANTIATE_TEST_SUITE_P(RsaPkcs1RsaPkcs8AndEcSec1, KeyFormats,
                         ::testing::Values(KeyFormat::Pkcs1Rsa, KeyFormat::Pkcs8Rsa,
                                           KeyFormat::Sec1Ec));

TEST_F(TlsMaterialTest, TheFirstUsableKeyWins) {
  const auto other = ca_->issue({.common_name = "other",
                                 .dns_names = {"other"},
                                 .ip_addresses = {},
                                 .alt_name_extensions = 1,
                                 .key_format = KeyFormat::Pkcs8Rsa});
  const std::string public_key_block =
      "-----BEGIN PUBLIC KEY-----\naGVsbG8=\n-----END PUBLIC KEY-----\n";
  const auto material = server_tls_material(
      config_with_key("leading text\n" + public_key_block + server_->key_pem + other.key_pem));
  ASSERT_TRUE(material.has_value()) << material.error();
  EXPECT_TRUE(same_key(material->key_pem, server_->key_pem));
  EXPECT_FALSE(same_key(material->key_pem, other.key_pem));
}

TEST_F(TlsMaterialTest, TheChainKeepsEveryCertificateInOrder) {
  const auto material =
      server_tls_material({ca_->certificate_pem(),
                           server_->certificate_pem + ca_->certificate_pem(), server_->key_pem});
  ASSERT_TRUE(material.has_value()) << material.error();
  EXPECT_EQ(material->chain_pem, server_->certificate_pem + ca_->certificate_pem());
  EXPECT_EQ(material->ca_pem, ca_->certificate_pem());
}

struct RefusedCase {
  std::string name;
  std::string ca_pem;   // "CA" stands for the test CA's certificate
  std::string crt_pem;  // "CRT" for the server certificate
  std::string key_pem;  // "KEY" for the server key
  std::string expected_start;
};

class RefusedMaterial : public TlsMaterialTest, public ::testing::WithParamInterface<RefusedCase> {
 protected:
  std::string resolve(const std::string& text) const {
    if (text == "CA") return ca_->certificate_pem();
    if (text == "CRT") return server_->certificate_pem;
    if (text == "KEY") return server_->key_pem;
    return text;
  }
};

TEST_P(RefusedMaterial, WithAShortDescription) {
  const auto& c = GetParam();
  const auto material =
      server_tls_material({resolve(c.ca_pem), resolve(c.crt_pem), resolve(c.key_pem)});
  ASSERT_FALSE(material.has_value());
  EXPECT_THAT(material.error(), StartsWith(c.expected_start));
}

const std::string kNoKey = "no private key found in the key text";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedMaterial,
    ::testing::Values(
        RefusedCase{"EmptyKeyText", "CA", "CRT", "", kNoKey},
        RefusedCase{"OnlyACertificateAsKey", "CA", "CRT", "CRT", kNoKey},
        RefusedCase{"GarbageKeyText", "CA", "CRT", "not a key at all", kNoKey},
        RefusedCase{"BrokenKeyBlock", "CA", "CRT",
                    "-----BEGIN PRIVATE KEY-----\naGVsbG8=\n-----END PRIVATE KEY-----\n",
                    "the PRIVATE KEY block of the key text cannot be parsed: "},
        RefusedCase{"CaTextWithABrokenCertificate", std::string(kBrokenCertificate), "CRT", "KEY",
                    "the CA text holds a certificate that cannot be parsed: "},
        RefusedCase{"EmptyCaText", "", "CRT", "KEY", "the CA text holds no certificate"},
        RefusedCase{"CertificateTextWithoutCertificates", "CA", "KEY", "KEY",
                    "the certificate text holds no certificate"},
        RefusedCase{"BrokenServerCertificate", "CA", std::string(kBrokenCertificate), "KEY",
                    "the certificate text holds a certificate that cannot be parsed: "}),
    [](const auto& info) { return info.param.name; });

TEST_F(TlsMaterialTest, ABrokenCertificateAmongGoodOnesInTheCaTextIsRefused) {
  const auto material =
      server_tls_material({ca_->certificate_pem() + std::string(kBrokenCertificate),
                           server_->certificate_pem, server_->key_pem});
  ASSERT_FALSE(material.has_value());
  EXPECT_THAT(material.error(), HasSubstr("the CA text holds a certificate that cannot be parsed"));
}

}  // namespace
}  // namespace krondo::grpc_middleware
