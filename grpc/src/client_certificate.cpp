/*
 * Reads agent names from a TLS client certificate. The PEM certificates come from the call's auth
 * context, exactly one is parsed with OpenSSL, its subject is logged, and the DNS entries of its
 * subject alternative names become the allowed names. Zero certificates yield an empty list, and
 * every refusal is an UNAUTHENTICATED status. OpenSSL objects live in unique_ptrs with their free
 * functions, so every early return releases them.
 */
#include "grpc/src/client_certificate.h"

#include <fmt/format.h>
#include <grpc/grpc_security_constants.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "common/src/logging/log.h"
#include "common/src/quoted.h"
#include "common/src/std_extensions/extended_result.h"

namespace krondo::grpc_middleware {
namespace {

constexpr std::string_view kTarget = "grpc::grpc_agent_connection";

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free_all)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)>;

std::string openssl_error(std::string_view fallback) {
  // Takes the oldest queued OpenSSL error and then clears the queue, so stale errors cannot leak
  // into a later message.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// A malformed certificate comes from the peer: it ends this call, never the server.
::grpc::Status refuse(std::string_view context, const std::string& error) {
  std::string text = fmt::format("{}: '{}'", context, error);
  log::error(common::kExtendedResultTarget, "{}", text);
  return {::grpc::StatusCode::UNAUTHENTICATED, std::move(text)};
}

std::string subject(X509* certificate) {
  BioPtr out(BIO_new(BIO_s_mem()), BIO_free_all);
  // If the memory BIO cannot be allocated, the subject is simply logged as empty.
  if (!out) return {};
  // "CN=agent, O=maker": short names in certificate order, separated by a comma and a blank.
  X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate), 0,
                     XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_FN_SN | ASN1_STRFLGS_RFC2253);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  // The memory BIO's data is not null-terminated, so the returned length bounds the copy.
  return {data, static_cast<std::size_t>(length)};
}

}  // namespace

std::vector<std::string> client_certificates(const ::grpc::AuthContext& context) {
  std::vector<std::string> certificates;
  for (const auto& value : context.FindPropertyValues(GRPC_X509_PEM_CERT_PROPERTY_NAME)) {
    certificates.emplace_back(value.data(), value.size());
  }
  return certificates;
}

std::expected<std::vector<std::string>, ::grpc::Status> agent_names_from_certificates(
    std::span<const std::string> certificates) {
  // No certificate, as on a plain-text call, is not a refusal: the empty name list lets any agent
  // name through.
  if (certificates.empty()) return std::vector<std::string>{};
  if (certificates.size() > 1) {
    return std::unexpected(::grpc::Status(::grpc::StatusCode::UNAUTHENTICATED,
                                          "Ambiguous krondel certificates provided!"));
  }
  // Clears leftover errors so that openssl_error reports one raised by this parse.
  ERR_clear_error();
  const std::string& pem = certificates.front();
  BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free_all);
  X509Ptr certificate(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr,
                      X509_free);
  if (!certificate) {
    return std::unexpected(
        refuse("Could not parse certificate.", openssl_error("no certificate found")));
  }
  log::info(kTarget, "Client Subject: {}", subject(certificate.get()));

  int found = 0;
  // X509_get_ext_d2i returns null both when the extension is absent and when it cannot be taken,
  // and it tells which through `found`.
  NamesPtr names(static_cast<GENERAL_NAMES*>(
                     X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, &found, nullptr)),
                 GENERAL_NAMES_free);
  if (!names) {
    // -1: no such extension; -2: it occurs more than once; otherwise it does not decode.
    if (found == -1) {
      return std::unexpected(::grpc::Status(::grpc::StatusCode::UNAUTHENTICATED,
                                            "No subject alt names found in krondel certificates!"));
    }
    return std::unexpected(refuse("Could not get subject alt names",
                                  found == -2 ? "the extension occurs more than once"
                                              : openssl_error("the extension does not decode")));
  }
  std::vector<std::string> dns_names;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    // Other kinds of names, such as IP addresses, are skipped. DNS names keep their order from the
    // certificate.
    if (name->type != GEN_DNS) continue;
    const ASN1_IA5STRING* dns = name->d.dNSName;
    // The ASN1 string is copied by its explicit length rather than up to a terminator.
    dns_names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                           static_cast<std::size_t>(ASN1_STRING_length(dns)));
  }
  log::info(kTarget, "Client SAN: {}", common::quoted_list(dns_names));
  return dns_names;
}

}  // namespace krondo::grpc_middleware
