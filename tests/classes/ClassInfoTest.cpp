// Check: the published-property table (inheritance in order, redeclaration in place, type descriptors, typed access with its refusals, defaults and stored flags), the class registry and creation through a class reference.
#include "classes/ClassInfo.h"

#include "ErrorText.h"
#include "SampleClasses.h"
#include "classes/Classes.h"
#include "classes/ClassesErrors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace classes;
using namespace sample;

namespace {

// Gathers the names in table order from Props(), so comparing two of these vectors checks both
// which properties a class publishes and the order they come in.
std::vector<std::string> Names(const TClassInfo& cls) {
  std::vector<std::string> names;
  for (const TPropInfo* p : cls.Props()) names.push_back(p->Name());
  return names;
}

// Looks the name up with FindProp, which ignores ASCII case, and throws instead of returning null.
// An unknown name then fails the current case with an exception rather than dereferencing a null
// pointer.
const TPropInfo& Prop(const TClassInfo& cls, const char* name) {
  const TPropInfo* p = cls.FindProp(name);
  if (p == nullptr) throw std::runtime_error(std::string("no property ") + name);
  return *p;
}

}  // namespace

// ---- the table ---------------------------------------------------------------------

TEST(PropertyTable, DescendantTableIsParentsFollowedByItsOwnWithRedeclarationsInPlace) {
  const TClassInfo& component = TComponent::StaticClassInfo();
  const TClassInfo& control = TSampleControl::StaticClassInfo();
  const TClassInfo& button = TSampleButton::StaticClassInfo();

  // The component publishes just these two, so the control's table below must start with exactly
  // them.
  EXPECT_EQ(Names(component), (std::vector<std::string>{"Name", "Tag"}));
  std::vector<std::string> controlNames{"Name",    "Tag",   "Width", "Visible", "Alignment", "Anchors", "Caption",
                                        "Hint",    "Buddy", "ClickCount", "Password", "Opacity", "Accel", "Mark",
                                        "Size",    "Ratio", "Scale", "Price", "Created", "Data", "OnClick",
                                        "OnKeyPress"};
  EXPECT_EQ(Names(control), controlNames);
  std::vector<std::string> buttonNames = controlNames;
  // Slot 2 is Width (after Name and Tag). The button redeclares it as "width", and the entry keeps
  // that slot but takes the spelling of the redeclaration.
  buttonNames[2] = "width";  // redeclared under another case: same place
  buttonNames.push_back("IsDefault");
  EXPECT_EQ(Names(button), buttonNames);

  // Every entry's index is its place, in every class that has it.
  for (const TClassInfo* cls : {&component, &control, &button}) {
    // Index() must equal the position in Props() for every entry, inherited ones included, so code
    // holding an index can go straight to Prop(i).
    for (int i = 0; i < cls->PropCount(); ++i) EXPECT_EQ(cls->Prop(i).Index(), i) << cls->ClassName() << " " << i;
  }
  // Inherited entries are shared; the redeclared one is the button's own and
  // leaves the control's alone.
  EXPECT_EQ(&Prop(button, "Name"), &Prop(component, "Name"));
  // Inherited entries are the same objects as the ancestor's, so DeclaringClass of Name is the
  // component even when reached through the button.
  EXPECT_EQ(&Prop(button, "Name").DeclaringClass(), &component);
  EXPECT_EQ(&Prop(button, "Width").DeclaringClass(), &button);
  EXPECT_EQ(&Prop(control, "Width").DeclaringClass(), &control);
  // The redeclaration brings its own default (100) while the control's entry keeps 75. The two
  // entries are separate objects.
  EXPECT_EQ(Prop(button, "Width").Default(), 100);
  EXPECT_EQ(Prop(control, "Width").Default(), 75);
  // FindProp looks only at the class and its ancestors, never at descendants.
  EXPECT_EQ(control.FindProp("IsDefault"), nullptr);
}

TEST(PropertyTable, FindPropIgnoresAsciiCase) {
  const TClassInfo& control = TSampleControl::StaticClassInfo();
  // Index 20 is OnClick, counting controlNames from 0 (Name 0, Tag 1, Width 2, ... Data 19,
  // OnClick 20).
  EXPECT_EQ(control.FindProp("ONCLICK"), &control.Prop(20));
  EXPECT_EQ(control.FindProp("onclick"), &control.Prop(20));
  // A prefix of a name does not match, and an empty name finds nothing.
  EXPECT_EQ(control.FindProp("OnClic"), nullptr);
  EXPECT_EQ(control.FindProp(""), nullptr);
}

TEST(PropertyTable, TypeDescriptorsSayWhatEachPropertyHolds) {
  const TClassInfo& control = TSampleControl::StaticClassInfo();
  // Kind and type name are checked separately because the kind alone is ambiguous. Opacity is
  // tkInteger but named Byte, and Ratio, Scale, Price and Created all share tkFloat.
  struct Case {
    const char* prop;
    TTypeKind kind;
    const char* typeName;
  } cases[] = {
      {"Name", tkWString, "WideString"}, {"Tag", tkInteger, "Integer"},     {"Width", tkInteger, "Integer"},
      {"Visible", tkBoolean, "Boolean"}, {"Alignment", tkEnumeration, "TAlignment"},
      {"Anchors", tkSet, "TAnchors"},    {"Caption", tkWString, "WideString"}, {"Hint", tkString, "String"},
      {"Buddy", tkClass, "TSampleControl"}, {"Opacity", tkInteger, "Byte"}, {"Accel", tkChar, "Char"},
      {"Mark", tkWChar, "WideChar"},     {"Size", tkInt64, "Int64"},       {"Ratio", tkFloat, "Double"},
      {"Scale", tkFloat, "Single"},      {"Price", tkFloat, "Currency"},   {"Created", tkFloat, "TDateTime"},
      {"Data", tkVariant, "Variant"},    {"OnClick", tkMethod, "TNotifyEvent"},
      {"OnKeyPress", tkMethod, "TKeyPressEvent"},
  };
  for (const auto& c : cases) {
    const TTypeInfo& t = Prop(control, c.prop).PropType();
    EXPECT_EQ(t.Kind(), c.kind) << c.prop;
    EXPECT_EQ(t.Name(), c.typeName) << c.prop;
  }

  const TTypeInfo& alignment = Prop(control, "Alignment").PropType();
  EXPECT_EQ(alignment.EnumNames(), (std::vector<std::string>{"taLeftJustify", "taRightJustify", "taCenter"}));
  // Three names, so the highest ordinal is 2.
  EXPECT_EQ(alignment.MaxValue(), 2);
  const TTypeInfo& anchors = Prop(control, "Anchors").PropType();
  EXPECT_EQ(anchors.CompType(), &TypeInfoOf<TAnchorKind>());
  // For a set, MaxValue is the mask with every member bit on: 15 is bits 0 to 3. That is why 16 is
  // refused further down.
  EXPECT_EQ(anchors.MaxValue(), 15);
  EXPECT_EQ(Prop(control, "Opacity").PropType().OrdType(), otUByte);
  EXPECT_EQ(Prop(control, "Opacity").PropType().MaxValue(), 255);
  // Tag spans the full 32-bit signed range; one past INT32_MAX is refused further down.
  EXPECT_EQ(Prop(control, "Tag").PropType().MinValue(), INT32_MIN);
  EXPECT_EQ(Prop(control, "Buddy").PropType().ClassType(), &TSampleControl::StaticClassInfo());
  EXPECT_EQ(Prop(control, "Created").PropType().FloatType(), ftDateTime);
  EXPECT_EQ(Prop(control, "Price").PropType().FloatType(), ftCurr);
  // ParamsText is the parameter list in Pascal form, "var" included for a by-reference parameter.
  EXPECT_EQ(Prop(control, "OnClick").PropType().ParamsText(), "Sender: TObject");
  EXPECT_EQ(Prop(control, "OnKeyPress").PropType().ParamsText(), "Sender: TObject; var Key: Char");
  // Boolean reports enumeration names, so False is ordinal 0 and True is 1; ordinal 2 is refused
  // below.
  EXPECT_EQ(Prop(control, "Visible").PropType().EnumNames(), (std::vector<std::string>{"False", "True"}));
}

// ---- typed access -----------------------------------------------------------------------

TEST(PropertyAccess, TypedAccessorsGoThroughTheDeclaredGetterAndSetter) {
  TSampleControl c(nullptr);
  const TClassInfo& cls = c.ClassInfo();
  // SetOrd must call the declared setter; WidthWrites counts calls to SetWidth, so 1 shows the
  // field was not written directly.
  Prop(cls, "Width").SetOrd(c, 120);
  EXPECT_EQ(c.Width(), 120);
  EXPECT_EQ(c.WidthWrites(), 1);  // through SetWidth, not around it
  EXPECT_EQ(Prop(cls, "Width").GetOrd(c), 120);

  Prop(cls, "Alignment").SetOrd(c, taCenter);
  EXPECT_EQ(Prop(cls, "Alignment").GetOrd(c), taCenter);
  // Mask of {akRight, akBottom} is 12, that is 4 + 8, which puts akRight on bit 2 and akBottom on
  // bit 3.
  Prop(cls, "Anchors").SetOrd(c, TAnchors{akRight, akBottom}.Mask());
  EXPECT_EQ(Prop(cls, "Anchors").GetOrd(c), 12);
  // 0xE9 must come back as 233, not as a negative value that a signed 8-bit char would give.
  Prop(cls, "Accel").SetOrd(c, 0xE9);  // an 8-bit character above 127 stays positive
  EXPECT_EQ(Prop(cls, "Accel").GetOrd(c), 0xE9);
  Prop(cls, "Caption").SetWideStr(c, u"Go");
  EXPECT_EQ(c.Caption(), u"Go");
  Prop(cls, "Hint").SetStr(c, "tip");
  EXPECT_EQ(Prop(cls, "Hint").GetStr(c), "tip");
  // 1 << 40 does not fit in 32 bits, so Int64 properties have their own accessors; GetOrd on Size
  // is refused below.
  Prop(cls, "Size").SetInt64(c, int64_t(1) << 40);
  EXPECT_EQ(Prop(cls, "Size").GetInt64(c), int64_t(1) << 40);
  Prop(cls, "Price").SetFloat(c, 12.3456);
  EXPECT_DOUBLE_EQ(Prop(cls, "Price").GetFloat(c), 12.3456);
  Prop(cls, "Data").SetVariant(c, rtl::Variant(u"x"));
  EXPECT_EQ(Prop(cls, "Data").GetVariant(c), rtl::Variant(u"x"));
}

// Through the button's own Width entry, the button's setter runs. Its exception reaches the caller
// unchanged and the old width 40 stays.
TEST(PropertyAccess, RedeclaredPropertyUsesTheDescendantsSetterAndPassesItsErrorOn) {
  TSampleButton b(nullptr);
  const TPropInfo& width = Prop(b.ClassInfo(), "Width");
  width.SetOrd(b, 40);
  EXPECT_EQ(b.Width(), 40);
  EXPECT_EQ(ErrorOf([&] { width.SetOrd(b, 8); }), "Exception: Button too narrow");
  EXPECT_EQ(b.Width(), 40);
  // The control's entry, used on the same object, still has the old setter.
  Prop(TSampleControl::StaticClassInfo(), "Width").SetOrd(b, 8);
  EXPECT_EQ(b.Width(), 8);
}

TEST(PropertyAccess, ReadOnlyWriteOnlyWrongKindAndOutOfRangeAreRefused) {
  TSampleControl c(nullptr);
  const TClassInfo& cls = c.ClassInfo();
  EXPECT_TRUE(Prop(cls, "ClickCount").IsReadable());
  EXPECT_FALSE(Prop(cls, "ClickCount").IsWritable());
  EXPECT_FALSE(Prop(cls, "Password").IsReadable());
  EXPECT_TRUE(Prop(cls, "Password").IsWritable());

  struct Case {
    std::function<void()> call;
    const char* error;
  } cases[] = {
      {[&] { Prop(cls, "ClickCount").SetOrd(c, 1); }, "EPropertyError: Property ClickCount is read-only"},
      {[&] { Prop(cls, "Password").GetStr(c); }, "EPropertyError: Property Password is write-only"},
      {[&] { Prop(cls, "Width").GetStr(c); }, "EPropertyConvertError: Invalid property type: Integer"},
      {[&] { Prop(cls, "Size").GetOrd(c); }, "EPropertyConvertError: Invalid property type: Int64"},
      {[&] { Prop(cls, "Caption").SetStr(c, "x"); }, "EPropertyConvertError: Invalid property type: WideString"},
      {[&] { Prop(cls, "OnClick").GetObject(c); }, "EPropertyConvertError: Invalid property type: TNotifyEvent"},
      {[&] { Prop(cls, "Opacity").SetOrd(c, 256); }, "EPropertyConvertError: Invalid property value"},
      {[&] { Prop(cls, "Opacity").SetOrd(c, -1); }, "EPropertyConvertError: Invalid property value"},
      {[&] { Prop(cls, "Alignment").SetOrd(c, 3); }, "EPropertyConvertError: Invalid property value"},
      {[&] { Prop(cls, "Anchors").SetOrd(c, 16); }, "EPropertyConvertError: Invalid property value"},
      {[&] { Prop(cls, "Visible").SetOrd(c, 2); }, "EPropertyConvertError: Invalid property value"},
      {[&] { Prop(cls, "Tag").SetOrd(c, int64_t(INT32_MAX) + 1); }, "EPropertyConvertError: Invalid property value"},
  };
  // ErrorOf renders an exception as "Class: message"; each call must fail with exactly the listed
  // text.
  for (const auto& k : cases) EXPECT_EQ(ErrorOf(k.call), k.error);
  // Nothing was written by the refused calls.
  EXPECT_EQ(Prop(cls, "Opacity").GetOrd(c), 255);
  EXPECT_EQ(Prop(cls, "Alignment").GetOrd(c), taLeftJustify);
  EXPECT_EQ(Prop(cls, "Anchors").GetOrd(c), 3);
  EXPECT_EQ(Prop(cls, "Visible").GetOrd(c), 1);
  EXPECT_EQ(c.Tag(), 0);
}

TEST(PropertyAccess, ClassReferenceTakesOnlyObjectsOfItsClass) {
  TComponent owner(nullptr);
  // Each object is created with owner as its owner; this code never deletes them, as owner holds
  // them.
  auto* a = new TSampleControl(&owner);
  auto* b = new TSampleButton(&owner);
  auto* plain = new TComponent(&owner);
  const TPropInfo& buddy = Prop(a->ClassInfo(), "Buddy");

  // b is a TSampleButton, a descendant of the property's class TSampleControl, so it is accepted.
  // The plain TComponent is not, and the refusal leaves Buddy as it was.
  buddy.SetObject(*a, b);  // a descendant is fine
  EXPECT_EQ(a->Buddy(), b);
  EXPECT_EQ(buddy.GetObject(*a), b);
  EXPECT_EQ(ErrorOf([&] { buddy.SetObject(*a, plain); }), "EPropertyConvertError: Invalid property value");
  EXPECT_EQ(a->Buddy(), b);
  // Null is always accepted and clears the reference.
  buddy.SetObject(*a, nullptr);
  EXPECT_EQ(a->Buddy(), nullptr);
}

// ---- what the form stream leaves out ------------------------------------------------------

TEST(PropertyDefaults, DefaultValueAndStoredFlagsDecideWhatIsWritten) {
  TSampleControl c(nullptr);
  const TClassInfo& cls = c.ClassInfo();
  auto isDefault = [&](const char* name) { return Prop(cls, name).IsDefaultValue(c); };

  // A new control: everything at its default, except a property without one.
  for (const char* name : {"Tag", "Width", "Visible", "Alignment", "Anchors", "Caption", "Hint", "Buddy", "Opacity",
                           "Size", "Ratio", "Price", "Data", "OnClick"}) {
    EXPECT_TRUE(isDefault(name)) << name;
  }
  // Accel is declared nodefault and Mark has no default, so neither ever compares as default.
  // Password cannot be read, so there is nothing to compare.
  EXPECT_FALSE(isDefault("Accel")) << "nodefault: always written";
  EXPECT_FALSE(isDefault("Mark")) << "no default declared: always written";
  EXPECT_FALSE(isDefault("Password")) << "cannot be read, so cannot be compared";

  // One step from each default is enough: Width 76 against 75, Anchors 1 against 3. Any assigned
  // OnClick handler counts as non-default.
  c.SetWidth(76);
  c.SetCaption(u"Go");
  Prop(cls, "Anchors").SetOrd(c, 1);
  Prop(cls, "Ratio").SetFloat(c, 0.5);
  Prop(cls, "Data").SetVariant(c, rtl::Variant::Null());
  c.OnClick() = classes::TNotifyEvent([](void*, TObject*) {}, nullptr);
  for (const char* name : {"Width", "Caption", "Anchors", "Ratio", "Data", "OnClick"}) {
    EXPECT_FALSE(isDefault(name)) << name;
  }

  // Name is never stored on its own; Caption only while it differs from it.
  c.SetName(u"Go");
  // IsStored is separate from IsDefaultValue. Name is never stored through its property entry, and
  // Caption is stored only while it differs from Name ("Go" equals it here, "Stop" below does
  // not).
  EXPECT_FALSE(Prop(cls, "Name").IsStored(c));
  EXPECT_FALSE(Prop(cls, "Caption").IsStored(c));
  c.SetCaption(u"Stop");
  EXPECT_TRUE(Prop(cls, "Caption").IsStored(c));
  // Width is 76 and stored, so both conditions agree here.
  EXPECT_TRUE(Prop(cls, "Width").IsStored(c));
}

// ---- classes -------------------------------------------------------------------------------

TEST(ClassInfo, InheritsFromFollowsTheParentChain) {
  const TClassInfo& button = TSampleButton::StaticClassInfo();
  // InheritsFrom counts the class itself and every ancestor up to TObject.
  for (const TClassInfo* ancestor : {&TSampleButton::StaticClassInfo(), &TSampleControl::StaticClassInfo(),
                                     &TComponent::StaticClassInfo(), &TPersistent::StaticClassInfo(),
                                     &TObject::StaticClassInfo()}) {
    EXPECT_TRUE(button.InheritsFrom(*ancestor)) << ancestor->ClassName();
  }
  // The relation is one way, and an unrelated class (TSampleFont) never matches.
  EXPECT_FALSE(TSampleControl::StaticClassInfo().InheritsFrom(button));
  EXPECT_FALSE(button.InheritsFrom(TSampleFont::StaticClassInfo()));
  // TObject ends the parent chain.
  EXPECT_EQ(TObject::StaticClassInfo().ClassParent(), nullptr);
  EXPECT_EQ(button.ClassParent(), &TSampleControl::StaticClassInfo());

  TSampleButton b(nullptr);
  const TObject& asObject = b;
  // Through a TObject reference, ClassInfo still gives the object's actual class.
  EXPECT_EQ(&asObject.ClassInfo(), &button);
  EXPECT_EQ(asObject.ClassName(), "TSampleButton");
  EXPECT_TRUE(asObject.InheritsFrom(TComponent::StaticClassInfo()));
}

TEST(ClassRegistry, RegisteredClassesAndTheirAncestorsAreFoundByNameInAnyCase) {
  RegisterClass(TSampleButton::StaticClassInfo());
  // Registering the same class twice is accepted.
  RegisterClass(TSampleButton::StaticClassInfo());  // again: no error
  EXPECT_EQ(&FindClass("TSampleButton"), &TSampleButton::StaticClassInfo());
  EXPECT_EQ(&FindClass("tsamplebutton"), &TSampleButton::StaticClassInfo());
  EXPECT_EQ(GetClass("TSAMPLECONTROL"), &TSampleControl::StaticClassInfo());
  // Registering a class registers its ancestors too, down to TPersistent.
  EXPECT_EQ(GetClass("TComponent"), &TComponent::StaticClassInfo());
  EXPECT_EQ(GetClass("TPersistent"), &TPersistent::StaticClassInfo());
  EXPECT_EQ(GetClass("TObject"), nullptr) << "registration stops at TPersistent";
  EXPECT_EQ(GetClass("TSampleBrush"), nullptr);
  // For an unknown name GetClass returns null, while FindClass raises EClassNotFound.
  EXPECT_EQ(ErrorOf([] { FindClass("TSampleBrush"); }), "EClassNotFound: Class TSampleBrush not found");
}

namespace clash {
// Same name as a sample class, and a new class derived from it.
class TSampleControl : public TComponent {
  // A different class that reuses the name of sample::TSampleControl, used to provoke a name clash
  // in the registry.
  CV_CLASS(TSampleControl, TComponent)
 public:
  explicit TSampleControl(TComponent* owner) : TComponent(owner) {}
};
CV_CLASS_INFO(TSampleControl)
class TFreshChild : public clash::TSampleControl {
  CV_CLASS(TFreshChild, clash::TSampleControl)
 public:
  explicit TFreshChild(TComponent* owner) : clash::TSampleControl(owner) {}
};
CV_CLASS_INFO(TFreshChild)
}  // namespace clash

TEST(ClassRegistry, AnotherClassOfATakenNameIsRefusedAndNothingOfItsChainIsRegistered) {
  // The registry is shared by every case in the process. Registering the sample class here makes
  // the outcome independent of which cases ran first.
  RegisterClass(sample::TSampleControl::StaticClassInfo());
  // Registering TFreshChild walks its parent chain and meets a second TSampleControl. The whole
  // registration is refused, and the check shows TFreshChild itself was not registered either.
  EXPECT_EQ(ErrorOf([] { RegisterClass(clash::TFreshChild::StaticClassInfo()); }),
            "EFilerError: A class named TSampleControl already exists");
  EXPECT_EQ(GetClass("TFreshChild"), nullptr);
  EXPECT_EQ(GetClass("TSampleControl"), &sample::TSampleControl::StaticClassInfo());
}

// ---- virtual constructors ---------------------------------------------------------------------

TEST(ClassReference, CreatingThroughAClassReferenceYieldsThatClassWithItsOwner) {
  // Registered again so FindClass succeeds whatever order the cases run in.
  RegisterClass(TSampleButton::StaticClassInfo());
  TComponent owner(nullptr);
  // The caller knows only "some component class", found by name.
  const TClassInfo& cls = FindClass("TSampleButton");
  // Create on a class reference runs the actual class's constructor, hence the virtual
  // constructor, with the owner passed on.
  TComponent* made = cls.Create(&owner);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(&made->ClassInfo(), &TSampleButton::StaticClassInfo());
  EXPECT_NE(dynamic_cast<TSampleButton*>(made), nullptr);
  // 100 is the button's default width and the control's is 75, so this value tells which
  // constructor ran.
  EXPECT_EQ(static_cast<TSampleButton*>(made)->Width(), 100) << "the button's own constructor ran";
  EXPECT_EQ(made->Owner(), &owner);
  // The owner lists the new object, as with a component created directly.
  ASSERT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0), made);

  // Without owner the caller owns it; Create() of a component class is that.
  std::unique_ptr<TObject> loose(TSampleControl::StaticClassInfo().Create());
  EXPECT_EQ(&loose->ClassInfo(), &TSampleControl::StaticClassInfo());
  EXPECT_EQ(static_cast<TComponent*>(loose.get())->Owner(), nullptr);

  // A plain object class uses its default constructor.
  std::unique_ptr<TObject> font(TSampleFont::StaticClassInfo().Create());
  EXPECT_EQ(font->ClassName(), "TSampleFont");
}

// Abstract classes, a class not made for creation by reference, and a non-component class given an
// owner are each refused with their own error class.
TEST(ClassReference, ClassesThatCannotBeMadeThatWayAreRefusedWithoutLeavingAnything) {
  TComponent owner(nullptr);
  struct Case {
    std::function<void()> call;
    const char* error;
  } cases[] = {
      {[&] { TSampleShape::StaticClassInfo().Create(&owner); },
       "EAbstractError: Cannot create an instance of the abstract class TSampleShape"},
      {[&] { TSampleGraphic::StaticClassInfo().Create(&owner); },
       "EAbstractError: Cannot create an instance of the abstract class TSampleGraphic"},
      {[&] { TSampleIniFile::StaticClassInfo().Create(); },
       "EAbstractError: Class TSampleIniFile cannot be created through a class reference"},
      {[&] { TSampleFont::StaticClassInfo().Create(&owner); },
       "EComponentError: Class TSampleFont is not a component class"},
  };
  for (const auto& k : cases) EXPECT_EQ(ErrorOf(k.call), k.error);
  EXPECT_TRUE(TSampleShape::StaticClassInfo().IsAbstract());
  EXPECT_TRUE(TSampleGraphic::StaticClassInfo().IsAbstract());
  EXPECT_FALSE(TSampleControl::StaticClassInfo().IsAbstract());
  EXPECT_TRUE(TSampleShape::StaticClassInfo().IsComponentClass());
  EXPECT_FALSE(TSampleFont::StaticClassInfo().IsComponentClass());
  // None of the refused calls left a component attached to owner.
  EXPECT_EQ(owner.ComponentCount(), 0);
}
