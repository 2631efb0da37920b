#pragma once

// Certificates made at test time: a throwaway CA that signs leaf certificates with chosen
// subject alternative names, written as PEM in the key formats the server accepts.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace krondo::grpc_middleware::testing {

enum class KeyFormat {
  Pkcs1Rsa,  // "RSA PRIVATE KEY"
  Pkcs8Rsa,  // "PRIVATE KEY"
  Sec1Ec,    // "EC PRIVATE KEY"
};

struct IssuedCertificate {
  std::string certificate_pem;
  std::string key_pem;
};

struct LeafRequest {
  std::string common_name;
  std::vector<std::string> dns_names;
  std::vector<std::string> ip_addresses;
  // How often the subject-alternative-name extension occurs: 0 for none, 2 for a malformed
  // certificate.
  int alt_name_extensions = 1;
  KeyFormat key_format = KeyFormat::Sec1Ec;
};

class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const std::string& common_name);

  const std::string& certificate_pem() const { return certificate_pem_; }
  IssuedCertificate issue(const LeafRequest& request) const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
  std::shared_ptr<X509> certificate_;
  std::string certificate_pem_;
};

}  // namespace krondo::grpc_middleware::testing
