#pragma once

// A listen address: an IPv4 or IPv6 address with a port. Host names are not addresses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace krondo::common {

class SocketAddress {
 public:
  // Accepts "a.b.c.d:port" and "[ipv6]:port" only.
  static std::optional<SocketAddress> parse(std::string_view text);

  // "127.0.0.1:25551" or "[::1]:25551", the IPv6 address in its canonical short form.
  std::string to_string() const;

  const std::string& ip() const { return ip_; }
  std::uint16_t port() const { return port_; }
  bool is_ipv6() const { return is_ipv6_; }

  bool operator==(const SocketAddress&) const = default;

 private:
  SocketAddress(std::string ip, std::uint16_t port, bool is_ipv6)
      : ip_(std::move(ip)), port_(port), is_ipv6_(is_ipv6) {}

  std::string ip_;  // canonical text form, without brackets
  std::uint16_t port_;
  bool is_ipv6_;
};

}  // namespace krondo::common
