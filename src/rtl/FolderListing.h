// FolderListing: the one place a folder's entries are read from the system.
// Every listing of the disk goes through it, so each gets the same two
// guarantees: a name is carried in the lossless file-name form (a name that
// is not UTF-8 can be used again to reach its file), and a folder that
// cannot be opened or read to its end is reported as such instead of
// passing for a shorter folder. A caller that acts on what is missing from
// a listing (deleting, mirroring) must act only on a complete one.
#pragma once

#include "rtl/Text.h"

#include <string>
#include <string_view>
#include <vector>

namespace rtl {

struct FolderEntry {
  std::string sysName;  // the name as the system gave it
  WideString name;      // the same, in the lossless file-name form (FileNameToUtf16)
  unsigned char type;   // the entry's d_type; DT_UNKNOWN where the file system does not tell
};

// The entries of the folder at sysFolder (a system path), "." and ".."
// left out, in the system's order. 0 when the folder was read to its end,
// otherwise the errno of the open or read that failed; the entries read
// before a failed read are kept, so a caller that goes on regardless can
// use them, but the listing is not complete.
int ListFolder(const std::string& sysFolder, std::vector<FolderEntry>& entries);
// The same for a folder already open at dirFd, which stays open (the
// listing reads through a copy of it, from the folder's start).
int ListFolderAt(int dirFd, std::vector<FolderEntry>& entries);

// Whether the entry of sysFolder is a regular file, through a symbolic
// link too: its d_type where the file system tells it, else a stat.
bool IsRegularFile(const std::string& sysFolder, const FolderEntry& entry);

}  // namespace rtl
