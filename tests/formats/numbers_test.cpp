// The number parsers against the C library's own: the same doubles, the same refusals.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "formats/numbers.h"

namespace {

namespace bf = brellis_formats;

// What strtod makes of the whole word: ok, malformed (not all of it read) or overflow.
bf::Parsed by_strtod(const std::string& word, double& value) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left from an
    // earlier word would be misread.
    errno = 0;
    value = std::strtod(word.c_str(), &end);
    // An empty word needs its own test, because end then equals the word's end although nothing
    // was read. Comparing with size() also catches an embedded null: for the three characters 1,
    // null, 2 strtod stops after the first.
    if (word.empty() || end != word.c_str() + word.size()) return bf::Parsed::malformed;
    // ERANGE alone is not enough, since strtod may report it for underflow as well, as for 1e-400,
    // which counts as ok. Infinity alone is not enough either, since the word inf is a valid
    // value.
    if (errno == ERANGE && std::isinf(value)) return bf::Parsed::overflow;
    return bf::Parsed::ok;
}

void expect_as_strtod(const std::string& word) {
    double expected = 0, got = 0;
    const bf::Parsed reference = by_strtod(word, expected);
    EXPECT_EQ(bf::parse_real(word, got), reference) << word;
    if (reference == bf::Parsed::malformed) return;
    // A NaN may differ in sign or payload bits, so it is only required to be a NaN.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got)) << word;
    } else {
        // Comparing bytes tells -0 from 0, which == would not.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << word << ": " << got << " vs " << expected;
    }
}

TEST(ParseReal, GivesTheDoubleStrtodGivesForEveryNotation) {
    const std::string words[] = {
        "0",
        "-0",
        "+0",
        "1",
        "007",
        "123456789012345",
        "1234567890123456",
        "12345678901234567890",
        "0.1",
        ".5",
        "5.",
        "-2.5e-3",
        "+1E+300",
        "1e308",
        "1.7976931348623157e308",
        "1e309",
        "-1e999",
        "4.9e-324",
        "2e-324",
        "1e-400",
        "2.2250738585072011e-308",
        "0x1p-3",
        "0X1.8P1",
        "inf",
        "-Infinity",
        "nan",
        "NaN(123)",
        "0.30000000000000004",
        "9007199254740993",
        "",
        "+",
        "-",
        "+-5",
        "1,5",
        "1e",
        "e5",
        "0x",
        "1.5.2",
        " 1",
        "1 ",
        std::string("1\0"
                    "2",
                    3),
        "--1",
        "++1",
    };
    for (const std::string& word : words) expect_as_strtod(word);
}

TEST(ParseReal, AgreesWithStrtodOnRandomDecimals) {
    std::mt19937_64 rng(11);
    for (int k = 0; k < 20000; ++k) {
        // The shift leaves 53 random bits, which a double holds exactly; the scale runs from
        // 2^-150 to 2^49.
        const double x = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 200) - 150);
        char text[40];
        // One to 19 significant digits: short decimals, the 17 that identify a double, and more
        // than it can hold.
        std::snprintf(text, sizeof text, "%.*g", static_cast<int>(rng() % 19) + 1, (rng() & 1) ? -x : x);
        expect_as_strtod(text);
    }
}

TEST(ParseInteger, TakesASignAndDigitsWithinLongLong) {
    const std::pair<const char*, bf::Parsed> cases[] = {
        {"0", bf::Parsed::ok},
        {"+17", bf::Parsed::ok},
        {"-17", bf::Parsed::ok},
        {"0042", bf::Parsed::ok},
        {"9223372036854775807", bf::Parsed::ok},
        {"-9223372036854775808", bf::Parsed::ok},
        {"9223372036854775808", bf::Parsed::overflow},
        {"-9223372036854775809", bf::Parsed::overflow},
        {"99999999999999999999", bf::Parsed::overflow},
        {"", bf::Parsed::malformed},
        {"+", bf::Parsed::malformed},
        {"+-5", bf::Parsed::malformed},
        {"1.0", bf::Parsed::malformed},
        {"1e3", bf::Parsed::malformed},
        {"12x", bf::Parsed::malformed},
    };
    for (const auto& [word, expected] : cases) {
        long long value = 0;
        EXPECT_EQ(bf::parse_integer(word, value), expected) << word;
        // The value is compared only for accepted words, because strtoll would clamp an
        // overflowing one.
        if (expected == bf::Parsed::ok) {
            EXPECT_EQ(value, std::strtoll(word, nullptr, 10)) << word;
        }
    }
}

// The one-pass reading of plain entry lines takes a word of up to 8 bytes at once; every length and
// every ending around that width must read as digit by digit.
TEST(PlainIndexPair, ReadsEveryLengthAndEndingOfTheIndices) {
    // Indices of up to 18 digits are taken, which always fit a long long. Nineteen sevens would
    // fit too, but are declined for their length, whatever their value.
    for (int length = 1; length <= 20; ++length)
        for (const char* after : {" ", "\t", "\r", "  "}) {
            const std::string first(static_cast<size_t>(length), '7');
            const std::string line = first + after + "12" + after + "0.5" + after;
            long long a = 0, b = 0;
            std::string_view rest;
            const bool plain = bf::plain_index_pair(line, a, b, rest);
            EXPECT_EQ(plain, length <= 18) << line;
            // This has to come before std::stoll, which would throw on twenty sevens.
            if (!plain) continue;
            EXPECT_EQ(a, std::stoll(first)) << line;
            EXPECT_EQ(b, 12);
            EXPECT_EQ(rest, "0.5");
        }
    long long a = 0, b = 0;
    std::string_view rest;
    // The second index must be followed by something: 1 2 ends on its digit and is refused, while
    // 3 4 with a blank after it is accepted below with an empty rest.
    const char* const not_plain[] = {"1", "1 2", "+1 2 3", "1 -2 3", "1x 2 3", "1 2x 3", "", "   "};
    for (const char* line : not_plain) EXPECT_FALSE(bf::plain_index_pair(line, a, b, rest)) << line;
    EXPECT_TRUE(bf::plain_index_pair(" 3 4 ", a, b, rest));
    EXPECT_EQ(rest, "");
}

}  // namespace
