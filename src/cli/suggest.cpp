/*
 * Finds the candidate nearest to a mistyped word and offers it only when it is close enough to be
 * a typo. editDistance fills a table in which d[i][j] is the cost of turning the first i
 * characters of one word into the first j of the other. Inserting, deleting or replacing a
 * character costs one, and so does swapping two neighbours. suggestion lower-cases the word, keeps
 * the candidate with the smallest distance and applies a limit that depends on that candidate's
 * length.
 */
#include "cli/suggest.h"

#include <algorithm>
#include <cctype>

namespace torvex::cli {
namespace {

// How many single-character edits (a swap of neighbours counts as one) turn `a` into `b`.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap of neighbours: "sohw" against "show" costs 1 through d[i-2][j-2] + 1 rather
            // than 2 replacements.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

std::string suggestion(std::string_view word, const std::vector<std::string>& candidates) {
    const std::string lower = [&] {
        std::string out(word);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return out;
    }();
    const std::string* best = nullptr;
    std::size_t bestDistance = 0;
    for (const std::string& c : candidates) {
        const std::size_t distance = editDistance(lower, c);
        // The strict comparison keeps the earliest candidate when two are equally near.
        if (!best || distance < bestDistance) {
            best = &c;
            bestDistance = distance;
        }
    }
    // Two edits at most, and fewer than half the word: "sh" is no typo of "set".
    const std::size_t allowed = std::min<std::size_t>(2, (best ? best->size() : 0) / 2);
    // For "set" the limit is min(2, 3/2) = 1, so "sh", at distance 2, gets nothing. A candidate
    // equal to the word as typed is not offered, yet "SHOW" still yields 'show' because the
    // distance is measured in lower case.
    if (!best || *best == word || bestDistance > allowed) {
        return "";
    }
    return " (did you mean '" + *best + "'?)";
}

} // namespace torvex::cli
