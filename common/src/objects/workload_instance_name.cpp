/*
 * Computes config hashes and renders, serialises and reads back workload instance names.
 */
#include "common/src/objects/workload_instance_name.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>

namespace krondo::common {

std::string hash_config(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // EVP_Digest only fails on allocation failure, which leaves no sane way to go on.
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    std::abort();
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // SHA-256 yields 32 bytes, so the text has 64 characters; each byte becomes its high then low
  // nibble, e.g. 0xA7 becomes "a7".
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xF]);
  }
  return hex;
}

std::string WorkloadInstanceName::to_string() const {
  std::string text;
  // The extra 2 covers the two dots: workload "web", id "ab" and agent "A" give "web.ab.A".
  text.reserve(workload_name.size() + id.size() + agent_name.size() + 2);
  text.append(workload_name).append(".").append(id).append(".").append(agent_name);
  return text;
}

krondix_base::WorkloadInstanceName WorkloadInstanceName::to_proto() const {
  krondix_base::WorkloadInstanceName message;
  message.set_workload_name(workload_name);
  message.set_agent_name(agent_name);
  message.set_id(id);
  return message;
}

WorkloadInstanceName WorkloadInstanceName::from_proto(
    const krondix_base::WorkloadInstanceName& message) {
  // The braces follow the member order agent_name, workload_name, id, so the getters have to stay
  // in that order.
  return {message.agent_name(), message.workload_name(), message.id()};
}

}  // namespace krondo::common
