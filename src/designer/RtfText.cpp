// RTF descriptions; what is read and written is in RtfText.h.
#include "designer/RtfText.h"

#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include <iconv.h>

#include <cctype>
#include <cstdlib>

namespace designer {

namespace {

// Bounds the group stack in Read: the 257th unclosed '{' throws rather than letting the stack grow
// without limit.
constexpr int kMaxDepth = 256;

// One byte of a \'hh escape in the document's code page.
char16_t DecodeByte(unsigned char byte, int codePage) {
  // ASCII bytes are the same in every code page, so no conversion is opened for them.
  if (byte < 0x80) return byte;
  std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-16LE", name.c_str());
  if (cd == iconv_t(-1)) return byte;  // unknown code page: Latin-1
  char in = char(byte);
  char out[4] = {};
  char* pin = &in;
  char* pout = out;
  size_t inLeft = 1, outLeft = sizeof out;
  size_t r = iconv(cd, &pin, &inLeft, &pout, &outLeft);
  iconv_close(cd);
  // A byte that fails to convert, or that gives anything other than exactly one UTF-16 unit (two
  // of the four output bytes used), becomes '?'.
  if (r == size_t(-1) || outLeft != 2) return u'?';
  // Builds the little-endian UTF-16 unit from the two output bytes.
  return char16_t(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
}

// Formatting and skipping state of one group: Read saves a copy at each '{' and restores it at the
// matching '}', so a \b inside a group ends with that group.
struct State {
  bool bold = false, italic = false, underline = false;
  bool skip = false;  // inside a destination that holds no text
  int uc = 1;         // characters that stand in for a \uN
};

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  std::vector<TRtfRun> Read() {
    std::vector<State> stack;
    State st;
    int pendingSkip = 0;  // replacement characters still to drop after a \uN
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '{') {
        if (int(stack.size()) >= kMaxDepth) throw rtl::Exception("The description nests too deeply to be read");
        stack.push_back(st);
        ++pos_;
        // "{\*\dest ...}" is a destination a reader may ignore.
        if (s_.substr(pos_, 2) == "\\*") st.skip = true;
        continue;
      }
      if (c == '}') {
        // An unmatched '}' ends reading, and anything after it is ignored.
        if (stack.empty()) break;
        st = stack.back();
        stack.pop_back();
        ++pos_;
        continue;
      }
      if (c == '\\') {
        ++pos_;
        ControlWord(st, pendingSkip);
        continue;
      }
      ++pos_;
      // Raw line breaks are not text in RTF; paragraphs come only from \par and \line.
      if (c == '\r' || c == '\n') continue;
      if (pendingSkip > 0) {
        --pendingSkip;
        continue;
      }
      Emit(st, char16_t(static_cast<unsigned char>(c)));
    }
    return std::move(runs_);
  }

 private:
  // Appends to the last run when its format matches and otherwise starts a new run, so
  // neighbouring runs always differ; text inside a skipped destination is dropped.
  void Emit(const State& st, char16_t ch) {
    if (st.skip) return;
    if (runs_.empty() || runs_.back().bold != st.bold || runs_.back().italic != st.italic ||
        runs_.back().underline != st.underline)
      runs_.push_back({u"", st.bold, st.italic, st.underline});
    runs_.back().text += ch;
  }

  // Called with pos_ just past the backslash; a backslash at the very end of the text does
  // nothing.
  void ControlWord(State& st, int& pendingSkip) {
    if (pos_ >= s_.size()) return;
    char c = s_[pos_];
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++pos_;
      if (c == '\'') {
        int value = 0, digits = 0;
        // Reads at most two hex digits; "| 0x20" lowercases A-F, so "\'E9" gives 14*16+9 = 233.
        for (; digits < 2 && pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_])); ++digits, ++pos_)
          value = value * 16 + (std::isdigit(static_cast<unsigned char>(s_[pos_])) ? s_[pos_] - '0' : (s_[pos_] | 0x20) - 'a' + 10);
        if (digits < 2) return;  // a cut escape stands for nothing
        if (pendingSkip > 0) --pendingSkip;
        else Emit(st, DecodeByte(static_cast<unsigned char>(value), codePage_));
      } else if (c == '\\' || c == '{' || c == '}') {
        Emit(st, char16_t(c));
      } else if (c == '~') {
        Emit(st, u'\u00A0');
      } else if (c == '*') {
        st.skip = true;
      }
      return;
    }
    size_t start = pos_;
    while (pos_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    std::string_view word = s_.substr(start, pos_ - start);
    bool hasParam = false;
    long param = 0;
    size_t numStart = pos_;
    if (pos_ < s_.size() && (s_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(s_[pos_])))) {
      ++pos_;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      param = std::strtol(std::string(s_.substr(numStart, pos_ - numStart)).c_str(), nullptr, 10);
      hasParam = true;
    }
    if (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word

    // A toggle with no parameter or a non-zero one switches on, so "\b" and "\b1" turn bold on and
    // "\b0" turns it off.
    const bool on = !hasParam || param != 0;
    if (word == "par" || word == "line") Emit(st, u'\n');
    else if (word == "tab") Emit(st, u'\t');
    else if (word == "b") st.bold = on;
    else if (word == "i") st.italic = on;
    else if (word == "ul") st.underline = on;
    else if (word == "ulnone") st.underline = false;
    else if (word == "plain") st.bold = st.italic = st.underline = false;
    else if (word == "uc") st.uc = int(param);
    else if (word == "ansicpg") codePage_ = int(param);
    else if (word == "u" && hasParam) {
      Emit(st, char16_t(param < 0 ? param + 65536 : param));
      // The next st.uc fallback characters, literal or \'hh, are dropped.
      pendingSkip = st.uc;
    } else if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" || word == "pict" ||
               word == "header" || word == "footer" || word == "listtable" || word == "listoverridetable")
      st.skip = true;
  }

  std::string_view s_;
  size_t pos_ = 0;
  // Code page 1252 is used until an \ansicpg word names another.
  int codePage_ = 1252;
  std::vector<TRtfRun> runs_;
};

}  // namespace

std::vector<TRtfRun> RtfToRuns(std::string_view rtf) {
  // Text not starting with "{\rtf" becomes a single unformatted run, and empty text gives no runs.
  if (rtf.substr(0, 5) != "{\\rtf") {
    if (rtf.empty()) return {};
    return {TRtfRun{rtl::AnsiToWide(rtf)}};
  }
  std::vector<TRtfRun> runs = Reader(rtf).Read();
  // Rich edits end a document with a \par of their own; the text has no
  // empty paragraph there.
  if (!runs.empty() && !runs.back().text.empty() && runs.back().text.back() == u'\n') {
    runs.back().text.pop_back();
    if (runs.back().text.empty()) runs.pop_back();
  }
  return runs;
}

std::string RunsToRtf(const std::vector<TRtfRun>& runs) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\\uc1\\pard\\f0\\fs20 ";
  // The runs start from all formatting off, as after \pard, and each run writes only the switches
  // that differ from the run before it.
  TRtfRun format;  // what is switched on at this point
  for (const TRtfRun& r : runs) {
    if (r.bold != format.bold) out += r.bold ? "\\b " : "\\b0 ";
    if (r.italic != format.italic) out += r.italic ? "\\i " : "\\i0 ";
    if (r.underline != format.underline) out += r.underline ? "\\ul " : "\\ulnone ";
    format.bold = r.bold;
    format.italic = r.italic;
    format.underline = r.underline;
    for (char16_t ch : r.text) {
      if (ch == u'\\' || ch == u'{' || ch == u'}') {
        out += '\\';
        out += char(ch);
      } else if (ch == u'\n') {
        out += "\\par\r\n";
      } else if (ch == u'\t') {
        out += "\\tab ";
      } else if (ch >= 0x20 && ch < 0x7F) {
        out += char(ch);
      } else if (ch >= 0x20) {
        out += "\\u" + std::to_string(int(int16_t(ch))) + "?";
      }
    }
  }
  // This closing \par is the one RtfToRuns strips again, so reading back what was written gives
  // the same text.
  out += "\\par\r\n}";
  return out;
}

}  // namespace designer
