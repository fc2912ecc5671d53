/*
 * Resolves file names without regard to letter case on a file system that may tell cases apart. A
 * lookup asks for the exact entry first and lists the directory only when that fails, comparing
 * last components alone; the directory part must be spelled exactly. A single match replaces the
 * path, while several are handed back sorted for the caller's refusal line.
 */
#include "recordmanager/file_names.h"

#include <algorithm>

#include "recordmanager/env.h"

namespace recordmanager {
namespace {

// Folds A to Z whatever the locale; other bytes, accented letters included, must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

NameLookup LookUpFileName(const std::string& name) {
  NameLookup lookup;
  lookup.path = name;
  EntryFacts entry;
  if (CurrentEnv().Entry(name, false, entry) == 0) {
    lookup.match = NameMatch::kExact;
    return lookup;
  }
  size_t slash = name.rfind('/');
  std::string base = BaseNameOf(name);
  std::vector<std::string> entries;
  // A directory that cannot be listed counts as no match, as does a name ending in a slash, whose
  // base is empty.
  if (base.empty() || CurrentEnv().ListDirectory(DirectoryOf(name), entries) != 0) return lookup;
  // Byte order, so that what is reported does not depend on the order the
  // directory happens to list its entries in.
  std::sort(entries.begin(), entries.end());
  // Keeps the caller's own directory text: "a/B" gives "a/", and a bare name gains no "./".
  std::string prefix = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  for (const std::string& candidate : entries) {
    if (EqualIgnoringCase(candidate, base)) lookup.spellings.push_back(prefix + candidate);
  }
  if (lookup.spellings.size() == 1) {
    lookup.match = NameMatch::kOtherCase;
    lookup.path = lookup.spellings.front();
    lookup.spellings.clear();
  } else if (lookup.spellings.size() > 1) {
    lookup.match = NameMatch::kSeveral;
  }
  return lookup;
}

std::string DescribeSeveralSpellings(const std::string& name, const NameLookup& lookup) {
  std::string line = name + " matches several files differing only in letter case:";
  for (size_t i = 0; i < lookup.spellings.size(); ++i) {
    line += (i == 0 ? " " : ", ") + BaseNameOf(lookup.spellings[i]);
  }
  return line;
}

}  // namespace recordmanager
