/*
 * Table test of SocketAddress::parse: each text must either be rejected or parse and print back in
 * the expected canonical form.
 */
#include "common/src/socket_address.h"

#include <gtest/gtest.h>

namespace krondo::common {
namespace {

struct AddressCase {
  std::string text;
  std::optional<std::string> canonical;  // nothing: rejected
};

class SocketAddressParse : public testing::TestWithParam<AddressCase> {};

TEST_P(SocketAddressParse, AcceptsOnlyAddressesWithPorts) {
  const auto address = SocketAddress::parse(GetParam().text);
  // Acceptance must match before the text is compared. The input is streamed into the message so a
  // failing row is named.
  ASSERT_EQ(address.has_value(), GetParam().canonical.has_value()) << GetParam().text;
  if (address) {
    EXPECT_EQ(address->to_string(), *GetParam().canonical);
  }
}

// Accepted rows include ports 0 and 65535 and a long IPv6 form that gets shortened. Rejected rows
// cover host names, missing or out-of-range ports, signs, blanks, short IPv4 forms, unbracketed or
// half-bracketed IPv6, bracketed IPv4, zone suffixes and empty text.
INSTANTIATE_TEST_SUITE_P(
    Addresses, SocketAddressParse,
    testing::Values(
        AddressCase{"127.0.0.1:25551", "127.0.0.1:25551"},
        AddressCase{"0.0.0.0:8080", "0.0.0.0:8080"}, AddressCase{"[::]:8080", "[::]:8080"},
        AddressCase{"[::1]:25551", "[::1]:25551"},
        AddressCase{"[2001:DB8:0:0:0:0:0:1]:1", "[2001:db8::1]:1"},
        AddressCase{"10.0.0.1:0", "10.0.0.1:0"}, AddressCase{"10.0.0.1:65535", "10.0.0.1:65535"},
        AddressCase{"localhost:25551", std::nullopt}, AddressCase{"127.0.0.1", std::nullopt},
        AddressCase{"127.0.0.1:", std::nullopt}, AddressCase{"127.0.0.1:65536", std::nullopt},
        AddressCase{"127.0.0.1:-1", std::nullopt}, AddressCase{"127.0.0.1:+80", std::nullopt},
        AddressCase{"127.0.0.1:80 ", std::nullopt}, AddressCase{" 127.0.0.1:80", std::nullopt},
        AddressCase{"127.1:80", std::nullopt}, AddressCase{"::1:25551", std::nullopt},
        AddressCase{"[127.0.0.1]:80", std::nullopt}, AddressCase{"[::1:80", std::nullopt},
        AddressCase{"[fe80::1%eth0]:80", std::nullopt}, AddressCase{"", std::nullopt}));

}  // namespace
}  // namespace krondo::common
