/*
 * Parses numeric IPv4 and bracketed IPv6 listen addresses with a port, and prints them back. The
 * port is split off at the last colon. The host then goes through inet_pton and inet_ntop, so
 * different spellings of one address compare and print the same.
 */
#include "common/src/socket_address.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>

namespace krondo::common {
namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // At most five digits are allowed, then from_chars must consume the whole text. Signs, blanks
  // and values above 65535, such as "65536", fail.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// The canonical text of an address of the given family, or nothing if `text` is not one.
std::optional<std::string> canonical_ip(int family, std::string_view text) {
  std::array<unsigned char, 16> binary{};
  // inet_pton needs a NUL-terminated string, which a string_view does not guarantee.
  const std::string terminated(text);
  // With AF_INET only the dotted-quad form passes, so "127.1" fails. The round trip through
  // inet_ntop lowercases and shortens IPv6, turning 2001:DB8:0:0:0:0:0:1 into 2001:db8::1.
  if (inet_pton(family, terminated.c_str(), binary.data()) != 1) return std::nullopt;
  std::array<char, INET6_ADDRSTRLEN> out{};
  if (inet_ntop(family, binary.data(), out.data(), out.size()) == nullptr) return std::nullopt;
  return std::string(out.data());
}

}  // namespace

std::optional<SocketAddress> SocketAddress::parse(std::string_view text) {
  // Taking the last colon leaves IPv6 colons in the host. "::1:25551" then has host "::1" without
  // brackets, which the IPv4 parse rejects.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  std::string_view host = text.substr(0, colon);

  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return std::nullopt;
    // Strips the brackets. A bracketed IPv4 address then fails the IPv6 parse.
    host = host.substr(1, host.size() - 2);
    const auto ip = canonical_ip(AF_INET6, host);
    if (!ip) return std::nullopt;
    return SocketAddress(*ip, *port, true);
  }
  const auto ip = canonical_ip(AF_INET, host);
  if (!ip) return std::nullopt;
  return SocketAddress(*ip, *port, false);
}

std::string SocketAddress::to_string() const {
  const std::string port = std::to_string(port_);
  return is_ipv6_ ? "[" + ip_ + "]:" + port : ip_ + ":" + port;
}

}  // namespace krondo::common
