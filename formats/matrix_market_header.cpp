// The checks of the banner and the size line, in the order every reader names their faults.
#include "formats/matrix_market_header.h"

#include "formats/numbers.h"
#include "formats/quote.h"
#include "formats/same_word.h"

namespace brellis_formats {

namespace {

// Turns the first line and the size line into a Header, or throws at the first check that fails.
// read_header runs the two halves in turn: the banner is read and checked against the rules, then
// the sizes are read and checked in the light of the banner's format and symmetry. The parser only
// moves forward, so the banner half must come first. Faults take the parser's current line number
// and expect their word already quoted.
[[noreturn]] void fail(const MatrixMarketParser& parser, Fault fault, std::string word = {}, long long number = 0,
                       long long other = 0, bool overflow = false) {
    FormatError error{fault, parser.line_number()};
    error.word = std::move(word);
    error.number = number;
    error.other = other;
    error.overflow = overflow;
    throw error;
}

// The order of the tests decides which fault a banner with several is given. The word count is
// settled before words 2 to 5 are used, since format, field and symmetry are only filled in for
// exactly five words.
void check_banner(const MatrixMarketParser& parser, const Banner& banner, const HeaderRules& rules) {
    // A blank first line has no words and so ends as not_banner, not as a wrong word count.
    const std::string_view first = banner.count > 0 ? banner.words[0] : std::string_view();
    if (!(rules.banner_any_case ? same_word(first, "%%matrixmarket") : first == "%%MatrixMarket"))
        fail(parser, Fault::not_banner);
    if (banner.count != 5) fail(parser, Fault::banner_words, {}, static_cast<long long>(banner.count));
    if (!same_word(banner.words[1], "matrix")) fail(parser, Fault::unknown_object, quote(banner.words[1]));
    if (banner.format == Format::unknown) fail(parser, Fault::unknown_format, quote(banner.words[2]));
    if (banner.format == Format::array && !rules.arrays) fail(parser, Fault::array_refused);
    if (banner.format == Format::coordinate && !rules.coordinate) fail(parser, Fault::coordinate_refused);
    if (banner.field == Field::unknown) fail(parser, Fault::unknown_field, quote(banner.words[3]));
    if ((banner.field == Field::complex && !rules.complex) || (banner.field == Field::pattern && !rules.pattern))
        fail(parser, Fault::field_refused, quote(banner.words[3]));
    if (banner.symmetry == Symmetry::unknown) fail(parser, Fault::unknown_symmetry, quote(banner.words[4]));
    // Hermitian is left out on purpose of the symmetric rule: it is governed by the complex rule.
    const bool mirrored = banner.symmetry == Symmetry::symmetric || banner.symmetry == Symmetry::skew;
    if ((banner.symmetry == Symmetry::hermitian && !rules.complex) || (mirrored && !rules.symmetric))
        fail(parser, Fault::symmetry_refused, quote(banner.words[4]));
    // A pattern has no values, so no sign to mirror, and an array stores every position.
    if (banner.field == Field::pattern &&
        (banner.format == Format::array || banner.symmetry == Symmetry::skew || banner.symmetry == Symmetry::hermitian))
        fail(parser, Fault::pattern_combination, quote(banner.words[2]) + " " + quote(banner.words[4]));
    // Hermitian with pattern was refused just above, so this catches hermitian with real or
    // integer.
    if (banner.symmetry == Symmetry::hermitian && banner.field != Field::complex)
        fail(parser, Fault::hermitian_not_complex);
}

// which (0 rows, 1 columns, 2 entries) travels in the fault's number, so the message can say which
// size is meant.
long long size_value(const MatrixMarketParser& parser, std::string_view word, int which) {
    long long value;
    const Parsed parsed = parse_integer(word, value);
    if (parsed != Parsed::ok) fail(parser, Fault::size_not_integer, quote(word), which, 0, parsed == Parsed::overflow);
    return value;
}

// Zero is accepted for all three sizes. The entry limit is one higher than the dimension limit,
// because n columns need n+1 pointers.
void check_range(const MatrixMarketParser& parser, long long value, int which) {
    if (value < 0) fail(parser, Fault::size_negative, {}, which, value);
    if (value > (which == 2 ? entry_limit : dimension_limit)) fail(parser, Fault::size_beyond_limit, {}, which, value);
}

// Needs sizes that have passed check_range: two dimensions of at most 2147483646 have a product
// near 4.6e18, which a long long still holds.
void check_entries(const MatrixMarketParser& parser, const Header& header, const HeaderRules& rules) {
    if (rules.entries_within_positions && header.entries > header.rows * header.cols)
        fail(parser, Fault::beyond_positions);
    // Applied whether or not the mirror entries will be wanted: a symmetric file may declare
    // 1073741823 entries, but 1073741824 would double to 2147483648 and is refused.
    if (header.both_triangles_capacity() > entry_limit) fail(parser, Fault::triangles_beyond_limit, {}, header.entries);
}

}  // namespace

Header read_header(MatrixMarketParser& parser, const HeaderRules& rules) {
    return read_sizes(parser, read_checked_banner(parser, rules), rules);
}

Banner read_checked_banner(MatrixMarketParser& parser, const HeaderRules& rules) {
    const Banner banner = parser.read_banner();
    check_banner(parser, banner, rules);
    return banner;
}

// Expects a banner that passed check_banner, as any format other than coordinate is treated here
// as an array.
Header read_sizes(MatrixMarketParser& parser, const Banner& banner, const HeaderRules& rules) {
    Header header;
    header.format = banner.format;
    header.field = banner.field;
    header.symmetry = banner.symmetry;
    const Words sizes = parser.read_size_line();
    // Kept in the header because the parser's own line number moves on with the entries.
    header.size_line = parser.line_number();
    const bool coordinate = banner.format == Format::coordinate;
    if (sizes.count != (coordinate ? 3u : 2u)) fail(parser, Fault::size_words, {}, static_cast<long long>(sizes.count));
    // For "-1 x 5" this order reports the negative row count, while the other reads both
    // dimensions first and reports x as no integer.
    if (rules.sizes_one_by_one) {
        long long* values[3] = {&header.rows, &header.cols, &header.entries};
        for (int k = 0; k < (coordinate ? 3 : 2); ++k) {
            *values[k] = size_value(parser, sizes.words[k], k);
            check_range(parser, *values[k], k);
        }
    } else {
        header.rows = size_value(parser, sizes.words[0], 0);
        header.cols = size_value(parser, sizes.words[1], 1);
        check_range(parser, header.rows, 0);
        check_range(parser, header.cols, 1);
    }
    // Without sizes_one_by_one the entry count is still unread here, so a symmetric "3 4 x" is
    // reported as not square rather than for its x.
    if (banner.symmetry != Symmetry::general && header.rows != header.cols) fail(parser, Fault::not_square);
    // An array declares no entry count, so entries stays 0 and the entry checks do not apply.
    if (!coordinate) return header;
    if (!rules.sizes_one_by_one) {
        header.entries = size_value(parser, sizes.words[2], 2);
        check_range(parser, header.entries, 2);
    }
    check_entries(parser, header, rules);
    return header;
}

}  // namespace brellis_formats
