// HTML to plain text: the text between tags, one blank between pieces,
// line breaks for line-break and block-closing tags, scripts dropped, and
// the common character entities decoded.
#pragma once

#include <string>
#include <string_view>

namespace scriptlib {

// "function HTML2Text(HtmlStr: WideString): WideString;"
//
// The text is scanned for these start markers, each followed by its end
// marker (case as written):
//   text      ">"                  "<"
//   BR, br    "<BR", "<br"         ">"
//   TD, P, TR, LI, OL, UL (both cases)  "</TD" ... "</ul"  ">"
//   script    "<script>"           "</script>"
// The text between ">" and the next "<" is appended, after one blank when
// the result so far does not end with one, unless it is empty or only
// blanks and line breaks; its line breaks are removed and runs of blanks
// shortened to one. Each other marker appends CR LF (a script's content is
// skipped). Scanning resumes at the end marker, so the "<" that ends a text
// can open the next tag.
//
// The input's CR LF pairs are removed first, and the text passes through
// the process's 8-bit code page (characters it cannot hold become "?").
// Finally "&gt;", "&lt;", "&amp;", "&nbsp;", "&quot;" and "&copy;" are
// decoded, without regard to case, in one pass: "&amp;lt;" gives "&lt;".
std::u16string HTML2Text(std::u16string_view htmlStr);

}  // namespace scriptlib
