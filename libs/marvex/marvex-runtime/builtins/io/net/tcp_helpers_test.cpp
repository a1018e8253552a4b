// The shared readers of the TCP builtins: stream time-outs, handle identifiers, close keywords,
// byte orders and datatype names.
#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/io/net/tcp.hpp"
#include "marvex/marvex-runtime/builtins/io/net/tcp_options.hpp"
#include "marvex/marvex-runtime/builtins/io/net/tcp_payload.hpp"
#include "marvex/marvex-runtime/builtins/io/net/net_test_support.hpp"

namespace marvex_runtime::testing::net {
namespace {

namespace tcp = builtins::io::net;

// Checks the small conversion functions behind the TCP builtins directly, without opening a
// socket. Script expressions are evaluated with value_of and handed to a reader, and the result is
// compared with a number, an empty optional or an exact error text. The texts matter because they
// are passed on as reasons. Several cases sit on a boundary where two readers that look alike
// treat the same input differently.
TEST(TcpHelpersTest, StreamTimeoutsRoundUpToWholeMilliseconds) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        std::optional<std::uint64_t> ms;
    };
    // 2.0000001 s leaves 100 ns over two seconds and rounds up to 2001 ms, and 1e-9 s becomes a
    // full millisecond. 5e9 s is cut to the largest value, while 1e30 s lies beyond 2^64 and so
    // sets no time-out.
    for (const Case& c : {Case{0, std::nullopt}, Case{-0.0, std::nullopt}, Case{inf, std::nullopt},
                          Case{-inf, std::nullopt}, Case{0.0011, 2}, Case{0.5, 500}, Case{1, 1000}, Case{2.0000001, 2001},
                          Case{1e-9, 1}, Case{5e9, 4294967295u}, Case{1e30, std::nullopt}}) {
        auto ms = tcp::stream_timeout_ms(c.seconds);
        ASSERT_TRUE(ms) << c.seconds;
        EXPECT_EQ(*ms, c.ms) << c.seconds;
    }
    // A thousandth of a nanosecond rounds to zero, which is an error and not "no time-out".
    auto zero = tcp::stream_timeout_ms(1e-12);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error(), "cannot set a 0 duration timeout");
}

TEST(TcpHelpersTest, ResourceIdentifiersFromNumbers) {
    // Logical, text and matrix values are neither integer values nor double scalars, so they give
    // none, just as negative or fractional numbers do.
    const char* none[] = {"-1", "2.5", "NaN", "Inf", "int8(-1)", "'1'", "true", "[1 2]"};
    for (const char* text : none) EXPECT_EQ(tcp::value_to_resource_id(value_of(text)), std::nullopt) << text;
    EXPECT_EQ(tcp::value_to_resource_id(value_of("-0")), 0u);
    EXPECT_EQ(tcp::value_to_resource_id(value_of("3")), 3u);
    EXPECT_EQ(tcp::value_to_resource_id(value_of("uint64(7)")), 7u);
    EXPECT_EQ(tcp::value_to_resource_id(value_of("int16(9)")), 9u);

    // The handle field of read, readline and write takes integers only, negative ones as their bits.
    EXPECT_EQ(tcp::integer_handle_bits(value_of("uint64(18446744073709551615)")), UINT64_MAX);
    // The signed value is widened to 64 bits first, so -1 becomes all ones; value_to_resource_id
    // refuses the same input.
    EXPECT_EQ(tcp::integer_handle_bits(value_of("int8(-1)")), UINT64_MAX);
    // A plain 1 is a double, which this reader refuses although value_to_resource_id takes it.
    EXPECT_EQ(tcp::integer_handle_bits(value_of("1")), std::nullopt);
}

TEST(TcpHelpersTest, CloseKeywordsByteOrdersAndDatatypeNames) {
    for (const char* word : {"client", "clients", " CLIENTS ", "Server", "servers\t"})
        EXPECT_TRUE(tcp::is_net_close_keyword(word)) << word;
    // Trimming touches the ends only, so the space inside "client s" stays and the word doesn't
    // match.
    for (const char* word : {"all", "client s", "", "srv"}) EXPECT_FALSE(tcp::is_net_close_keyword(word)) << word;

    // Letter case and a hyphen, underscore or space between the words make no difference.
    for (const char* text : {"Big-Endian", "big endian", "BIG_ENDIAN", "big"})
        EXPECT_EQ(tcp::parse_byte_order(text), "big-endian") << text;
    for (const char* text : {"little", "LittleEndian", "little-endian"})
        EXPECT_EQ(tcp::parse_byte_order(text), "little-endian") << text;
    for (const char* text : {"big1", "network", ""}) EXPECT_EQ(tcp::parse_byte_order(text), std::nullopt) << text;

    EXPECT_TRUE(tcp::is_big_endian_order("BIG ENDIAN"));
    EXPECT_FALSE(tcp::is_big_endian_order(" big-endian"));  // not trimmed
    EXPECT_FALSE(tcp::is_big_endian_order("little-endian"));

    // Datatype names are trimmed, unlike the text given to is_big_endian_order above.
    EXPECT_EQ(tcp::tcp_data_type_named(" Double "), tcp::TcpDataType::Double);
    EXPECT_EQ(tcp::tcp_data_type_named("UINT64"), tcp::TcpDataType::Uint64);
    EXPECT_EQ(tcp::tcp_data_type_named("float"), std::nullopt);
    EXPECT_EQ(tcp::tcp_element_size(tcp::TcpDataType::Single), 4u);
    EXPECT_EQ(tcp::tcp_element_size(tcp::TcpDataType::String), 1u);
}

TEST(TcpHelpersTest, PortAndTimeoutReadersGiveTheirReasons) {
    EXPECT_EQ(tcp::parse_port_value(value_of("65535")).value(), 65535);
    // Port 0 is in range; binding to it lets the system pick a free port.
    EXPECT_EQ(tcp::parse_port_value(value_of("uint16(0)")).value(), 0);
    EXPECT_EQ(tcp::parse_port_value(value_of("[80]")).value(), 80);
    // The message shows the signed 64-bit maximum and not the value given, so larger uint64 values
    // are reported clamped.
    EXPECT_EQ(tcp::parse_port_value(value_of("uint64(18446744073709551615)")).error(),
              "port 9223372036854775807 is outside the valid range 0\u201365535");
    EXPECT_EQ(tcp::parse_port_value(value_of("-Inf")).error(), "port must be finite");
    EXPECT_EQ(tcp::parse_port_value(value_of("[1 2]")).error(), "port must be a numeric scalar");

    // Infinity is accepted here and later turned into "no time-out" by stream_timeout_ms.
    EXPECT_EQ(tcp::parse_timeout_seconds(value_of("Inf")).value(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(tcp::parse_timeout_seconds(value_of("int32(5)")).value(), 5);
    EXPECT_EQ(tcp::parse_timeout_seconds(value_of("true")).error(), "Timeout must be numeric");
    // Two rows of characters don't form one text, so they are refused, while the empty string
    // below is accepted.
    EXPECT_EQ(tcp::text_option_value(value_of("['ab'; 'cd']"), "Name").error(),
              message_of("Name must be a string scalar or character vector (got $(['ab'; 'cd']))"));
    EXPECT_EQ(tcp::text_option_value(value_of("\"\""), "Name").value(), "");
}

}  // namespace
}  // namespace marvex_runtime::testing::net
