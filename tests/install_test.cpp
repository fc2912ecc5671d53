// `make install` as an operator runs it, into a DESTDIR: what it builds and
// installs, its licence, the library's consumers built against the installed
// tree (with CMake and with pkg-config, in C and in C++) and run on the demo's
// user file; a second install elsewhere; and `make uninstall` taking each
// away again, the first one first.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recordmanager/record_manager.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::ScratchDirectory;

const fs::path kSource = BBS_SOURCE_DIR;
const fs::path kBuild = BBS_BINARY_DIR;
const char kPrefix[] = "/usr/local";

const std::vector<std::string> kPrograms = {"mailfix",  "mailconv", "mailpurge", "usernew", "userconv",
                                            "bullconv", "fwdnew",   "fwdload",   "rmutil"};

using testsupport::CommandRun;
using testsupport::Quoted;

// Standard error too: a failed build says why in the assertion's message.
CommandRun RunShell(const std::string& command) { return testsupport::RunShell(command + " 2>&1"); }

// What the user file holds, read through the record manager itself: one
// line per user in key order, as list_users prints it.
std::string UsersOf(const fs::path& file) {
  std::unique_ptr<recordmanager::RecordFile> opened;
  EXPECT_EQ(recordmanager::OpenFile(file.string(), recordmanager::kOpenReadOnly, opened), recordmanager::kSuccess);
  if (!opened) return "";
  std::string lines;
  std::span<const uint8_t> record;
  for (recordmanager::Status s = opened->GetFirst(0, record); s == recordmanager::kSuccess;
       s = opened->GetNext(0, record)) {
    lines += std::string(record.begin(), record.begin() + 6) + " " + std::to_string(record[6]) + "\n";
  }
  opened->Close();
  return lines;
}

// What list_users_from prints for `id` (blank-filled to six characters)
// over the users `users` lists in key order: those from it onwards, then
// those before it, nearest first.
std::string UsersFromAndBefore(const std::string& users, std::string id) {
  id.resize(6, ' ');
  std::vector<std::string> lines;
  for (size_t at = 0; at < users.size();) {
    size_t end = users.find('\n', at);
    lines.push_back(users.substr(at, end + 1 - at));
    at = end + 1;
  }
  std::string from = "from " + id + ":\n", before = "before " + id + ":\n";
  for (const std::string& line : lines) {
    if (line.compare(0, 6, id) >= 0) from += line;
  }
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->compare(0, 6, id) < 0) before += *line;
  }
  return from + before;
}

// The worked example of bbsrm(3), as C: the lines between .EX and .EE with
// the page's escapes undone.
std::string ManPageExample() {
  const std::string page = ReadFileBytes(kSource / "docs/man/bbsrm.3");
  const size_t start = page.find(".EX\n");
  const size_t end = page.find(".EE\n");
  if (start == std::string::npos || end == std::string::npos) return "";
  std::string code;
  const std::string escaped = page.substr(start + 4, end - start - 4);
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\' && i + 1 < escaped.size() && (escaped[i + 1] == 'e' || escaped[i + 1] == '-')) {
      code += escaped[i + 1] == 'e' ? '\\' : '-';
      ++i;
    } else {
      code += escaped[i];
    }
  }
  return code;
}

std::vector<fs::path> FilesUnder(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) files.push_back(entry.path());
  return files;
}

bool HasSymbolTable(const fs::path& program) {
  CommandRun run = RunShell("readelf -S " + Quoted(program));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  return run.output.find(".symtab") != std::string::npos;
}

// `make TARGET` from the source tree with the build tree, DESTDIR (none when
// empty) and PREFIX given.
CommandRun Make(const std::string& target, const fs::path& installBuild, const fs::path& destdir,
                const std::string& prefix) {
  // The make that runs this test must not hand its job server down.
  return RunShell("env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C " + Quoted(kSource) +
                  " INSTALL_BUILD=" + Quoted(installBuild) + " DESTDIR=" + Quoted(destdir) +
                  " PREFIX=" + Quoted(prefix) + " JOBS=4 " + target);
}

// The paths an install's own list names, without DESTDIR.
std::vector<std::string> ListedPaths(const fs::path& list) {
  std::vector<std::string> paths;
  std::string bytes = ReadFileBytes(list);
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    if (end > at) paths.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return paths;
}

TEST(Install, MakeInstallServesConsumersAndMakeUninstallTakesItAway) {
  ScratchDirectory scratch;
  const fs::path installBuild = scratch / "build-install";
  const fs::path stage = scratch / "stage";
  const fs::path prefix = stage / "usr/local";
  CommandRun install = Make("install", installBuild, stage, kPrefix);
  ASSERT_EQ(install.exitCode, 0) << install.output;

  // Only what is installed was built: no tests, so no GoogleTest needed.
  EXPECT_NE(ReadFileBytes(installBuild / "CMakeCache.txt").find("BBS_TESTS:BOOL=OFF"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(installBuild / "CMakeCache.txt").find("GTest_DIR:PATH=/"), std::string::npos);
  EXPECT_FALSE(fs::exists(installBuild / "tests/rmutil_test"));
  EXPECT_FALSE(fs::exists(installBuild / "recordmanager/recordmanager_open_fuzz"));
  // Where clang is there (it brings the profile merger), the programs are
  // built by the profile of a training run.
  if (RunShell("command -v clang++").exitCode == 0) {
    const fs::path profile = installBuild / "programs.profdata";
    EXPECT_TRUE(fs::exists(profile));
    EXPECT_NE(ReadFileBytes(installBuild / "CMakeCache.txt").find("BBS_PROFILE_USE:FILEPATH=" + profile.string()),
              std::string::npos);
  }

  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program);
    ASSERT_TRUE(fs::exists(prefix / "bin" / program));
    EXPECT_FALSE(HasSymbolTable(prefix / "bin" / program)) << "not stripped";
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1" / (program + ".1")));
  }
  EXPECT_TRUE(fs::exists(prefix / "share/man/man3/bbsrm.3"));
  EXPECT_TRUE(HasSymbolTable(kBuild / "bin/rmutil")) << "readelf cannot tell a stripped program";
  for (const char* file :
       {"include/bbsrm/bbsrm.h", "include/bbsrm/bbsrm.hpp", "lib/libbbsrm.a", "lib/libbbsrm.so", "lib/libbbsrm.so.1",
        "lib/pkgconfig/bbsrm.pc", "lib/cmake/bbsrm/bbsrmConfig.cmake", "lib/cmake/bbsrm/bbsrmConfigVersion.cmake"}) {
    EXPECT_TRUE(fs::exists(prefix / file)) << file;
  }
  // The licence travels with the programs and the library's packages.
  ASSERT_FALSE(ReadFileBytes(kSource / "LICENSE").empty());
  EXPECT_EQ(ReadFileBytes(prefix / "share/doc/bbsutils/LICENSE"), ReadFileBytes(kSource / "LICENSE"));
  CommandRun described = RunShell("PKG_CONFIG_PATH=" + Quoted(prefix / "lib/pkgconfig") + " pkg-config --list-all");
  EXPECT_NE(described.output.find("MIT License"), std::string::npos) << described.output;
  EXPECT_NE(ReadFileBytes(prefix / "lib/cmake/bbsrm/bbsrmConfig.cmake").find("MIT License"), std::string::npos);
  // The install keeps its own list, naming itself last, without DESTDIR.
  const std::vector<std::string> listed = ListedPaths(prefix / "share/bbsutils/install_manifest.txt");
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.back(), std::string(kPrefix) + "/share/bbsutils/install_manifest.txt");
  EXPECT_NE(std::find(listed.begin(), listed.end(), std::string(kPrefix) + "/bin/rmutil"), listed.end());

  // The demo's user file, and what it holds as the record manager reads it.
  CommandRun demo = RunShell("bash " + Quoted(kSource / "examples/demo.sh") + " " + Quoted(kBuild) + " " +
                             Quoted(scratch / "demo") + " </dev/null");
  ASSERT_EQ(demo.exitCode, 0) << demo.output;
  const fs::path userFile = scratch / "demo/USERFILE.BTR";
  const std::string users = UsersOf(userFile);
  ASSERT_NE(users.find("ALICE  12\n"), std::string::npos) << users;

  {
    SCOPED_TRACE("CMake consumer");
    const fs::path consumer = scratch / "cmake-consumer";
    CommandRun configure = RunShell("cmake -S " + Quoted(kSource / "examples/list-users") + " -B " + Quoted(consumer) +
                                    " -DCMAKE_PREFIX_PATH=" + Quoted(prefix));
    ASSERT_EQ(configure.exitCode, 0) << configure.output;
    CommandRun build = RunShell("cmake --build " + Quoted(consumer));
    ASSERT_EQ(build.exitCode, 0) << build.output;
    for (const char* program : {"list_users", "list_users_cpp"}) {
      CommandRun run = RunShell(Quoted(consumer / program) + " " + Quoted(userFile));
      EXPECT_EQ(run.exitCode, 0) << program;
      EXPECT_EQ(run.output, users) << program;
    }
    CommandRun missing = RunShell(Quoted(consumer / "list_users") + " " + Quoted(scratch / "NONE.BTR"));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.output.find(": no such file"), std::string::npos) << missing.output;
    for (const char* id : {"C", "BOB", "A", "ZZZZZZ"}) {
      CommandRun from = RunShell(Quoted(consumer / "list_users_from") + " " + id + " " + Quoted(userFile));
      EXPECT_EQ(from.exitCode, 0) << id;
      EXPECT_EQ(from.output, UsersFromAndBefore(users, id)) << id;
    }
  }
  {
    SCOPED_TRACE("pkg-config consumer");
    const std::string flags =
        "$(PKG_CONFIG_PATH=" + Quoted(prefix / "lib/pkgconfig") + " pkg-config --cflags --libs bbsrm)";
    const std::string c = Quoted(kSource / "examples/list-users/list_users.c");
    const std::string cpp = Quoted(kSource / "examples/list-users/list_users.cpp");
    CommandRun buildC = RunShell("cc -std=c99 -Wall -Werror " + c + " " + flags + " -o " + Quoted(scratch / "c"));
    ASSERT_EQ(buildC.exitCode, 0) << buildC.output;
    CommandRun buildCpp =
        RunShell("c++ -std=c++17 -Wall -Werror " + cpp + " " + flags + " -o " + Quoted(scratch / "cpp"));
    ASSERT_EQ(buildCpp.exitCode, 0) << buildCpp.output;
    for (const char* program : {"c", "cpp"}) {
      CommandRun run = RunShell("LD_LIBRARY_PATH=" + Quoted(prefix / "lib") + " " + Quoted(scratch / program) + " " +
                                Quoted(userFile));
      EXPECT_EQ(run.exitCode, 0) << program;
      EXPECT_EQ(run.output, users) << program;
    }
    // The man page's example builds as its page says, and does what it says.
    const std::string example = ManPageExample();
    ASSERT_NE(example.find("bbsrm_get_greater_or_equal"), std::string::npos) << example;
    testsupport::WriteFileBytes(scratch / "list.c", example);
    CommandRun buildExample = RunShell("cc -std=c99 -Wall -Wextra -Werror " + Quoted(scratch / "list.c") + " " + flags +
                                       " -o " + Quoted(scratch / "list"));
    ASSERT_EQ(buildExample.exitCode, 0) << buildExample.output << example;
    CommandRun run = RunShell("LD_LIBRARY_PATH=" + Quoted(prefix / "lib") + " " + Quoted(scratch / "list") + " C " +
                              Quoted(userFile));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, UsersFromAndBefore(users, "C"));
  }

  // A second install elsewhere, without DESTDIR, does not make the first
  // one's uninstall forget it.
  const fs::path other = scratch / "opt/bbs";
  CommandRun second = Make("install", installBuild, "", other.string());
  ASSERT_EQ(second.exitCode, 0) << second.output;
  const std::vector<std::string> otherFiles = ListedPaths(other / "share/bbsutils/install_manifest.txt");
  ASSERT_GT(otherFiles.size(), kPrograms.size());

  CommandRun uninstall = Make("uninstall", installBuild, stage, kPrefix);
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.output;
  std::vector<fs::path> left = FilesUnder(stage);
  EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front();
  EXPECT_TRUE(fs::exists(stage));
  for (const std::string& file : otherFiles) EXPECT_TRUE(fs::exists(file)) << file;
  CommandRun version = RunShell(Quoted(other / "bin/rmutil") + " --version");
  EXPECT_EQ(version.exitCode, 0) << version.output;

  CommandRun again = Make("uninstall", installBuild, stage, kPrefix);
  EXPECT_NE(again.exitCode, 0);
  EXPECT_NE(again.output.find("nothing was installed"), std::string::npos) << again.output;

  CommandRun uninstallOther = Make("uninstall", installBuild, "", other.string());
  ASSERT_EQ(uninstallOther.exitCode, 0) << uninstallOther.output;
  left = FilesUnder(other);
  EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front();
  EXPECT_TRUE(fs::exists(other));
}

}  // namespace
