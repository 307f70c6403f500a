// Fuzz target for the XML readers: any input either loads or raises an
// rtl::Exception; whatever loads also saves, and the saved bytes load and save
// again to the same bytes (in both string options). Getters on the root's
// attributes run too, since they convert whatever types a file carries.
//
// Built with CV_FUZZ_SEEDS it is instead a small tool that writes a starting
// corpus into the folder given as its argument.
#include "forall/BinaryXml.h"
#include "rtl/Exceptions.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace forall;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "binary_xml_fuzz: %s\n", what);
  std::abort();
}

void TouchGetters(const XmlDocument& doc) {
  const XmlElement* root = doc.DocumentElement();
  if (!root) return;
  for (const auto& a : root->Attributes()) {
    try { (void)root->GetAttr(a.name()); } catch (const rtl::Exception&) {}
    try { (void)root->GetIntAttr(a.name()); } catch (const rtl::Exception&) {}
    try { (void)root->GetInt64Attr(a.name()); } catch (const rtl::Exception&) {}
    try { (void)root->GetFloatAttr(a.name()); } catch (const rtl::Exception&) {}
    try { (void)root->GetBoolAttr(a.name()); } catch (const rtl::Exception&) {}
    try { (void)root->GetHexAttr(a.name()); } catch (const rtl::Exception&) {}
  }
}

void RoundTrip(const XmlDocument& doc, uint32_t options) {
  std::string first = SaveXmlToBytes(doc, options);
  XmlDocument again;
  try {
    LoadXmlFromBytes(again, first);
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Finding("our own output does not load");
  }
  if (SaveXmlToBytes(again, options) != first) Finding("save-load-save changed the bytes");
}

}  // namespace

#ifndef CV_FUZZ_SEEDS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  try {
    LoadXmlFromBytes(doc, std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const rtl::Exception&) {
    if (doc.ChildCount() != 0 || doc.AttributeCount() != 0) Finding("a failed load left content behind");
    return 0;
  }
  TouchGetters(doc);
  try {
    RoundTrip(doc, 0);
    RoundTrip(doc, kBinaryXmlWideStrings);
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Finding("a loaded document does not save");
  }
  return 0;
}

#else

#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  };

  XmlDocument doc = XmlDocument::Create(u"TaskPlugin");
  XmlElement& root = *doc.DocumentElement();
  root.SetAttr(u"Version", u"1.9.0");
  root.SetIntAttr(u"Int", -5);
  root.SetBoolAttr(u"Bool", true);
  root.SetFloatAttr(u"Float", 2.5);
  root.SetInt64Attr(u"Big", 1LL << 40);
  root.SetHexAttr(u"Hex", 0xBEEF);
  root.SetAttrValue(u"Cur", rtl::Variant::FromCurrencyScaled(12345));
  root.SetAttrValue(u"Bytes", rtl::Variant::FromBytes({1, 2, 3}));
  root.SetAttrValue(u"Small", rtl::Variant::FromSmallint(-2));
  root.SetAttrValue(u"Byte", rtl::Variant::FromByte(200));
  root.SetAttrValue(u"Null", rtl::Variant::Null());
  XmlElement& child = root.AppendElement(u"Child");
  child.SetValue(rtl::Variant(u"own value"));
  root.AppendText(rtl::Variant(u"text"));
  root.AppendCData(u"<cdata>");
  root.AppendComment(u"comment");
  root.AppendElement(u"Nested").AppendElement(u"Deeper").AppendProcessingInstruction(u"pi", u"data");
  put("seed_options0.bin", SaveXmlToBytes(doc, 0));
  put("seed_options1.bin", SaveXmlToBytes(doc, kBinaryXmlWideStrings));
  put("seed_text.xml",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Buffer/><Node A=\"1\" B=\"x\"><!-- c --><![CDATA[d]]>t<?p q?></Node>");
  put("seed_header_only.bin", std::string(kBinaryXmlHeader));
  // The seeds must pass the target's own checks.
  TouchGetters(doc);
  RoundTrip(doc, 0);
  RoundTrip(doc, kBinaryXmlWideStrings);
  return 0;
}

#endif
