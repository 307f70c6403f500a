// The records and functions of an action pattern, as the pattern designer
// edits them and as they are stored: the Types text (the input and result
// records in XML text form), the record texts and declarations generated from
// it for the script engines and for other patterns, and the function list of
// a Middle level pattern.
//
// Types text: XML text (not the binary form), narrowed to 8-bit:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <Types><Type Name="TInputRec"><Field Name="Src" Type="String" Def="a"/>...</Type>
//   <Type Name="TResultRec"><Field Name="Count" Type="Integer"/>...</Type></Types>
//
// "Field" attributes are "Name", "Type" and, when the field has a default,
// "Def", typed by the field's type code (forall::ParamTypeFromName; any other
// type name is a string):
//
//   code  type                 "Def" written as            read back as
//   0, 1  STRING, PASSWORD     text (a password in clear)  wide text
//   2     INTEGER              integer, truncated to zero  Integer
//   3     LONGWORD             integer                     Integer (LongWord above 2^31-1)
//   4     DOUBLE               number text with "."        Double; text that is no number stays text
//   5     TDATETIME            "yyyy-mm-dd[ hh:nn:ss[.zzz]]"  Date; other text stays text
//   6     BOOLEAN              boolean ("True"/"False")    Boolean
//   7     INT64                64-bit integer, truncated   Int64
//
// DOUBLE and TDATETIME defaults are written in one form whatever the number
// and date settings, and numbers are read with "." or "," as the decimal
// separator, so a Types text means the same on every system.
//
// The "Success" field: every result record starts with "Success" of type
// "boolean". It is never stored; TPatternTypes keeps it out of its lists and
// adds it wherever the result record is shown or declared, so it can be
// neither edited nor deleted.
#pragma once

#include "forall/FuncCatalogue.h"
#include "forall/XmlDocument.h"
#include "rtl/Variant.h"

#include <memory>
#include <string>
#include <vector>

namespace designer {

inline constexpr char kInputRecName[] = "TInputRec";
inline constexpr char kResultRecName[] = "TResultRec";
inline constexpr char kSuccessFieldName[] = "Success";
inline constexpr char kSuccessFieldType[] = "boolean";

// One field of a record: name, type as chosen ("Integer"), default value
// (unassigned for none).
struct TRecordField {
  std::string Name;
  std::string Type;
  rtl::Variant Def;
};

// The two records of a pattern, as the Types page holds them.
struct TPatternTypes {
  std::vector<TRecordField> Input;
  std::vector<TRecordField> Result;  // the fields after "Success"

  // The result record's rows as shown and declared: "Success" first.
  std::vector<TRecordField> ResultRows() const;
};

// Reads a Types text. An empty (or blank) text gives no input field and no
// result field besides "Success"; a text that does not parse raises the XML reader's
// error; a default that its type cannot read raises a conversion error.
TPatternTypes TypesFromText(const std::string& text);
// The Types text of the records.
std::string TypesToText(const TPatternTypes& types);

// "WideString" for a type that upper-cased is "STRING" or "PASSWORD", else
// the type as chosen.
std::string ScriptFieldType(const std::string& type);

// The record body the script engines declare: "record " + one
// "name: type;" CR LF per row + "end".
std::string RecordText(const std::vector<TRecordField>& rows);
std::string InputRecordText(const TPatternTypes& types);
std::string ResultRecordText(const TPatternTypes& types);  // "Success" included

// The field lines ("  name: type;" CR LF) of the record named recordName in
// a parsed Types document; for "TResultRec" led by the "Success" line. Empty
// when root is null or holds no such record.
std::string RecordFieldsText(const forall::XmlElement* root, const std::string& recordName);

// The declarations of one pattern's records: "T<name>Rec = record ...end; "
// CR LF when it has input fields, then "T<name>Result = record ...end; " CR
// LF. Empty for an empty (or blank) Types text; raises when the text does
// not parse.
std::string PatternRecordTypes(const std::string& name, const std::string& types);

// One row of the Functions page.
struct TFuncRow {
  rtl::WideString FuncName;
  std::string PasName;
  std::string PasType;
  std::string Group;
  std::vector<std::string> Languages;     // parallel to Descriptions
  std::vector<std::string> Descriptions;
};

// One row per function, in order, with copies of its lists.
std::vector<TFuncRow> LoadFunctions(const std::vector<std::unique_ptr<forall::TDsFunc>>& funcs);
// Frees the functions and makes one per row, in order.
void StoreFunctions(const std::vector<TFuncRow>& rows, std::vector<std::unique_ptr<forall::TDsFunc>>& funcs);

}  // namespace designer
