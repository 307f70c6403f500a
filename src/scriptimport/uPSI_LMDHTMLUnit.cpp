/*
 * Declares the HTML unit's flag constants, three link event signatures and the item-type
 * enumeration; it has no classes, so only the compile-time half does any work.
 */
#include "scriptimport/uPSI_LMDHTMLUnit.h"

namespace scriptimport {

void DeclareImport_LMDHTMLUnit(script::Engine& engine) {
  // The first four flags are distinct single bits, so scripts can combine them with or and test
  // each one with and.
  engine.DeclareConstant("flIsLink", "LongInt", rtl::Variant(int32_t(1)));
  engine.DeclareConstant("flSub", "LongInt", rtl::Variant(int32_t(2)));
  engine.DeclareConstant("flSuper", "LongInt", rtl::Variant(int32_t(4)));
  engine.DeclareConstant("flAbsInd", "LongInt", rtl::Variant(int32_t(8)));
  // Unsigned: the top bit set is a large positive number, not a negative one.
  engine.DeclareConstant("flIsParE", "LongWord", rtl::Variant(uint32_t(0x80000000u)));
  engine.DeclareType("TLMDHTMLLinkClickEvent", "Procedure ( Sender : TObject; HRef : TLMDString)");
  engine.DeclareType("TElHTMLLinkClickEvent", "Procedure ( Sender : TObject; HRef : TLMDString)");
  engine.DeclareType("TElHTMLLinkOverEvent", "Procedure ( Sender : TObject; HRef : TLMDString; X, Y : Integer)");
  engine.DeclareType("TLMDHTMLItemType",
                     "( hitChar, hitSoftBreak, hitBreak, hitPara, hitBitmap, hitHR, hitLI, hitUL, hitOL, hitIndent )");
}

}  // namespace scriptimport
