// A plug-in's Description is RTF text, as the product's rich edits write
// it. The main window shows it as formatted text and writes it back only
// when the user edits it, so a description nobody touched stays byte for
// byte. This unit reads the part of RTF a description uses (paragraphs,
// tabs, bold, italic, underline, \'hh bytes in the document's code page,
// \uN characters) into runs of equally formatted text, skipping font and
// colour tables, pictures and other destinations, and writes runs back as a
// small RTF document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace designer {

struct TRtfRun {
  std::u16string text;  // paragraphs end with "\n"
  bool bold = false, italic = false, underline = false;
  bool operator==(const TRtfRun&) const = default;
};

// Text that does not start with "{\rtf" is taken as plain 8-bit text. Runs
// next to each other always differ in format. Nesting deeper than 256 groups
// is refused with rtl::Exception.
std::vector<TRtfRun> RtfToRuns(std::string_view rtf);
// A document "{\rtf1\ansi\ansicpg1252\deff0{\fonttbl...}...}" holding the
// runs; characters outside ASCII are written as \uN.
std::string RunsToRtf(const std::vector<TRtfRun>& runs);

}  // namespace designer
