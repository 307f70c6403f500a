#include "scriptlib/functions/MyHtmlParser.h"

#include "rtl/Text.h"

#include <array>

namespace scriptlib {

namespace {

struct TCondition {
  std::string_view Start;
  std::string_view End;
  bool IsText;
};

// ORDER: as the parser was given them; the first whose start marker stands
// at a position wins (no two start markers here can stand at one place).
constexpr std::array<TCondition, 16> kConditions = {{
    {">", "<", true},
    {"<script>", "</script>", false},
    {"</ul", ">", false},
    {"</UL", ">", false},
    {"</ol", ">", false},
    {"</OL", ">", false},
    {"</li", ">", false},
    {"</LI", ">", false},
    {"</tr", ">", false},
    {"</TR", ">", false},
    {"</p", ">", false},
    {"</P", ">", false},
    {"</td", ">", false},
    {"</TD", ">", false},
    {"<br", ">", false},
    {"<BR", ">", false},
}};

void AppendText(std::string& out, std::string_view found) {
  if (!out.empty() && out.back() != ' ') out.push_back(' ');
  // Skipped when nothing but blanks and control characters (as Trim sees it).
  bool onlyBlank = true;
  for (char c : found) onlyBlank = onlyBlank && static_cast<unsigned char>(c) <= ' ';
  if (onlyBlank) return;
  // CR LF pairs go; a run of blanks within the piece becomes one.
  std::string piece;
  for (size_t k = 0; k < found.size(); ++k) {
    if (found[k] == '\r' && k + 1 < found.size() && found[k + 1] == '\n') {
      ++k;
      continue;
    }
    if (found[k] == ' ' && !piece.empty() && piece.back() == ' ') continue;
    piece.push_back(found[k]);
  }
  out += piece;
}

std::string Parse(std::string_view s) {
  std::string out;
  // Where each end marker next stands, from the last search on: the scan
  // only moves forward, so a found place stays valid until it is passed
  // and a missing marker stays missing, which keeps the whole scan linear.
  std::array<size_t, kConditions.size()> nextEnd;
  std::array<size_t, kConditions.size()> searchedFrom;
  nextEnd.fill(std::string_view::npos);
  searchedFrom.fill(std::string_view::npos);
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '<' && s[i] != '>') {
      ++i;
      continue;
    }
    size_t matched = kConditions.size();
    for (size_t c = 0; c < kConditions.size(); ++c) {
      if (s.substr(i, kConditions[c].Start.size()) == kConditions[c].Start) {
        matched = c;
        break;
      }
    }
    if (matched == kConditions.size()) {
      ++i;
      continue;
    }
    const TCondition& cond = kConditions[matched];
    size_t from = i + cond.Start.size();
    size_t& end = nextEnd[matched];
    if (searchedFrom[matched] == std::string_view::npos ||
        (end != std::string_view::npos && end < from)) {
      end = s.find(cond.End, from);
      searchedFrom[matched] = from;
    }
    if (end == std::string_view::npos) {
      ++i;
      continue;
    }
    if (cond.IsText) AppendText(out, s.substr(from, end - from));
    else out += "\r\n";
    i = end;
  }
  return out;
}

// The entities, decoded in one pass over the text.
std::u16string DecodeEntities(std::u16string_view s) {
  struct Entity {
    std::u16string_view Name;
    char16_t Char;
  };
  static constexpr Entity kEntities[] = {
      {u"&gt;", u'>'}, {u"&lt;", u'<'}, {u"&amp;", u'&'}, {u"&nbsp;", u' '}, {u"&quot;", u'"'}, {u"&copy;", u'\u00A9'},
  };
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    bool decoded = false;
    if (s[i] == u'&') {
      for (const auto& e : kEntities) {
        if (rtl::SameTextAscii(s.substr(i, e.Name.size()), e.Name)) {
          out.push_back(e.Char);
          i += e.Name.size();
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out.push_back(s[i++]);
  }
  return out;
}

}  // namespace

std::u16string HTML2Text(std::u16string_view htmlStr) {
  std::u16string withoutBreaks;
  withoutBreaks.reserve(htmlStr.size());
  for (size_t i = 0; i < htmlStr.size(); ++i) {
    if (htmlStr[i] == u'\r' && i + 1 < htmlStr.size() && htmlStr[i + 1] == u'\n') {
      ++i;
      continue;
    }
    withoutBreaks.push_back(htmlStr[i]);
  }
  std::string text = Parse(rtl::WideToAnsiDroppingUnheld(withoutBreaks));
  return DecodeEntities(rtl::AnsiToWide(text));
}

}  // namespace scriptlib
