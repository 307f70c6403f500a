// Check: descriptions written by a rich edit are read into formatted runs
// (tables and destinations skipped, code-page bytes and \u characters
// decoded), what is written reads back the same, and bad input is refused
// or read without running past its end.
#include "designer/RtfText.h"

#include <gtest/gtest.h>

using namespace designer;

namespace {

TEST(RtfText, ReadsARichEditDocument) {
  const char* rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}"
      "{\\colortbl ;\\red255\\green0\\blue0;}{\\*\\generator Msftedit 5.41;}\\viewkind4\\uc1\\pard\\b\\f0\\fs20 Bold"
      "\\b0  plain \\'e9\\'80\\par\r\n\\i it\\i0\\tab\\u8364?\\ul u\\ulnone \\{x\\}\\par\r\n}";
  std::vector<TRtfRun> expected = {
      {u"Bold", true, false, false},
      {u" plain \u00e9\u20ac\n", false, false, false},
      {u"it", false, true, false},
      {u"\t\u20ac", false, false, false},
      {u"u", false, false, true},
      {u"{x}", false, false, false},
  };
  EXPECT_EQ(RtfToRuns(rtf), expected);
}

TEST(RtfText, WrittenRunsReadBackTheSame) {
  std::vector<TRtfRun> runs = {
      {u"Line one\n", false, false, false},
      {u"bold \\ {braces}", true, false, false},
      {u"both\tt\u00e4b \u0416", true, true, false},
      {u"under", false, false, true},
  };
  EXPECT_EQ(RtfToRuns(RunsToRtf(runs)), runs);
  EXPECT_TRUE(RtfToRuns(RunsToRtf({})).empty());
}

TEST(RtfText, PlainAndBadInput) {
  EXPECT_EQ(RtfToRuns("just text"), (std::vector<TRtfRun>{{u"just text"}}));
  EXPECT_TRUE(RtfToRuns("").empty());
  // Truncated escapes and groups end the text, they do not run past it.
  for (const char* cut : {"{\\rtf1 a\\", "{\\rtf1 a\\'", "{\\rtf1 a\\'4", "{\\rtf1 a\\u", "{\\rtf1 a{"})
    EXPECT_EQ(RtfToRuns(cut), (std::vector<TRtfRun>{{u"a"}})) << cut;
  EXPECT_THROW(RtfToRuns("{\\rtf1 " + std::string(300, '{')), std::exception);
}

}  // namespace
