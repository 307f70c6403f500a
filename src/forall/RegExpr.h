// Regular-expression search over wide text, with the positions and lines of
// the matches, as scripts use it to search texts and files.
//
// The engine is PCRE2 (its 16-bit library, so positions are UTF-16 indexes)
// with Perl syntax and numbering of sub-expressions; "." also matches line
// breaks, and "^"/"$" in multi-line mode know "\r\n", "\r" and "\n".
// Patterns come from scripts and may be hostile: every match runs under
// limits on the engine's steps, backtracking depth and memory, and a limit
// reached ends the search as an error instead of hanging the task.
#pragma once

#include "rtl/Text.h"

#include <cstdint>
#include <string_view>

namespace forall {

using rtl::WideString;

// The engine's limits for one match attempt.
constexpr uint32_t kRegExprMatchLimit = 10'000'000;
constexpr uint32_t kRegExprDepthLimit = 100'000;
constexpr uint32_t kRegExprHeapLimitKiB = 64 * 1024;

// Returns whether the expression matched the text.
//   allMatches: for every match and each of its sub-expressions (the whole
//     match first) the matched text goes to matches, its 1-based position to
//     positions and, withLines, GetLineAtPos of it to lines; the items of each
//     output are joined by separator (empty: "\r\n"); count is the number of
//     items. A sub-expression that took no part gives the empty text and
//     position 0. An empty match moves the search on by one character.
//   otherwise: matches is the whole first match, count 1, lines its line
//     when asked; positions stays empty.
// Nothing matched: every output empty, count 0. A pattern that does not
// compile or a limit reached ends the search with what was found so far;
// error (when given) then receives the engine's message, else it is emptied.
bool RegExprSearch(std::u16string_view expression, std::u16string_view text, std::u16string_view separator,
                   bool allMatches, bool withLines, WideString& matches, WideString& positions, int& count,
                   WideString& lines, WideString* error = nullptr);

}  // namespace forall
