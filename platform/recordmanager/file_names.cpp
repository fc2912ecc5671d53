/*
 * Finds which existing file a name refers to, using the current Env for every disk access. An
 * exact match wins without listing the directory; otherwise the entries are compared with the last
 * component, ignoring case. Directory parts are used exactly as given.
 */
#include "platform/recordmanager/file_names.h"

#include <algorithm>
#include <vector>

#include "platform/recordmanager/env.h"

namespace recordmanager {
namespace {

// Folds only ASCII letters, independent of locale; other bytes must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// "a/b.btr" gives "a", and "/b.btr" gives "/" rather than an empty string.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool ResolveExistingFile(const std::string& name, std::string& path) {
  path = name;
  FileIdentity identity;
  if (CurrentEnv().PathIdentity(name, identity) == 0) return true;
  size_t slash = name.rfind('/');
  std::string directory = DirectoryOf(name);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::vector<std::string> entries;
  // A name that is empty or ends in a slash has no last component to match.
  if (base.empty() || CurrentEnv().ListDirectory(directory, entries) != 0) return false;
  // Several spellings of one name: take the first in byte order, so the
  // choice does not depend on the order the directory lists them.
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    if (!EqualIgnoringCase(entry, base)) continue;
    // Keeps the caller's directory prefix and takes only the spelling found on disk: "d/X.BTR"
    // becomes "d/x.btr".
    path = slash == std::string::npos ? entry : name.substr(0, slash + 1) + entry;
    return true;
  }
  return false;
}

}  // namespace recordmanager
