/*
 * Runs the script-facing archiver on top of archive engines: one zip engine when UsesZipEngine
 * holds, otherwise separate engines for adding and for extracting. Each engine is made on first
 * use from the properties as they stand at that moment, so later property changes reach only
 * engines not yet made. AddFiles collects matching files into the engine, and Save writes only
 * after at least one add. Extract creates the target folder when it is missing and, for zip,
 * reports the extracted names. Per-item engine errors become an rtl::Exception naming the step,
 * the file and the archive.
 */
#include "scriptlib/archive/Zipper.h"

#include "rtl/FileSystem.h"
#include "rtl/Exceptions.h"
#include "scriptlib/archive/LibarchiveEngine.h"

#include <algorithm>

namespace scriptlib {

using archive::ArchiveItemError;
using archive::ItemErrorClass;
using archive::ItemStep;

namespace {

// Example: "a/B.ZIP" gives ".zip" (the dot is kept), while "dir.v2/file" gives nothing because its
// dot comes before the last slash.
std::string LowerExtension(std::u16string_view name) {
  size_t dot = name.rfind(u'.');
  size_t slash = name.rfind(u'/');
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && slash > dot)) return {};
  std::string ext = rtl::Utf16ToUtf8(name.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

// A value outside the listed classes yields "Other".
const char* ClassWord(ItemErrorClass cls) {
  switch (cls) {
    case ItemErrorClass::Archive: return "Abbrevia";
    case ItemErrorClass::InOut: return "InOutError";
    case ItemErrorClass::FileCreate: return "FileCreateError";
    case ItemErrorClass::FileOpen: return "FileOpenError";
  }
  return "Other";
}

}  // namespace

TZipper::TZipper() = default;
TZipper::~TZipper() = default;

void TZipper::SetFilename(const rtl::WideString& name) {
  filename_ = name;
  extension_ = LowerExtension(name);
}

archive::EngineSettings TZipper::CurrentSettings() const {
  archive::EngineSettings s;
  s.archive = rtl::SysPathOrRaise(filename_);
  s.password = rtl::WideToAnsi(Password);
  s.compressionLevel = CompressionLevel;
  s.stripPath = StoreOptions.Contains(soStripPath);
  // The zip engine always strips the base directory and never freshens, whatever StoreOptions say.
  s.stripBaseDir = UsesZipEngine() || StoreOptions.Contains(soStripBasDir);
  s.recurse = StoreOptions.Contains(soRecurse);
  s.replace = StoreOptions.Contains(soReplace);
  s.freshen = !UsesZipEngine() && StoreOptions.Contains(soFreshen);
  return s;
}

void TZipper::RaiseItemFailure(const ArchiveItemError& e) const {
  std::string archiveName = rtl::Utf16ToUtf8(filename_);
  std::string text;
  if (UsesZipEngine()) {
    text = std::string("Error while ") + (e.step == ItemStep::Adding ? "adding" : "extracting") + " of file " + e.item +
           " with archive " + archiveName + " = " + e.MessageUtf8();
  } else {
    // The other kinds' engine reports an error class, not a message.
    text = std::string("Error while ") + (e.step == ItemStep::Adding ? "adding" : "extracting") + " of file " + e.item +
           " with archive " + archiveName + " = " + ClassWord(e.errorClass);
  }
  // Always throws, so no caller continues after an item failure.
  throw rtl::Exception(text);
}

archive::ArchiveEngine& TZipper::OtherKindAdder() {
  if (!adder_) adder_ = archive::MakeArchiveEngine(CurrentSettings());
  return *adder_;
}

archive::ArchiveEngine& TZipper::OtherKindExtractor() {
  if (!extractor_) extractor_ = archive::MakeArchiveEngine(CurrentSettings());
  return *extractor_;
}

archive::ArchiveEngine& TZipper::ZipArchiver(bool forExtract) {
  if (!zip_) {
    zip_ = archive::MakeArchiveEngine(CurrentSettings());
    // Reporting is fixed by the call that made the engine: if AddFiles made it, a later Extract
    // leaves the list untouched.
    zipReportsFiles_ = forExtract;
  }
  return *zip_;
}

void TZipper::AddFiles(const rtl::WideString& fileMask, int32_t searchAttr) {
  archive::ArchiveEngine& engine = UsesZipEngine() ? ZipArchiver(false) : OtherKindAdder();
  std::vector<archive::AddItem> items;
  try {
    items = archive::CollectFiles(rtl::SysPathOrRaise(BaseDir), rtl::SysPathOrRaise(fileMask), searchAttr, engine.Settings());
  } catch (const ArchiveItemError& e) {
    // Only collection errors are translated here; errors from Add pass through unchanged.
    RaiseItemFailure(e);
  }
  engine.Add(items);
  // Lets Save tell whether anything was added.
  ++addCount_;
}

void TZipper::Save() {
  // With no add, or no engine made by one, there is nothing to write.
  if (addCount_ == 0) return;
  archive::ArchiveEngine* engine = UsesZipEngine() ? zip_.get() : adder_.get();
  if (!engine) return;
  try {
    engine->Save();
  } catch (const ArchiveItemError& e) {
    RaiseItemFailure(e);
  }
}

void TZipper::Extract(const rtl::WideString& folderName, classes::TLMDWideStringList* sl) {
  if (!rtl::IsDirectory(folderName) && !rtl::ForceDirectories(folderName))
    throw rtl::Exception(u"Directory " + folderName + u" can not be created");
  std::string folder = rtl::SysPathOrRaise(folderName);
  try {
    if (!UsesZipEngine()) {
      // For other kinds the list is never filled or stored.
      OtherKindExtractor().ExtractAll(folder, nullptr);
      return;
    }
    extractList_ = sl;
    archive::ArchiveEngine& engine = ZipArchiver(true);
    // The list is only touched during this call: the script may free it
    // afterwards.
    auto report = [this](const std::string& name) {
      if (extractList_) extractList_->Add(rtl::Utf8ToUtf16(name));
    };
    std::function<void(const std::string&)> onFile;
    if (zipReportsFiles_) onFile = report;
    engine.ExtractAll(folder, onFile);
    extractList_ = nullptr;
  } catch (const ArchiveItemError& e) {
    extractList_ = nullptr;
    RaiseItemFailure(e);
  } catch (...) {
    extractList_ = nullptr;
    throw;
  }
}

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TZipper)
