// A whole mail message: its header fields and its tree of MIME parts, with
// the routines that add text, HTML and file parts and turn the message into
// its text form and back.
#pragma once

#include "scriptlib/mime/MimePart.h"

#include "rtl/DateTime.h"

namespace scriptlib {

class TMessHeader : public classes::TObject {
  CV_CLASS(TMessHeader, classes::TObject)
 public:
  TMessHeader();
  ~TMessHeader() override;

  void Clear();
  // Adds the header lines to the front of Value; non-ASCII text goes as
  // encoded words in CharsetCode's set.
  void EncodeHeaders(classes::TStrings* value);
  // Reads the headers of Value up to the first blank line; encoded words
  // are carried into CharsetCode's set.
  void DecodeHeaders(classes::TStrings* value);
  // The first custom header of that name (any letter case); empty if none.
  std::string FindHeader(const std::string& value) const;
  void FindHeaderList(const std::string& value, classes::TStrings* headerList) const;

  classes::TStringList* ToList() const { return toList_.get(); }
  classes::TStringList* CCList() const { return ccList_.get(); }
  classes::TStringList* CustomHeaders() const { return custom_.get(); }

  std::string From, Subject, ReplyTo, Organization, XMailer;
  rtl::TDateTime Date = 0;
  TMimeChar CharsetCode = TMimeChar::UTF_8;

 private:
  std::unique_ptr<classes::TStringList> toList_, ccList_, custom_;
};

class TMimeMess : public classes::TObject {
  CV_CLASS(TMimeMess, classes::TObject)
 public:
  TMimeMess();
  ~TMimeMess() override;

  void Clear();
  // With no parent, the message's own part, cleared.
  TMimePart* AddPart(TMimePart* partParent);
  TMimePart* AddPartMultipart(const std::string& multipartType, TMimePart* partParent);
  TMimePart* AddPartText(classes::TStrings* value, TMimePart* partParent);
  TMimePart* AddPartHTML(classes::TStrings* value, TMimePart* partParent);
  TMimePart* AddPartTextFromFile(const std::string& fileName, TMimePart* partParent);
  TMimePart* AddPartHTMLFromFile(const std::string& fileName, TMimePart* partParent);
  TMimePart* AddPartBinary(classes::TStream* stream, const std::string& fileName, TMimePart* partParent);
  TMimePart* AddPartBinaryFromFile(const std::string& fileName, TMimePart* partParent);
  TMimePart* AddPartHTMLBinary(classes::TStream* stream, const std::string& fileName, const std::string& cid,
                               TMimePart* partParent);
  TMimePart* AddPartHTMLBinaryFromFile(const std::string& fileName, const std::string& cid, TMimePart* partParent);
  void EncodeMessage();
  void DecodeMessage();

  TMimePart* MessagePart() const { return part_.get(); }
  classes::TStringList* Lines() const { return lines_.get(); }
  TMessHeader* Header() const { return header_.get(); }

 private:
  TMimePart* AddTextPart(const std::string& bytes, const std::string& secondary, TMimePart* partParent);
  TMimePart* AddBinaryPart(const std::string& bytes, const std::string& fileName, TMimePart* partParent);

  std::unique_ptr<TMimePart> part_;
  std::unique_ptr<classes::TStringList> lines_;
  std::unique_ptr<TMessHeader> header_;
};

// "Mon, 14 Dec 2026 14:03:03 +0100" for a local time, and back (to local
// time); 0 for text that is no such date.
std::string Rfc822DateTime(rtl::TDateTime value);
rtl::TDateTime DecodeRfc822DateTime(std::string_view text);

}  // namespace scriptlib
