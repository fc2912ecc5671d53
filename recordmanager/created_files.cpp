#include "recordmanager/created_files.h"

#include <deque>
#include <mutex>
#include <utility>

namespace recordmanager {
namespace {

// A program that makes copies makes a few; one that creates files by the
// thousand (a board program through the library) asks for no owners, and
// must not grow this without bound. A file forgotten here is only refused
// its model's owner.
constexpr size_t kRemembered = 16;

std::mutex createdLock;
std::deque<std::pair<std::string, FileIdentity>> created;  // latest last

}  // namespace

void RememberCreatedFile(const std::string& path, const FileIdentity& identity) {
  std::lock_guard<std::mutex> hold(createdLock);
  for (auto entry = created.begin(); entry != created.end(); ++entry) {
    if (entry->first != path) continue;
    created.erase(entry);
    break;
  }
  created.emplace_back(path, identity);
  if (created.size() > kRemembered) created.pop_front();
}

bool LatestCreateMade(const std::string& path, const FileIdentity& identity) {
  std::lock_guard<std::mutex> hold(createdLock);
  for (const auto& [createdPath, createdIdentity] : created) {
    if (createdPath == path) return createdIdentity == identity;
  }
  return false;
}

}  // namespace recordmanager
