// Check: published properties read and written as Variants and by name convert each kind the run-time library's way, refuse what does not fit with the right error, and leave the property unchanged when they refuse.
#include "classes/PropertyValues.h"

#include "ErrorText.h"
#include "SampleClasses.h"
#include "classes/ClassesErrors.h"

#include "rtl/Variant.h"

#include <gtest/gtest.h>

#include <string>

using namespace classes;
using namespace sample;
using rtl::Variant;

namespace {

// Renders a Variant as its type name, then a space and its text, so a value read back and an
// expected string compare as one string. Null and Empty give the type name alone. For example,
// Variant(int32_t(120)) gives "Integer 120" and Variant::Null() gives "Null".
std::string Describe(const Variant& v) {
  std::string kind = rtl::VarTypeName(v.Type());
  if (v.IsNull() || v.IsEmpty()) return kind;
  return kind + " " + v.ToAnsi();
}

// Shorthand for an 8-bit string Variant, which keeps the cases apart from the wide u"" strings
// handed straight to the Variant constructor.
Variant A(const char* s) { return Variant::FromAnsi(s); }

}  // namespace

// Each case writes one value into a fresh control. It then expects either the Describe text of the
// property read back or the error text, in the form exception class, colon, message.
TEST(PropertyValues, SetThenGetThroughVariantsByKind) {
  struct Case {
    const char* prop;
    Variant value;
    const char* result;  // what GetPropValue gives afterwards, or the error
  } cases[] = {
      // Integer widths: the Variant conversion of the property's own width.
      {"Width", Variant(int32_t(120)), "Integer 120"},
      {"Width", A(" 130"), "Integer 130"},
      {"Width", Variant(2.5), "Integer 2"},
      {"Width", A("wide"), "EVariantError: Could not convert variant of type (String) into type (Integer)"},
      {"Width", Variant(int64_t(3000000000)),
       "EVariantError: Overflow while converting variant of type (Int64) into type (Integer)"},
      {"Opacity", Variant(int32_t(200)), "Byte 200"},
      {"Opacity", Variant(int32_t(300)),
       "EVariantError: Overflow while converting variant of type (Integer) into type (Byte)"},
      {"Tag", Variant::Null(), "EVariantError: Could not convert variant of type (Null) into type (Integer)"},
      // Boolean.
      {"Visible", A("False"), "Boolean False"},
      {"Visible", Variant(int32_t(7)), "Boolean True"},
      {"Visible", A("maybe"), "EVariantError: Could not convert variant of type (String) into type (Boolean)"},
      // Enumeration: by name in any case, or by ordinal in range.
      {"Alignment", A("TACENTER"), "String taCenter"},
      {"Alignment", Variant(u"taRightJustify"), "String taRightJustify"},
      {"Alignment", Variant(int32_t(0)), "String taLeftJustify"},
      {"Alignment", A("taMiddle"), "EPropertyConvertError: Invalid property element: taMiddle"},
      {"Alignment", Variant(int32_t(3)), "EPropertyConvertError: Invalid property value"},
      // Set: names with or without brackets, or a mask.
      {"Anchors", A("[akRight, akBottom]"), "String akRight,akBottom"},
      {"Anchors", A("akTop"), "String akTop"},
      {"Anchors", A("[]"), "String "},
      {"Anchors", Variant(int32_t(5)), "String akLeft,akRight"},
      {"Anchors", A("akLeft,akNowhere"), "EPropertyConvertError: Invalid property element: akNowhere"},
      {"Anchors", A("[akLeft"), "EPropertyConvertError: Invalid property element: [akLeft"},
      {"Anchors", Variant(int32_t(16)), "EPropertyConvertError: Invalid property value"},
      // Characters: a one-character string or a code.
      {"Accel", A("x"), "String x"},
      {"Accel", Variant(int32_t(65)), "String A"},
      {"Accel", A("xy"), "EPropertyConvertError: Invalid property value"},
      {"Accel", Variant(int32_t(256)), "EPropertyConvertError: Invalid property value"},
      {"Mark", Variant(u"\u03A9"), "OleStr \u03A9"},
      {"Mark", Variant(int32_t(0x263A)), "OleStr \u263A"},
      {"Mark", Variant(u""), "EPropertyConvertError: Invalid property value"},
      // Strings, wide and 8-bit.
      {"Caption", Variant(u"Gr\u00FC\u00DFe"), "OleStr Gr\u00FC\u00DFe"},
      {"Caption", Variant(int32_t(42)), "OleStr 42"},
      {"Hint", A("tip"), "String tip"},
      {"Hint", Variant(true), "String True"},
      // Int64 and the floating types, each in its own Variant kind.
      {"Size", A("9000000000"), "Int64 9000000000"},
      {"Ratio", A("2,5"), "Double 2.5"},
      {"Scale", Variant(0.25), "Single 0.25"},
      {"Scale", Variant(1e39), "EVariantError: Overflow while converting variant of type (Double) into type (Single)"},
      {"Price", Variant(1.23456), "Currency 1.2346"},
      {"Created", A("2024-02-29"), "Date 2024-02-29"},
      {"Created", A("someday"), "EVariantError: Could not convert variant of type (String) into type (Date)"},
      // Variant: kept as given.
      {"Data", Variant::Null(), "Null"},
      {"Data", Variant(uint32_t(7)), "LongWord 7"},
      // What a Variant cannot carry, and what cannot be written.
      {"Buddy", Variant(int32_t(0)), "EPropertyConvertError: Invalid property type: TSampleControl"},
      {"OnClick", Variant(), "EPropertyConvertError: Invalid property type: TNotifyEvent"},
      {"ClickCount", Variant(int32_t(1)), "EPropertyError: Property ClickCount is read-only"},
      {"ClickCount", A("not even a number"), "EPropertyError: Property ClickCount is read-only"},
      {"Nope", Variant(int32_t(1)), "EPropertyError: Property Nope does not exist"},
  };
  // A new control per case keeps one case's write from changing what the next case reads as its
  // "before" value.
  for (const auto& c : cases) {
    TSampleControl control(nullptr);
    const TPropInfo* prop = GetPropInfo(control, c.prop);
    // Only a property that exists, can be read and is neither a class nor a method is read before
    // the write. Buddy, OnClick, ClickCount's unknown neighbour Nope and the write-only Password
    // are checked by their error text alone.
    bool comparable = prop != nullptr && prop->IsReadable() && prop->Kind() != tkClass && prop->Kind() != tkMethod;
    Variant before = comparable ? GetPropValue(control, c.prop) : Variant();
    // The expected strings show that ErrorOf gives "no error" when the call returns, and otherwise
    // the exception's class and message.
    std::string result = ErrorOf([&] { SetPropValue(control, c.prop, c.value); });
    // On success the property is read back, so each case covers the conversion both ways. For
    // example, Width <- " 130" is accepted and reads as "Integer 130".
    if (result == "no error") result = Describe(GetPropValue(control, c.prop));
    EXPECT_EQ(result, c.result) << c.prop << " <- " << Describe(c.value);
    // Every error text here starts with 'E' and no Describe result does, so this prefix test picks
    // out exactly the refused cases.
    if (comparable && result.rfind('E', 0) == 0) {
      EXPECT_EQ(GetPropValue(control, c.prop), before) << c.prop << ": a refused value must change nothing";
    }
  }
}

// Lookup ignores case. Passing false to GetPropValue gives enumerations and sets as numbers
// instead of names. taCenter is the third enumerator, so its ordinal is 2. akTop and akBottom are
// ordinals 1 and 3, so their mask is 2 + 8 = 10.
TEST(PropertyValues, NamesAreFoundInAnyCaseAndOrdinalsCanBeAskedForAsNumbers) {
  TSampleControl control(nullptr);
  SetPropValue(control, "wIdTh", Variant(int32_t(99)));
  EXPECT_EQ(control.Width(), 99);
  SetPropValue(control, "alignment", A("taCenter"));
  SetPropValue(control, "ANCHORS", A("akTop,akBottom"));
  EXPECT_EQ(Describe(GetPropValue(control, "Alignment", false)), "Integer 2");
  EXPECT_EQ(Describe(GetPropValue(control, "Anchors", false)), "LongWord 10");
  // Opacity was never written, so this reads the field's initial 255, typed as Byte.
  EXPECT_EQ(Describe(GetPropValue(control, "Opacity")), "Byte 255");
  EXPECT_EQ(ErrorOf([&] { GetPropValue(control, "Password"); }), "EPropertyError: Property Password is write-only");
  EXPECT_EQ(ErrorOf([&] { GetPropValue(control, "Buddy"); }),
            "EPropertyConvertError: Invalid property type: TSampleControl");
  // FindPropInfo returns a reference to the same entry that GetPropInfo points to, whatever the
  // case of the name. For an unknown name it throws instead.
  EXPECT_EQ(&FindPropInfo(control, "onkeypress"), GetPropInfo(control, "OnKeyPress"));
  EXPECT_EQ(ErrorOf([&] { FindPropInfo(control, "Heigth"); }), "EPropertyError: Property Heigth does not exist");
}

// The button redeclares Width with SetButtonWidth as its setter. SetPropValue must go through that
// entry, so 4 is refused by the setter's own check, and that plain Exception passes out unchanged.
TEST(PropertyValues, WriteOnlyPropertyIsWrittenAndSubclassEntriesServeTheSubclass) {
  TSampleButton button(nullptr);
  SetPropValue(button, "Password", A("s3cret"));
  EXPECT_EQ(button.PasswordSeen(), "s3cret");
  SetPropValue(button, "IsDefault", Variant(true));
  EXPECT_EQ(Describe(GetPropValue(button, "IsDefault")), "Boolean True");
  // The redeclared Width's setter refuses narrow buttons; its error passes.
  EXPECT_EQ(ErrorOf([&] { SetPropValue(button, "Width", Variant(int32_t(4))); }), "Exception: Button too narrow");
  // The width is still the 100 set by the constructor, because the setter throws before it calls
  // SetWidth.
  EXPECT_EQ(button.Width(), 100);
}
