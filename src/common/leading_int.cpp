/*
 * Parses integers from text in two ways. leadingInt reads like atoi: it skips blanks, takes an
 * optional sign and then digits up to the first other character, clamps to the int range, and
 * gives 0 when no digits follow. wholeInt accepts only text that is entirely one in-range int.
 */
#include "common/leading_int.h"

#include <charconv>
#include <climits>
#include <cstdint>

namespace torvex {
namespace {

template <typename Char>
int parseLeadingInt(std::basic_string_view<Char> text) {
    std::size_t i = 0;
    const auto isSpace = [](Char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate as a magnitude and clamp, so absurdly long digit runs cannot overflow.
    constexpr std::int64_t limit = std::int64_t{INT_MAX} + 1;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) {
            value = limit;
        }
    }
    if (negative) {
        return static_cast<int>(-value);
    }
    // Positive values above INT_MAX, such as "3000000000", become INT_MAX.
    return static_cast<int>(value > INT_MAX ? INT_MAX : value);
}

} // namespace

int leadingInt(std::string_view text) {
    return parseLeadingInt(text);
}
int leadingInt(std::u16string_view text) {
    return parseLeadingInt(text);
}

std::optional<int> wholeInt(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no '+', so " 5" and "+5" fail, as do empty text and
    // out-of-range numbers; ptr != end rejects trailing text such as "5x".
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace torvex
