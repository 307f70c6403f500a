// One MIME part of a mail message with its sub-parts: building (compose)
// and parsing (decompose) of the text form, the transfer encodings
// (7/8 bit, quoted-printable, base64) and the character-set conversion of
// text bodies. Lines holds the part's whole text form, headers included;
// DecodedLines its body as bytes.
#pragma once

#include "classes/ClassesUnit.h"
#include "scriptlib/mime/MimeCharsets.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scriptlib {

enum TMimePrimary : uint8_t { MP_TEXT, MP_MULTIPART, MP_MESSAGE, MP_BINARY };
enum TMimeEncoding : uint8_t { ME_7BIT, ME_8BIT, ME_QUOTED_PRINTABLE, ME_BASE64, ME_UU, ME_XX };

inline constexpr int32_t MaxMimeType = 25;

class TMimePart : public classes::TObject {
  CV_CLASS(TMimePart, classes::TObject)
 public:
  TMimePart();
  ~TMimePart() override;

  void Assign(TMimePart* value);
  void AssignSubParts(TMimePart* value);
  void Clear();
  void DecodePart();
  void DecodePartHeader();
  void EncodePart();
  void EncodePartHeader();
  void MimeTypeFromExt(const std::string& value);
  int32_t GetSubPartCount() const { return int32_t(subParts_.size()); }
  // Nil for an index out of range.
  TMimePart* GetSubPart(int32_t index) const;
  void DeleteSubPart(int32_t index);
  void ClearSubParts();
  TMimePart* AddSubPart();
  void DecomposeParts();
  void ComposeParts();
  // Calls OnWalkPart for this part and every part below it, depth first.
  void WalkPart();
  bool CanSubPart() const { return MaxSubLevel < 0 || SubLevel < MaxSubLevel; }

  std::string Primary() const { return primary_; }
  void SetPrimary(const std::string& value);
  TMimePrimary PrimaryCode() const { return primaryCode_; }
  void SetPrimaryCode(TMimePrimary value);
  std::string Encoding() const { return encoding_; }
  void SetEncoding(const std::string& value);
  TMimeEncoding EncodingCode() const { return encodingCode_; }
  void SetEncodingCode(TMimeEncoding value);
  std::string Charset() const { return charset_; }
  void SetCharset(const std::string& value);
  TMimeChar CharsetCode() const { return charsetCode_; }
  void SetCharsetCode(TMimeChar value);

  classes::TStringList* Lines() const;
  classes::TStringList* PartBody() const;
  classes::TStringList* Headers() const { return headers_.get(); }
  classes::TStringList* PrePart() const { return prePart_.get(); }
  classes::TStringList* PostPart() const { return postPart_.get(); }
  classes::TMemoryStream* DecodedLines() const { return decoded_.get(); }
  bool AttachInside() const { return attachInside_; }

  std::string DefaultCharset;
  TMimeChar TargetCharset = TMimeChar::UTF_8;
  bool ConvertCharset = true;
  bool ForcedHTMLConvert = false;
  std::string Secondary, Description, Disposition, ContentID, Boundary, FileName;
  int32_t SubLevel = 0;
  // -1: no limit. Decomposing costs the text's size once at any depth, so
  // no limit is safe for the text itself; messages from outside still get
  // kOutsideMaxSubLevel (TMimeMess, the script's Create), since each level
  // is an object a script may walk.
  int32_t MaxSubLevel = -1;
  int32_t MaxLineLength = 76;
  std::function<void(TMimePart*)> OnWalkPart;

 private:
  // A decomposed part holds its lines, and a leaf its body, as a range of
  // the text its outermost part was decomposed from, shared and never
  // changed; the lists are filled from the range only when asked for. A
  // copy per level would make a message nested n deep cost n times its
  // size.
  struct DecomposedText;
  struct LineRange {
    std::shared_ptr<const DecomposedText> text;  // null: the list holds the lines
    size_t first = 0, count = 0;
    const std::string& At(size_t i) const;
  };
  // Reads lines from a range when one is held, else from the list.
  struct LineReader {
    const LineRange& range;
    const classes::TStringList& list;
    size_t Count() const { return range.text ? range.count : size_t(list.Count()); }
    std::string At(size_t i) const { return range.text ? range.At(i) : list.Get(int(i)); }
  };
  static void Fill(LineRange& range, classes::TStringList& list);
  static void FreeParts(std::vector<std::unique_ptr<TMimePart>>& parts);
  LineReader OwnLines() const { return {linesRange_, *lines_}; }
  LineReader BodyLines() const { return {bodyRange_, *partBody_}; }
  // Decomposes this part one level; the sub-parts made go to `pending`.
  void DecomposeLevel(std::vector<TMimePart*>& pending);
  void CopyFields(const TMimePart& from);
  std::string DecodedBytes() const;

  std::string primary_ = "text", encoding_ = "7bit", charset_;
  TMimePrimary primaryCode_ = MP_TEXT;
  TMimeEncoding encodingCode_ = ME_7BIT;
  TMimeChar charsetCode_;
  bool attachInside_ = false;
  std::unique_ptr<classes::TStringList> lines_, partBody_, headers_, prePart_, postPart_;
  std::unique_ptr<classes::TMemoryStream> decoded_;
  std::vector<std::unique_ptr<TMimePart>> subParts_;
  mutable LineRange linesRange_, bodyRange_;
};

// The deepest sub-part level decomposed in messages from outside.
inline constexpr int32_t kOutsideMaxSubLevel = 64;

// The header line at Index with its folded continuation lines joined by a
// space; Index is left on the last line used. Empty past the end.
std::string NormalizeHeader(classes::TStrings* value, int32_t& index);
// A boundary string no part body is likely to contain.
std::string GenerateBoundary();

// The transfer encodings, each over whole bodies. Line breaks in the
// encoded text are CRLF.
std::string EncodeQuotedPrintable(std::string_view bytes, int maxLine);
std::string DecodeQuotedPrintable(std::string_view text);
std::string EncodeBase64Lines(std::string_view bytes, int maxLine);
// A header value with its "=?charset?Q|B?...?=" words decoded and carried
// into the target set; other text is left as it is.
std::string DecodeHeaderWords(std::string_view value, TMimeChar target);
// Value, written in `from`, as one or more encoded words where it holds
// bytes outside printable ASCII; otherwise unchanged.
std::string EncodeHeaderWords(std::string_view value, TMimeChar from);
// The MIME name of a set ("UTF-8", "ISO-8859-2", ...).
std::string MimeCharsetName(TMimeChar c);

}  // namespace scriptlib
