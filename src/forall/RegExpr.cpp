/*
 * Runs a PCRE2 16-bit search over UTF-16 text and turns the matches into separator-joined text
 * lists. Each call builds its own compile and match contexts, compiled code and match data, held
 * by unique_ptr with the deleters below so that every early return frees them. The match context
 * carries the step, depth and heap limits into every attempt. The loop moves the start offset past
 * each match. With allMatches it feeds each group's text, position and line through one
 * JoinedList, so the three outputs stay in step.
 */
#include "forall/RegExpr.h"

#include "forall/TextRoutines.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <memory>
#include <string>

namespace forall {

namespace {

struct CodeFree {
  void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct CompileContextFree {
  void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};

// PCRE2_SPTR for the 16-bit library points to 16-bit code units, so a char16_t view is passed as
// it is; lengths given with it are counts of units, not bytes.
PCRE2_SPTR Units(std::u16string_view s) { return reinterpret_cast<PCRE2_SPTR>(s.data()); }

WideString EngineMessage(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
  // A code the engine has no message for (negative result) still gives a text that carries the
  // number.
  if (n < 0) return u"regular expression error " + rtl::Utf8ToUtf16(std::to_string(code));
  return WideString(reinterpret_cast<const char16_t*>(buffer), size_t(n));
}

// Items joined by the separator as they come.
class JoinedList {
 public:
  explicit JoinedList(std::u16string_view separator) : separator_(separator) {}
  // Add does not move past the first item; Next does. Adding the same item to matches, positions
  // and lines and then calling Next once puts a separator before each list's next item.
  void Add(WideString& target, std::u16string_view item) const {
    if (!first_) target += separator_;
    target += item;
  }
  void Next() { first_ = false; }

 private:
  std::u16string_view separator_;
  bool first_ = true;
};

}  // namespace

bool RegExprSearch(std::u16string_view expression, std::u16string_view text, std::u16string_view separator,
                   bool allMatches, bool withLines, WideString& matches, WideString& positions, int& count,
                   WideString& lines, WideString* error) {
  matches.clear();
  positions.clear();
  lines.clear();
  count = 0;
  if (error) error->clear();
  auto fail = [&](WideString message) {
    if (error) *error = std::move(message);
  };

  std::unique_ptr<pcre2_compile_context, CompileContextFree> cctx(pcre2_compile_context_create(nullptr));
  std::unique_ptr<pcre2_match_context, MatchContextFree> mctx(pcre2_match_context_create(nullptr));
  if (!cctx || !mctx) {
    fail(u"Out of memory");
    return false;
  }
  pcre2_set_newline(cctx.get(), PCRE2_NEWLINE_ANYCRLF);
  pcre2_set_match_limit(mctx.get(), kRegExprMatchLimit);
  pcre2_set_depth_limit(mctx.get(), kRegExprDepthLimit);
  pcre2_set_heap_limit(mctx.get(), kRegExprHeapLimitKiB);

  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  std::unique_ptr<pcre2_code, CodeFree> code(
      pcre2_compile(Units(expression), expression.size(), PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOTALL,
                    &errorCode, &errorOffset, cctx.get()));
  if (!code) {
    fail(EngineMessage(errorCode) + u" at offset " + rtl::Utf8ToUtf16(std::to_string(errorOffset)));
    return false;
  }
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
  if (!data) {
    fail(u"Out of memory");
    return false;
  }
  uint32_t groups = 0;
  pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);

  if (separator.empty()) separator = u"\r\n";
  JoinedList joined(separator);
  bool found = false;
  size_t start = 0;
  while (start <= text.size()) {
    // Each attempt gets the whole text and only a start offset, so lookbehind and "^" still see
    // the text before the offset.
    int rc = pcre2_match(code.get(), Units(text), text.size(), start, 0, data.get(), mctx.get());
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) {
      fail(EngineMessage(rc));
      break;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    found = true;
    if (!allMatches) {
      matches.assign(text.substr(ovector[0], ovector[1] - ovector[0]));
      count = 1;
      if (withLines) lines = GetLineAtPos(text, int(ovector[0]) + 1);
      break;
    }
    for (uint32_t g = 0; g <= groups; ++g) {
      PCRE2_SIZE b = ovector[2 * g], e = ovector[2 * g + 1];
      // rc is one more than the highest group that was set, so groups at or beyond it count as
      // unset whatever ovector holds. For example, rc 2 with 3 groups leaves groups 2 and 3 with
      // empty text and position 0.
      bool set = g < uint32_t(rc) && b != PCRE2_UNSET;
      joined.Add(matches, set ? text.substr(b, e - b) : std::u16string_view());
      // Positions are UTF-16 indexes made 1-based, so 0 can mark an unset group.
      joined.Add(positions, rtl::Utf8ToUtf16(std::to_string(set ? b + 1 : 0)));
      if (withLines) joined.Add(lines, set ? GetLineAtPos(text, int(b) + 1) : WideString());
      joined.Next();
      ++count;
    }
    size_t end = ovector[1];
    // An empty match ends where it starts; taking end as the next start would find the same empty
    // match again forever.
    if (end > ovector[0]) {
      start = end;
    } else {
      // An empty match: step over one character (both halves of a pair).
      start = end + 1;
      // For example, an empty match at 5 before a pair at 5..6 makes start 7, so no attempt begins
      // inside the pair.
      if (start < text.size() && (text[end] & 0xFC00) == 0xD800 && (text[start] & 0xFC00) == 0xDC00) ++start;
    }
  }
  return found;
}

}  // namespace forall
