// Bringing a board's data over: the README's migration commands, taken from
// the README as it stands, run on the sample unload files in examples/, once
// and again; the utilities then run on what they made; and `rmutil stat
// --spec` and `rmutil create --like` reproduce each of the seven layouts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recordmanager/record_manager.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramInput;
using testsupport::ProgramRun;
using testsupport::ReadFileBytes;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;
using Bytes = std::vector<uint8_t>;

const fs::path kSource = BBS_SOURCE_DIR;
const char kMarker[] = "<!-- migration commands:";

// Each data file, the unload file its records come from, and its layout's
// origin: the utility that creates the file, or none for an old file.
struct DataFile {
  std::string name;
  std::string unload;
};
const std::vector<DataFile> kDataFiles = {
    {"BBSUSER.BTR", "BBSUSER.unl"},   {"MAILFILE.BTR", "MAILFILE.unl"}, {"BBSBULL.BTR", "BBSBULL.unl"},
    {"MAILINDX.BTR", "MAILINDX.unl"}, {"USERFILE.BTR", "USERFILE.unl"}, {"BULLSTNS.BTR", "BULLSTNS.unl"},
    {"BULLFWDS.BTR", "BULLFWDS.unl"},
};

// The fenced block that follows the marker in the README, as it stands.
std::string ReadmeMigrationBlock() {
  std::string readme = ReadFileBytes(kSource / "README.md");
  size_t at = readme.find(kMarker);
  if (at == std::string::npos) return "";
  at = readme.find("\n```", at);
  if (at == std::string::npos) return "";
  at = readme.find('\n', at + 1) + 1;
  size_t end = readme.find("\n```", at - 1);
  if (end == std::string::npos) return "";
  return readme.substr(at, end + 1 - at);
}

// The block's lines as typed, comments and blank lines left out, without
// the blanks that indent a continued command.
std::vector<std::string> ReadmeMigrationLines() {
  std::string block = ReadmeMigrationBlock();
  std::vector<std::string> lines;
  for (size_t at = 0; at < block.size();) {
    size_t end = block.find('\n', at);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(at, end - at);
    line.erase(0, line.find_first_not_of(' '));
    if (!line.empty() && line[0] != '#') lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The block's commands, one per shell command line: a line that ends in
// "&&" goes on in the next.
std::vector<std::string> ReadmeMigrationCommands() {
  std::vector<std::string> commands;
  bool continued = false;
  for (const std::string& line : ReadmeMigrationLines()) {
    if (continued)
      commands.back() += " " + line;
    else
      commands.push_back(line);
    continued = line.size() >= 2 && line.compare(line.size() - 2, 2, "&&") == 0;
  }
  return commands;
}

// Each program call of the commands: "a && b" is two.
std::vector<std::string> ReadmeMigrationCalls() {
  std::vector<std::string> calls;
  for (const std::string& command : ReadmeMigrationCommands()) {
    for (size_t at = 0;;) {
      size_t end = command.find(" && ", at);
      calls.push_back(command.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 4;
    }
  }
  return calls;
}

// The records of an unload file, in order.
std::vector<Bytes> UnloadRecords(const std::string& bytes) {
  std::vector<Bytes> records;
  size_t at = 0;
  while (at < bytes.size() && bytes[at] != '\x1a') {
    size_t comma = bytes.find(',', at);
    size_t length = std::stoul(bytes.substr(at, comma - at));
    records.emplace_back(bytes.begin() + comma + 1, bytes.begin() + comma + 1 + length);
    at = comma + 1 + length + 2;
  }
  return records;
}

std::vector<Bytes> RecordsInPhysicalOrder(const fs::path& file) {
  std::vector<Bytes> records;
  std::unique_ptr<recordmanager::RecordFile> opened;
  EXPECT_EQ(recordmanager::OpenFile(file.string(), recordmanager::kOpenReadOnly, opened), recordmanager::kSuccess)
      << file;
  if (!opened) return records;
  std::span<const uint8_t> record;
  recordmanager::Status status;
  while ((status = opened->StepNext(record)) == recordmanager::kSuccess)
    records.emplace_back(record.begin(), record.end());
  EXPECT_EQ(status, recordmanager::kEndOfFile) << file;
  opened->Close();
  return records;
}

Bytes StoredLayout(const fs::path& file) {
  std::unique_ptr<recordmanager::RecordFile> opened;
  EXPECT_EQ(recordmanager::OpenFile(file.string(), recordmanager::kOpenReadOnly, opened), recordmanager::kSuccess)
      << file;
  if (!opened) return {};
  Bytes spec = opened->CreationSpec();
  opened->Close();
  return spec;
}

// The programs on PATH, for every command of a line.
const std::string kOnPath = "export PATH=" + testsupport::Quoted(fs::path(BBS_BINARY_DIR) / "bin") + ":\"$PATH\" && ";

int RunShellLine(const fs::path& directory, const std::string& line) {
  std::string command = "cd " + testsupport::Quoted(directory) + " && " + kOnPath + "(" + line + ") >/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The whole block as one shell script, as an operator pastes it: its exit
// code and what it wrote on both outputs.
testsupport::CommandRun RunReadmeBlock(const fs::path& directory) {
  testsupport::WriteFileBytes(directory / "migrate.sh", ReadmeMigrationBlock());
  return testsupport::RunShell("cd " + testsupport::Quoted(directory) + " && " + kOnPath + "sh migrate.sh 2>&1");
}

// A scratch directory holding the sample unload files and forward list, as
// an operator has them after copying them over.
class Migration : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const DataFile& file : kDataFiles) fs::copy_file(kSource / "examples" / file.unload, scratch_ / file.unload);
    fs::copy_file(kSource / "examples/FWD.LST", scratch_ / "FWD.LST");
    commands_ = ReadmeMigrationCommands();
  }

  void RunReadmeCommands() {
    ASSERT_FALSE(commands_.empty()) << "no migration commands after the marker in README.md";
    for (const std::string& line : commands_) {
      ASSERT_EQ(RunShellLine(scratch_.path(), line), 0) << line;
    }
  }

  ProgramRun Utility(const std::string& name, const std::string& input = "") {
    ProgramInput programInput;
    programInput.standardInput = input;
    return RunProgram(name, scratch_.path(), programInput);
  }

  ScratchDirectory scratch_;
  std::vector<std::string> commands_;
};

size_t CountLines(const std::string& screen, const std::string& start) {
  size_t count = 0;
  for (size_t at = 0; (at = screen.find("\n" + start, at)) != std::string::npos; ++at) ++count;
  return count + (screen.rfind(start, 0) == 0 ? 1 : 0);
}

TEST_F(Migration, ReadmeCreatesAndLoadsEachOfTheSevenFiles) {
  RunReadmeCommands();
  for (const DataFile& file : kDataFiles) {
    SCOPED_TRACE(file.name);
    std::vector<Bytes> expected = UnloadRecords(ReadFileBytes(scratch_ / file.unload));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(RecordsInPhysicalOrder(scratch_ / file.name), expected);
  }
}

// An operator who runs the block again (a paste repeated, a script rerun)
// must not find every record twice: each file made by the first run is
// left as it is, and the second run says so for each.
TEST_F(Migration, ReadmeBlockRunTwiceLoadsEachFileOnce) {
  testsupport::CommandRun first = RunReadmeBlock(scratch_.path());
  ASSERT_EQ(first.exitCode, 0) << first.output;
  testsupport::CommandRun second = RunReadmeBlock(scratch_.path());
  EXPECT_NE(second.exitCode, 0) << second.output;
  EXPECT_EQ(second.output.find("records loaded"), std::string::npos) << second.output;
  for (const DataFile& file : kDataFiles) {
    SCOPED_TRACE(file.name);
    EXPECT_NE(second.output.find("rmutil: " + file.name + " exists"), std::string::npos) << second.output;
    std::vector<Bytes> expected = UnloadRecords(ReadFileBytes(scratch_ / file.unload));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(RecordsInPhysicalOrder(scratch_ / file.name), expected);
  }
}

// A file that stands before the block runs, such as one a utility made,
// keeps its records; the other files are loaded all the same.
TEST_F(Migration, ReadmeBlockKeepsAFileThatIsThereAlready) {
  ASSERT_EQ(RunProgram("usernew", scratch_.path()).exitCode, 0);
  const std::string made = ReadFileBytes(scratch_ / "USERFILE.BTR");
  testsupport::CommandRun run = RunReadmeBlock(scratch_.path());
  EXPECT_NE(run.output.find("rmutil: USERFILE.BTR exists"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFileBytes(scratch_ / "USERFILE.BTR"), made);
  for (const DataFile& file : kDataFiles) {
    if (file.name == "USERFILE.BTR") continue;
    SCOPED_TRACE(file.name);
    EXPECT_EQ(RecordsInPhysicalOrder(scratch_ / file.name), UnloadRecords(ReadFileBytes(scratch_ / file.unload)));
  }
}

// The layouts the README gives the current files are those the utilities
// create them with, so a loaded file behaves as one the board made.
TEST_F(Migration, ReadmeLayoutsOfTheCurrentFilesAreTheUtilitiesOwn) {
  RunReadmeCommands();
  ScratchDirectory made;
  for (const char* old : {"BBSBULL.BTR", "MAILFILE.BTR"}) fs::copy_file(scratch_ / old, made / old);
  for (const char* utility : {"usernew", "fwdnew", "bullconv", "mailconv"}) {
    ASSERT_EQ(RunProgram(utility, made.path()).exitCode, 0) << utility;
  }
  for (const char* name : {"USERFILE.BTR", "BULLFWDS.BTR", "BULLSTNS.BTR", "MAILINDX.BTR"}) {
    SCOPED_TRACE(name);
    Bytes utilityLayout = StoredLayout(made / name);
    ASSERT_FALSE(utilityLayout.empty());
    EXPECT_EQ(StoredLayout(scratch_ / name), utilityLayout);
  }
}

TEST_F(Migration, EveryUtilityRunsOnTheLoadedFiles) {
  RunReadmeCommands();
  const size_t messages = UnloadRecords(ReadFileBytes(scratch_ / "MAILINDX.unl")).size();

  ProgramRun mailfix = Utility("mailfix");
  EXPECT_EQ(CountLines(mailfix.screen, "Recovered Msg: "), messages) << mailfix.screen;
  EXPECT_EQ(mailfix.screen.find("Warning"), std::string::npos) << "the loaded index lost its header record";
  ProgramRun mailpurge = Utility("mailpurge");
  EXPECT_EQ(CountLines(mailpurge.screen, "Copying: "), messages) << mailpurge.screen;
  EXPECT_NE(mailpurge.screen.find("MAIL Purge done!\r\n"), std::string::npos) << mailpurge.screen;

  ProgramRun fwdload = Utility("fwdload", "FWD.LST\n");
  EXPECT_EQ(fwdload.exitCode, 0) << fwdload.screen;
  EXPECT_NE(fwdload.screen.find("BBS: NORTH \r\n  - Update ALL   \r\n"), std::string::npos) << fwdload.screen;
  EXPECT_NE(fwdload.screen.find("  - Update NEWS  \r\n"), std::string::npos) << fwdload.screen;

  const std::map<std::string, std::pair<std::string, std::string>> conversions = {
      {"userconv", {"BBSUSER.unl", "Converting: "}},
      {"mailconv", {"MAILFILE.unl", "Converting: "}},
      {"bullconv", {"BBSBULL.unl", "Converting: "}},
  };
  for (const auto& [utility, input] : conversions) {
    SCOPED_TRACE(utility);
    ProgramRun run = Utility(utility);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(CountLines(run.screen, input.second), UnloadRecords(ReadFileBytes(scratch_ / input.first)).size())
        << run.screen;
    EXPECT_EQ(run.screen.find("Cannot open"), std::string::npos) << run.screen;
  }
  EXPECT_NE(Utility("usernew").screen.find("USERFILE.BTR created ok.\r\n"), std::string::npos);
  EXPECT_NE(Utility("fwdnew").screen.find("BULLFWDS.BTR created.\r\n"), std::string::npos);
}

// The demo builds its old files with the README's own commands.
TEST_F(Migration, DemoMakesItsFilesWithTheReadmeCommands) {
  std::string demo = ReadFileBytes(kSource / "examples/demo.sh");
  const std::vector<std::string> calls = ReadmeMigrationCalls();
  size_t found = 0;
  for (size_t at = 0; (at = demo.find("\nrm_tool ", at)) != std::string::npos; ++at) {
    size_t end = demo.find('\n', at + 1);
    std::string line = "rmutil " + demo.substr(at + 9, end - at - 9);
    if (line.rfind("rmutil create ", 0) != 0 && line.rfind("rmutil load ", 0) != 0) continue;
    ++found;
    EXPECT_NE(std::find(calls.begin(), calls.end(), line), calls.end()) << line;
  }
  EXPECT_EQ(found, 6u);
}

// rmutil(1) gives the same commands, so that an operator with only the man
// page brings the data over the same way.
TEST_F(Migration, ManPageGivesTheReadmeCommands) {
  ASSERT_FALSE(commands_.empty());
  std::string command = "MANWIDTH=200 LC_ALL=C man -l '" + (kSource / "docs/man/rmutil.1").string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string page;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) page.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);
  size_t section = page.find("Bringing data over from DOS");
  ASSERT_NE(section, std::string::npos);
  for (const std::string& line : ReadmeMigrationLines()) {
    EXPECT_NE(page.find(" " + line + "\n", section), std::string::npos) << line;
  }
}

// stat --spec fed back to create, and create --like, give the stored
// layout byte for byte, for every one of the seven files.
TEST_F(Migration, StatSpecAndCreateLikeReproduceEachLayout) {
  RunReadmeCommands();
  for (const DataFile& file : kDataFiles) {
    SCOPED_TRACE(file.name);
    ProgramInput stat;
    stat.arguments = {"stat", "--spec", file.name};
    ProgramRun spec = RunProgram("rmutil", scratch_.path(), stat);
    ASSERT_EQ(spec.exitCode, 0) << spec.errors;
    ASSERT_EQ(spec.screen.back(), '\n');
    ASSERT_EQ(RunShellLine(scratch_.path(), "rmutil create COPY.BTR " + spec.screen.substr(0, spec.screen.size() - 1)),
              0);
    ProgramInput like;
    like.arguments = {"create", "--like", file.name, "LIKE.BTR"};
    EXPECT_EQ(RunProgram("rmutil", scratch_.path(), like).exitCode, 0);

    Bytes original = StoredLayout(scratch_ / file.name);
    ASSERT_GT(original.size(), 16u);
    EXPECT_EQ(StoredLayout(scratch_ / "COPY.BTR"), original);
    EXPECT_EQ(StoredLayout(scratch_ / "LIKE.BTR"), original);
    EXPECT_TRUE(RecordsInPhysicalOrder(scratch_ / "LIKE.BTR").empty());
    fs::remove(scratch_ / "COPY.BTR");
    fs::remove(scratch_ / "LIKE.BTR");
  }
}

// A spec with a file flag set came through the call gate, not from create:
// printing its layout as arguments would make another file, so stat
// --spec says so, while create --like still copies it.
TEST(RmutilLayout, SpecThatCreateCannotWriteIsRefusedButCopiedByLike) {
  ScratchDirectory scratch;
  const recordmanager::KeySegment segment{1, 6, 0, 0};
  Bytes spec = recordmanager::EncodeCreationSpec(18, 1024, 1, std::span(&segment, 1));
  spec[10] = 0x01;  // file flags
  ASSERT_EQ(recordmanager::CreateFile((scratch / "ODD.BTR").string(), spec, false), recordmanager::kSuccess);

  ProgramInput stat;
  stat.arguments = {"stat", "--spec", "ODD.BTR"};
  ProgramRun run = RunProgram("rmutil", scratch.path(), stat);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.screen, "");
  EXPECT_NE(run.errors.find("--like"), std::string::npos) << run.errors;

  ProgramInput like;
  like.arguments = {"create", "--like", "ODD.BTR", "NEW.BTR"};
  ASSERT_EQ(RunProgram("rmutil", scratch.path(), like).exitCode, 0);
  EXPECT_EQ(StoredLayout(scratch / "NEW.BTR"), StoredLayout(scratch / "ODD.BTR"));
}

TEST(RmutilLayout, CreateLikeKeepsAnExistingFileAndNeedsItsModel) {
  ScratchDirectory scratch;
  const recordmanager::KeySegment segment{1, 6, 0, 0};
  Bytes spec = recordmanager::EncodeCreationSpec(18, 1024, 1, std::span(&segment, 1));
  ASSERT_EQ(recordmanager::CreateFile((scratch / "OLD.BTR").string(), spec, false), recordmanager::kSuccess);
  testsupport::WriteFileBytes(scratch / "KEEP.BTR", "precious");

  ProgramInput like;
  like.arguments = {"create", "--like", "OLD.BTR", "KEEP.BTR"};
  ProgramRun kept = RunProgram("rmutil", scratch.path(), like);
  EXPECT_EQ(kept.exitCode, 2);
  EXPECT_NE(kept.errors.find("--replace"), std::string::npos) << kept.errors;
  EXPECT_EQ(ReadFileBytes(scratch / "KEEP.BTR"), "precious");

  like.arguments = {"create", "--replace", "--like", "OLD.BTR", "KEEP.BTR"};
  EXPECT_EQ(RunProgram("rmutil", scratch.path(), like).exitCode, 0);
  EXPECT_EQ(StoredLayout(scratch / "KEEP.BTR"), spec);

  like.arguments = {"create", "--like", "MISSING.BTR", "NEW.BTR"};
  ProgramRun missing = RunProgram("rmutil", scratch.path(), like);
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.errors.find("MISSING.BTR"), std::string::npos) << missing.errors;
  EXPECT_FALSE(fs::exists(scratch / "NEW.BTR"));

  // The model names one file and the new file another: nothing else.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"create", "--like", "OLD.BTR"},
                                             {"create", "--like", "OLD.BTR", "A.BTR", "18"},
                                             {"stat", "--like", "OLD.BTR", "X"}}) {
    ProgramInput bad;
    bad.arguments = arguments;
    EXPECT_EQ(RunProgram("rmutil", scratch.path(), bad).exitCode, 2) << arguments.back();
  }
}

}  // namespace
