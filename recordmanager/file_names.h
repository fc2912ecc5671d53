// File names as DOS gave them. DOS names know no letter case, and files
// copied from DOS disks often arrive in lower case, so a name means the
// entry of exactly that spelling if there is one, else the one entry whose
// last path component differs from it only in letter case. The record
// manager's Open and Create, rmutil and fwdload's forward list all find
// their files through LookUpFileName.
#pragma once

#include <string>
#include <vector>

namespace recordmanager {

enum class NameMatch {
  kExact,      // an entry of exactly this spelling
  kOtherCase,  // no exact entry; one entry differs only in letter case
  kNone,       // nothing by that name in any letter case
  kSeveral,    // no exact entry; several differ only in letter case
};

struct NameLookup {
  NameMatch match = NameMatch::kNone;
  // The entry found; for kNone and kSeveral the name as given, which is
  // what a new file is called.
  std::string path;
  // For kSeveral, every spelling found, in byte order (with the directory).
  std::vector<std::string> spellings;

  bool found() const { return match == NameMatch::kExact || match == NameMatch::kOtherCase; }
};

// Looks `name` up by the rule above. An entry is anything the directory
// lists, a dangling link included.
NameLookup LookUpFileName(const std::string& name);

// The refusal line for a kSeveral lookup: "NAME matches A, B".
std::string DescribeSeveralSpellings(const std::string& name, const NameLookup& lookup);

// The directory part of `path` ("." when there is none).
std::string DirectoryOf(const std::string& path);

// The last component of `path`.
std::string BaseNameOf(const std::string& path);

}  // namespace recordmanager
