#include "grpc/src/tls_material.h"

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace krondo::grpc_middleware {
namespace {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* pointer) const {
    Free(pointer);
  }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;

// One decoded PEM block: its label ("CERTIFICATE", "PRIVATE KEY", ...) and its DER bytes.
struct PemBlock {
  std::string label;
  std::string der;
};

// OpenSSL's description of the last error on this thread; the queue is emptied.
std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Every PEM block of `text`, in order; text outside the blocks is ignored.
std::expected<std::vector<PemBlock>, std::string> pem_blocks(std::string_view text) {
  ERR_clear_error();
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return std::unexpected(openssl_error());
  std::vector<PemBlock> blocks;
  while (true) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
      // Running out of blocks is reported as "no start line"; anything else is a broken block.
      const unsigned long code = ERR_peek_last_error();
      if (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE) {
        ERR_clear_error();
        return blocks;
      }
      return std::unexpected(openssl_error());
    }
    blocks.push_back(
        {name, std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length))});
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
}

std::expected<std::string, std::string> write_pem(const auto& write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) return std::unexpected(openssl_error());
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// The certificates of `text` as PEM, each checked to parse. `what` names the text in messages.
std::expected<std::string, std::string> certificates(std::string_view text, std::string_view what) {
  auto blocks = pem_blocks(text);
  if (!blocks) return std::unexpected(fmt::format("{} cannot be read: {}", what, blocks.error()));
  std::string pem;
  std::size_t count = 0;
  for (const PemBlock& block : *blocks) {
    if (block.label != "CERTIFICATE") continue;
    const auto* der = reinterpret_cast<const unsigned char*>(block.der.data());
    X509Ptr certificate(d2i_X509(nullptr, &der, static_cast<long>(block.der.size())));
    if (!certificate) {
      return std::unexpected(
          fmt::format("{} holds a certificate that cannot be parsed: {}", what, openssl_error()));
    }
    auto written = write_pem([&](BIO* out) { return PEM_write_bio_X509(out, certificate.get()); });
    if (!written) return std::unexpected(written.error());
    pem += *written;
    ++count;
  }
  if (count == 0) return std::unexpected(fmt::format("{} holds no certificate", what));
  return pem;
}

// The key of a block whose kind the server accepts; nothing for other blocks.
std::optional<std::expected<PkeyPtr, std::string>> private_key(const PemBlock& block) {
  const auto* der = reinterpret_cast<const unsigned char*>(block.der.data());
  const auto length = static_cast<long>(block.der.size());
  EVP_PKEY* key = nullptr;
  if (block.label == "RSA PRIVATE KEY") {
    key = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &der, length);
  } else if (block.label == "EC PRIVATE KEY") {
    key = d2i_PrivateKey(EVP_PKEY_EC, nullptr, &der, length);
  } else if (block.label == "PRIVATE KEY") {
    key = d2i_AutoPrivateKey(nullptr, &der, length);
  } else {
    return std::nullopt;
  }
  if (!key) {
    return std::unexpected(fmt::format("the {} block of the key text cannot be parsed: {}",
                                       block.label, openssl_error()));
  }
  return PkeyPtr(key);
}

std::expected<std::string, std::string> first_private_key(std::string_view text) {
  auto blocks = pem_blocks(text);
  if (!blocks)
    return std::unexpected(fmt::format("the key text cannot be read: {}", blocks.error()));
  for (const PemBlock& block : *blocks) {
    auto key = private_key(block);
    if (!key) continue;
    if (!*key) return std::unexpected(key->error());
    return write_pem([&](BIO* out) {
      return PEM_write_bio_PrivateKey(out, key->value().get(), nullptr, nullptr, 0, nullptr,
                                      nullptr);
    });
  }
  return std::unexpected(
      "no private key found in the key text (expected an RSA PRIVATE KEY, PRIVATE KEY or EC "
      "PRIVATE KEY block)");
}

}  // namespace

std::expected<ServerTlsMaterial, std::string> server_tls_material(const TLSConfig& config) {
  auto key = first_private_key(config.key_pem);
  if (!key) return std::unexpected(key.error());
  auto chain = certificates(config.crt_pem, "the certificate text");
  if (!chain) return std::unexpected(chain.error());
  auto ca = certificates(config.ca_pem, "the CA text");
  if (!ca) return std::unexpected(ca.error());
  return ServerTlsMaterial{std::move(*ca), std::move(*chain), std::move(*key)};
}

}  // namespace krondo::grpc_middleware
