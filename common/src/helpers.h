#pragma once

// The protocol version check that every agent and client handshake runs.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace krondo::common {

inline constexpr std::string_view kKrondoVersion = "0.6.0-pre";

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
};

// Parses a semantic version (major.minor.patch with optional -pre-release and +build parts)
// strictly: nothing may precede or follow it, and numbers have no leading zeros.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Succeeds when `version` can talk to this server: the same major number, and for major 0 also
// the same minor number. Otherwise returns the error text for the peer.
std::expected<void, std::string> check_version_compatibility(std::string_view version);

}  // namespace krondo::common
