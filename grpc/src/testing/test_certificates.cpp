#include "grpc/src/testing/test_certificates.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace krondo::grpc_middleware::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

std::shared_ptr<EVP_PKEY> new_key(KeyFormat format) {
  EVP_PKEY* key = format == KeyFormat::Sec1Ec ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048);
  check(key != nullptr, "key generation");
  return {key, EVP_PKEY_free};
}

std::string to_pem(const auto& write) {
  std::unique_ptr<BIO, decltype(&BIO_free_all)> bio(BIO_new(BIO_s_mem()), BIO_free_all);
  check(bio && write(bio.get()) == 1, "PEM writing");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return {data, static_cast<std::size_t>(length)};
}

std::string key_pem(EVP_PKEY* key, KeyFormat format) {
  if (format == KeyFormat::Pkcs8Rsa) {
    return to_pem([&](BIO* out) {
      return PEM_write_bio_PKCS8PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
  }
  // The traditional forms are PKCS #1 for RSA and SEC1 for EC keys.
  return to_pem([&](BIO* out) {
    return PEM_write_bio_PrivateKey_traditional(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
}

void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

std::shared_ptr<X509> new_certificate(const std::string& common_name, EVP_PKEY* key, long serial) {
  std::shared_ptr<X509> certificate(X509_new(), X509_free);
  check(certificate != nullptr, "certificate");
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  return certificate;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& common_name)
    : key_(new_key(KeyFormat::Sec1Ec)), certificate_(new_certificate(common_name, key_.get(), 1)) {
  X509_set_issuer_name(certificate_.get(), X509_get_subject_name(certificate_.get()));
  add_extension(certificate_.get(), certificate_.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(certificate_.get(), certificate_.get(), NID_key_usage,
                "critical,keyCertSign,cRLSign");
  add_extension(certificate_.get(), certificate_.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(certificate_.get(), key_.get(), EVP_sha256()) > 0, "CA signing");
  certificate_pem_ = to_pem([&](BIO* out) { return PEM_write_bio_X509(out, certificate_.get()); });
}

IssuedCertificate TestCertificateAuthority::issue(const LeafRequest& request) const {
  static long serial = 2;
  auto key = new_key(request.key_format);
  auto certificate = new_certificate(request.common_name, key.get(), serial++);
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate_.get()));
  add_extension(certificate.get(), certificate_.get(), NID_basic_constraints, "CA:FALSE");
  add_extension(certificate.get(), certificate_.get(), NID_authority_key_identifier,
                "keyid:always");
  std::string names;
  for (const auto& dns : request.dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : request.ip_addresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
  for (int i = 0; i < request.alt_name_extensions; ++i) {
    add_extension(certificate.get(), certificate_.get(), NID_subject_alt_name, names);
  }
  check(X509_sign(certificate.get(), key_.get(), EVP_sha256()) > 0, "signing");
  return {to_pem([&](BIO* out) { return PEM_write_bio_X509(out, certificate.get()); }),
          key_pem(key.get(), request.key_format)};
}

}  // namespace krondo::grpc_middleware::testing
