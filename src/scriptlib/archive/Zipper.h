// The archive object scripts use to pack files into an archive and unpack
// one into a folder. The archive name's extension picks the engine: ".zip"
// has its own, every other kind the name-driven one (tar, through gzip or
// bzip2, a single gzip- or bzip2-compressed file, and, to read, cabinet
// files and self-extracting zips; LibarchiveEngine.h lists the endings).
//
// An engine is made on first use with the settings of that moment and kept
// for the object's life, so later changes of Password, StoreOptions,
// CompressionLevel or Filename do not reach it; the base folder and the
// target folder are handed over on every call.
#pragma once

#include "classes/ClassInfo.h"
#include "classes/TypeInfo.h"
#include "classes/WideStrings.h"
#include "rtl/Text.h"
#include "scriptlib/archive/ArchiveCommon.h"

#include <cstdint>
#include <memory>
#include <string>

namespace scriptlib {

CV_ENUM(TAbStoreOption, soStripDrive, soStripPath, soRemoveDots, soRecurse, soFreshen, soReplace, soStripBasDir)
CV_SET(TAbStoreOptions, TAbStoreOption)

class TZipper : public classes::TObject {
  CV_CLASS(TZipper, classes::TObject)
 public:
  TZipper();
  ~TZipper() override;

  // Adds the files FileMask names that the attribute filter lets in.
  void AddFiles(const rtl::WideString& fileMask, int32_t searchAttr);
  // Writes the archive; nothing when no AddFiles ran.
  void Save();
  // Every entry into folderName, made first when missing; for ".zip" the
  // names of the files extracted go to sl (when the engine was made here).
  void Extract(const rtl::WideString& folderName, classes::TLMDWideStringList* sl);

  const rtl::WideString& Filename() const { return filename_; }
  void SetFilename(const rtl::WideString& name);
  rtl::WideString Password;
  rtl::WideString BaseDir;
  TAbStoreOptions StoreOptions{soRemoveDots, soRecurse, soReplace, soStripBasDir};
  uint8_t CompressionLevel = 0;

  int32_t AddCount() const { return addCount_; }
  // The extension that picks the engine, lower-cased.
  const std::string& Extension() const { return extension_; }
  bool UsesZipEngine() const { return extension_ == ".zip"; }

 private:
  archive::EngineSettings CurrentSettings() const;
  archive::ArchiveEngine& OtherKindAdder();
  archive::ArchiveEngine& OtherKindExtractor();
  archive::ArchiveEngine& ZipArchiver(bool forExtract);
  [[noreturn]] void RaiseItemFailure(const archive::ArchiveItemError& e) const;

  rtl::WideString filename_;
  std::string extension_;
  int32_t addCount_ = 0;
  std::unique_ptr<archive::ArchiveEngine> adder_;
  std::unique_ptr<archive::ArchiveEngine> extractor_;
  std::unique_ptr<archive::ArchiveEngine> zip_;
  // Made by Extract: only then does the engine report extracted files.
  bool zipReportsFiles_ = false;
  classes::TLMDWideStringList* extractList_ = nullptr;  // not owned
};

}  // namespace scriptlib
