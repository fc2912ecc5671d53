// What ships beside the programs: the demo walk-through, the man pages and
// the install tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recordmanager/little_endian.h"
#include "recordmanager/record_manager.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;
using testsupport::WriteFileBytes;
using Bytes = std::vector<uint8_t>;

// Both roots are macros the build has to define, so the tests use the source and build trees they
// were compiled for, whatever the working directory is.
const fs::path kSource = BBS_SOURCE_DIR;
const fs::path kBuild = BBS_BINARY_DIR;

// This list drives the man page, licence, install and broken-build tests, so a name added here
// also needs a page in docs/man, a binary in the build's bin/ and an install rule.
const std::vector<std::string> kPrograms = {"mailfix",  "mailconv", "mailpurge", "usernew", "userconv",
                                            "bullconv", "fwdnew",   "fwdload",   "rmutil"};

using testsupport::CommandRun;
using testsupport::Quoted;
using testsupport::RunShell;

// Standard input is /dev/null, so a program that asks for input meets end of file instead of
// hanging the test. Standard error is merged into the output, which lets a failed assertion print
// all the script said.
CommandRun RunDemo(const fs::path& build, const fs::path& directory) {
  return RunShell("bash " + Quoted(kSource / "examples/demo.sh") + " " + Quoted(build) + " " + Quoted(directory) +
                  " </dev/null 2>&1");
}

// Walks the file along key 0 and returns copies of the records. A failed open is recorded as a
// test failure but yields an empty vector, so callers must check the size before they index the
// result.
std::vector<Bytes> RecordsInKeyOrder(const fs::path& file) {
  std::vector<Bytes> records;
  std::unique_ptr<recordmanager::RecordFile> opened;
  recordmanager::Status status = recordmanager::OpenFile(file.string(), recordmanager::kOpenReadOnly, opened);
  EXPECT_EQ(status, recordmanager::kSuccess) << file;
  if (status != recordmanager::kSuccess) return records;
  std::span<const uint8_t> record;
  // The span is only a view, so each record is copied before the next call and stays usable after
  // Close().
  for (status = opened->GetFirst(0, record); status == recordmanager::kSuccess; status = opened->GetNext(0, record)) {
    records.emplace_back(record.begin(), record.end());
  }
  // The loop stops at the first status that is not success. Only end of file means the walk was
  // complete; another status would leave a shortened list that looks valid.
  EXPECT_EQ(status, recordmanager::kEndOfFile) << file;
  opened->Close();
  return records;
}

// Trailing blanks are kept, which is why the expected names below are padded to six characters, as
// in "HUB   ". There is no range check: offset + length must lie within the record.
std::string Text(const Bytes& record, size_t offset, size_t length) {
  return std::string(record.begin() + offset, record.begin() + offset + length);
}

unsigned Word(const Bytes& record, size_t offset) { return LoadWordAt(&record[offset]); }

// Decodes a bitmap of 104 bits, 13 bytes starting at `offset`, with the lowest bit of each byte
// first. A first byte of 0x0E gives 1, 2 and 3; number 9 is bit 1 of the second byte. The record
// must hold at least offset + 13 bytes.
std::vector<unsigned> Members(const Bytes& record, size_t offset) {
  std::vector<unsigned> members;
  for (unsigned n = 0; n < 104; ++n) {
    // The shift binds tighter than `&`, so the wanted bit is moved to the bottom before it is
    // masked.
    if (record[offset + n / 8] >> (n % 8) & 1) members.push_back(n);
  }
  return members;
}

// One demo run shared by the tests that look at what it left behind.
class DemoRun : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the suite's first test. The demo gets a path inside the
  // scratch directory that does not exist yet, so the script makes it itself. The exit code is not
  // checked here; each test asserts it first.
  static void SetUpTestSuite() {
    scratch_ = new ScratchDirectory();
    directory_ = scratch_->path() / "demo";
    run_ = new CommandRun(RunDemo(kBuild, directory_));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete scratch_;
  }
  static std::string Screen(const std::string& program) { return ReadFileBytes(directory_ / (program + ".screen")); }

  // Static because GoogleTest builds a new fixture object for each test, while the run must
  // outlive them all. The tests share these files, so they may only read them.
  static ScratchDirectory* scratch_;
  static fs::path directory_;
  static CommandRun* run_;
};

ScratchDirectory* DemoRun::scratch_ = nullptr;
fs::path DemoRun::directory_;
CommandRun* DemoRun::run_ = nullptr;

TEST_F(DemoRun, EveryStepSucceedsAndEndsWithItsClosingLine) {
  // A failed run leaves files missing or incomplete, so the test stops here and prints the
  // script's output rather than a string of follow-on failures.
  ASSERT_EQ(run_->exitCode, 0) << run_->output;
  EXPECT_NE(run_->output.find("Demo finished: all 11 steps succeeded."), std::string::npos) << run_->output;
  // Two programs are absent here: fwdload, whose whole screen is compared in a test of its own,
  // and rmutil. The lines end in CR LF, as the programs write them.
  const std::map<std::string, std::string> closingLines = {
      {"bullconv", "Bull File conversion done!\r\n"}, {"fwdnew", "BULLFWDS.BTR created.\r\n"},
      {"usernew", "USERFILE.BTR created ok.\r\n"},    {"userconv", "User Conversion done!\r\n"},
      {"mailconv", "MAIL Conversion done!\r\n"},      {"mailfix", "Mail File repair done!\r\n"},
      {"mailpurge", "MAIL Purge done!\r\n"},
  };
  // Each line is looked for twice: in the program's saved screen and in the output of the script,
  // which must show that screen to the user.
  for (const auto& [program, line] : closingLines) {
    SCOPED_TRACE(program);
    std::string screen = Screen(program);
    EXPECT_NE(screen.find(line), std::string::npos) << screen;
    EXPECT_NE(run_->output.find(line), std::string::npos) << "the demo does not show the screen of " << program;
  }
}

TEST_F(DemoRun, StationsAreConvertedAndTheDuplicateNumberRefused) {
  ASSERT_EQ(run_->exitCode, 0) << run_->output;
  // STHOLD asks for number 2, which SOUTH holds, and the add is refused with status 5, the
  // duplicate key status. The list below therefore has SOUTH with 2 and no STHOLD.
  EXPECT_NE(Screen("bullconv").find("Converting: STHOLD - BBS# 2\r\nError adding STHOLD Status = 5\r\n"),
            std::string::npos);
  std::vector<std::pair<std::string, unsigned>> stations;
  for (const Bytes& record : RecordsInKeyOrder(directory_ / "BULLSTNS.BTR")) {
    stations.emplace_back(Text(record, 0, 6), Word(record, 6));
  }
  // The order is part of the check. Keys compare by byte value, so lower-case "west" comes after
  // the upper-case names.
  const std::vector<std::pair<std::string, unsigned>> expected = {{"EAST  ", 3}, {"FAR   ", 120}, {"HUB   ", 0},
                                                                  {"NORTH ", 1}, {"SOUTH ", 2},   {"west  ", 4}};
  EXPECT_EQ(stations, expected);
}

TEST_F(DemoRun, ForwardListIsLoadedForTheStationsFound) {
  ASSERT_EQ(run_->exitCode, 0) << run_->output;
  // The whole screen is compared, so a change of wording or order in fwdload shows up here. The
  // first station to list a name gives "Added" and later ones "Update": ALL is added for NORTH and
  // updated for SOUTH and EAST.
  EXPECT_EQ(Screen("fwdload"),
            "Enter Forward File Name : FWD.LST\r\n"
            "BBS: NORTH \r\n"
            "  - Added  ALL   \r\n"
            "  - Added  SALES \r\n"
            "  - Added  NEWS  \r\n"
            "BBS: SOUTH \r\n"
            "  - Update ALL   \r\n"
            "  - Added  SWAP  \r\n"
            "BBS: EAST  \r\n"
            "  - Update ALL   \r\n"
            "  - Added  LOCALA\r\n"
            "BBS: WEST  \r\n"
            "BBS: FAR   \r\n"
            "BBS: GHOST \r\n");
  // Keyed by the six-character name, with the bitmap read from byte 6. NORTH is 1, SOUTH 2 and
  // EAST 3, so ALL ends as {1, 2, 3}. WEST, FAR and GHOST add nothing: the station is stored as
  // "west", 120 lies beyond the 104 bits, and GHOST is not among the stations.
  std::map<std::string, std::vector<unsigned>> forwards;
  for (const Bytes& record : RecordsInKeyOrder(directory_ / "BULLFWDS.BTR")) {
    forwards[Text(record, 0, 6)] = Members(record, 6);
  }
  const std::map<std::string, std::vector<unsigned>> expected = {
      {"ALL   ", {1, 2, 3}}, {"LOCALA", {3}}, {"NEWS  ", {1}}, {"SALES ", {1}}, {"SWAP  ", {2}}};
  EXPECT_EQ(forwards, expected);
}

TEST_F(DemoRun, UsersAreConvertedAndTheSecondBobRefused) {
  ASSERT_EQ(run_->exitCode, 0) << run_->output;
  EXPECT_NE(Screen("userconv").find("Converting: BOB   \r\nError adding BOB    Status = 5\r\n"), std::string::npos);
  std::vector<std::pair<std::string, unsigned>> users;
  for (const Bytes& record : RecordsInKeyOrder(directory_ / "USERFILE.BTR")) {
    // The value after the name is read as a single byte here, not as a word as for the stations,
    // so BOB's 255 is the largest it can hold.
    users.emplace_back(Text(record, 0, 6), record[6]);
  }
  const std::vector<std::pair<std::string, unsigned>> expected = {
      {"ALICE ", 12}, {"BOB   ", 255}, {"CAROL ", 10}, {"SYSOP ", 9}, {"dave  ", 0}};
  EXPECT_EQ(users, expected);
}

TEST_F(DemoRun, MailIsConvertedRepairedWithAHeaderAndPurged) {
  ASSERT_EQ(run_->exitCode, 0) << run_->output;
  // The first 5 is the message number and the second the status: a second message 5 is refused as
  // a duplicate.
  EXPECT_NE(Screen("mailconv").find("Converting: 5\r\nError adding 5 Status = 5\r\n"), std::string::npos);
  EXPECT_NE(Screen("mailfix").find("Warning: Mail Next Msg# was caluculated!\r\nMail File repair done!\r\n"
                                   "Note: Next Msg# is 9\r\n\r\n"),
            std::string::npos);
  // MAILINDX.BTR is mailfix's output, put in place; MAILINDX.NEW mailpurge's copy of it.
  std::vector<Bytes> repaired = RecordsInKeyOrder(directory_ / "MAILINDX.BTR");
  std::vector<unsigned> numbers;
  for (const Bytes& record : repaired) numbers.push_back(Word(record, 0));
  // Record 0 is the header and sorts first, which is what lets repaired[0] stand for it below. The
  // other messages keep their numbers, gaps included; 7 does not move down to 4.
  EXPECT_EQ(numbers, (std::vector<unsigned>{0, 1, 2, 3, 7, 8}));
  ASSERT_FALSE(repaired.empty());
  EXPECT_EQ(Text(repaired[0], 18, 6), " HDR  ");
  // The header's next message number is one above the highest in the file, 8 + 1 = 9, and matches
  // the note on mailfix's screen.
  EXPECT_EQ(Word(repaired[0], 138), 9u);
  // Compares the number of records, their order and every byte, so the purge must have copied this
  // file unchanged.
  EXPECT_EQ(RecordsInKeyOrder(directory_ / "MAILINDX.NEW"), repaired);
}

TEST_F(DemoRun, DamagedMailIndexIsRecoveredWithoutTheDamagedRecord) {
  ASSERT_EQ(run_->exitCode, 0) << run_->output;
  const fs::path damaged = directory_ / "damaged";
  EXPECT_EQ(ReadFileBytes(damaged / "mailpurge.screen"), "MAILINDX.NEW created ok.\r\nCannot open MAILINDX.BTR!\r\n");
  std::vector<Bytes> intact = RecordsInKeyOrder(directory_ / "MAILINDX.BTR");
  // Guards the erase below. With the numbers 0, 1, 2, 3, 7, 8 in key order, index 3 is message 3.
  ASSERT_EQ(intact.size(), 6u);
  intact.erase(intact.begin() + 3);  // message 3, the one damaged
  // Both files must equal the intact index minus that one record, so neither a further loss nor a
  // changed byte passes.
  EXPECT_EQ(RecordsInKeyOrder(damaged / "MAILINDX.NEW"), intact);
  EXPECT_EQ(RecordsInKeyOrder(damaged / "MAILINDX.REC"), intact);
}

TEST(DemoScript, SampleUnloadFilesAreWhatTheirGeneratorWrites) {
  ScratchDirectory scratch;
  // Generates the samples afresh in a scratch directory and compares them byte for byte with the
  // stored ones. After a change to the generator, its new output has to be stored in examples/ as
  // well.
  CommandRun run =
      RunShell("python3 " + Quoted(kSource / "examples/make_samples.py") + " " + Quoted(scratch.path()) + " 2>&1");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* name :
       {"BBSBULL.unl", "BBSUSER.unl", "MAILFILE.unl", "MAILINDX.unl", "USERFILE.unl", "BULLSTNS.unl", "BULLFWDS.unl"}) {
    SCOPED_TRACE(name);
    std::string stored = ReadFileBytes(kSource / "examples" / name);
    // Two empty strings would compare equal, so the stored file must have content for the next
    // check to mean something.
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(ReadFileBytes(scratch / name), stored);
  }
}

// A build tree whose bin/ holds the real programs, but `broken` replaced by
// a script.
fs::path BuildWithBrokenProgram(const ScratchDirectory& scratch, const std::string& broken, const std::string& script) {
  // The tree lives inside `scratch`, so the caller must keep that object alive while it uses the
  // returned path.
  fs::path build = scratch / "build";
  fs::create_directories(build / "bin");
  for (const std::string& program : kPrograms) {
    fs::create_symlink(kBuild / "bin" / program, build / "bin" / program);
  }
  // The link has to go first: writing through it would overwrite the real program in the build
  // tree.
  fs::remove(build / "bin" / broken);
  WriteFileBytes(build / "bin" / broken, "#!/bin/sh\n" + script);
  // The new file is a script the demo must be able to execute, so it needs the execute bits.
  chmod((build / "bin" / broken).c_str(), 0755);
  return build;
}

TEST(DemoScript, StopsAtTheStepThatFails) {
  struct Case {
    std::string program;
    std::string script;
    std::string laterScreen;  // a step after the broken one, which must not run
  };
  // The cases cover both ways a step can fail: by a non-zero exit code, and by a screen that
  // reports an error while the exit code is 0.
  const std::vector<Case> cases = {
      {"mailconv", "echo crashed >&2\nexit 3\n", "mailfix.screen"},
      // The utilities end with 0 after a failure they report, so the screen counts too.
      {"userconv", "printf 'BTRIEVE.COM not loaded!\\r\\n'\nexit 0\n", "mailconv.screen"},
      {"fwdload", "printf 'Cannot open BULLFWDS.BTR!\\r\\n'\nexit 1\n", "usernew.screen"},
      {"rmutil", "exit 2\n", "bullconv.screen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // A fresh directory for each case, so a screen left by an earlier case cannot be taken for one
    // of this run.
    ScratchDirectory scratch;
    fs::path build = BuildWithBrokenProgram(scratch, c.program, c.script);
    CommandRun run = RunDemo(build, scratch / "demo");
    // The script must fail, say so and name the program. The missing later screen then shows that
    // it stopped instead of carrying on.
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("FAILED"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.program), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(scratch / "demo" / c.laterScreen)) << run.output;
  }
}

TEST(DemoScript, LeavesADirectoryItDidNotMakeAlone) {
  ScratchDirectory scratch;
  fs::create_directories(scratch / "mine");
  // A file under a name the demo itself uses, so a script that went ahead would replace it.
  WriteFileBytes(scratch / "mine" / "USERFILE.BTR", "precious");
  CommandRun run = RunDemo(kBuild, scratch / "mine");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_EQ(ReadFileBytes(scratch / "mine" / "USERFILE.BTR"), "precious");
  // Not only is the user's file intact; the refusal comes before the demo has put this file of its
  // own beside it.
  EXPECT_FALSE(fs::exists(scratch / "mine" / "BBSBULL.BTR"));
}

TEST(DemoScript, RunsAgainOverItsOwnDirectory) {
  ScratchDirectory scratch;
  ASSERT_EQ(RunDemo(kBuild, scratch / "demo").exitCode, 0);
  // The marker tells a cleared directory from one merely written over: it must be gone after the
  // second run, which still has to succeed.
  WriteFileBytes(scratch / "demo" / "leftover", "from the first run");
  CommandRun again = RunDemo(kBuild, scratch / "demo");
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_FALSE(fs::exists(scratch / "demo" / "leftover"));
}

// Every file each program reads, creates or replaces.
const std::map<std::string, std::vector<std::string>> kFilesTouched = {
    {"mailfix", {"MAILINDX.BTR", "MAILINDX.NEW"}},
    {"mailconv", {"MAILFILE.BTR", "MAILINDX.BTR"}},
    {"mailpurge", {"MAILINDX.BTR", "MAILINDX.NEW"}},
    {"usernew", {"USERFILE.BTR"}},
    {"userconv", {"BBSUSER.BTR", "USERFILE.BTR"}},
    {"bullconv", {"BBSBULL.BTR", "BULLSTNS.BTR"}},
    {"fwdnew", {"BULLFWDS.BTR"}},
    {"fwdload", {"forward list", "BULLSTNS.BTR", "BULLFWDS.BTR"}},
    {"rmutil", {"file", "newfile", "input", "output"}},
};

fs::path ManPage(const std::string& program) { return kSource / "docs/man" / (program + ".1"); }

// The library's page, in section 3.
const fs::path kLibraryPage = kSource / "docs/man/bbsrm.3";

std::string RenderedPage(const fs::path& page) {
  // The fixed width and locale keep the layout the same on each machine, which Section and
  // HasEntry depend on as they go by line starts and indents. `-l` renders the given file instead
  // of searching for an installed page.
  CommandRun run = RunShell("MANWIDTH=80 LC_ALL=C man -l " + Quoted(page));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  return run.output;
}

std::string Rendered(const std::string& program) { return RenderedPage(ManPage(program)); }

// The body of section `heading` of a rendered page: its lines up to the
// next heading, which is the next line that is not indented.
std::string Section(const std::string& page, const std::string& heading) {
  // The line ends on both sides make this match a whole line, so a heading's word inside the text
  // does not count. They are also the 2 added below to reach the body.
  size_t start = page.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  start += heading.size() + 2;
  size_t end = start;
  while (end < page.size()) {
    size_t lineEnd = page.find('\n', end);
    if (lineEnd == std::string::npos) lineEnd = page.size();
    // An empty line has lineEnd == end and does not close the section; only a line with text in
    // its first column does.
    bool isHeading = lineEnd > end && page[end] != ' ';
    if (isHeading) break;
    end = lineEnd + 1;
  }
  // If the last line has no line end, `end` is one past the size of the page, hence the min.
  return page.substr(start, std::min(end, page.size()) - start);
}

// Whether one of the section's entries is tagged `tag`: a line that begins
// with it at the section's indent, alone or followed by its text.
bool HasEntry(const std::string& section, const std::string& tag) {
  // Seven blanks are the indent man gives a section's body, so text indented deeper is not taken
  // for a tag.
  const std::string start = "       " + tag;
  for (size_t at = 0; at < section.size();) {
    size_t end = section.find('\n', at);
    if (end == std::string::npos) end = section.size();
    std::string line = section.substr(at, end - at);
    // rfind with position 0 tests for a prefix. The character after it must be a blank or the
    // line's end, so the tag "file" does not match a line that starts with "files". An empty
    // section has no entries and gives false.
    if (line.rfind(start, 0) == 0 && (line.size() == start.size() || line[start.size()] == ' ')) return true;
    at = end + 1;
  }
  return false;
}

// Runs of blanks and line ends as one blank: justified text pads with blanks.
std::string Squeezed(const std::string& text) {
  // Leading blanks are dropped, but one at the end can stay: "\n  a  b\n" becomes "a b ". Callers
  // therefore search for text or test a prefix instead of comparing the whole.
  std::string squeezed;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n';
    if (!blank)
      squeezed += c;
    else if (!squeezed.empty() && squeezed.back() != ' ')
      squeezed += ' ';
  }
  return squeezed;
}

TEST(ManPages, RenderWithoutWarnings) {
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program);
    ASSERT_TRUE(fs::exists(ManPage(program)));
    // The order of the redirections matters: standard error goes to the captured output first,
    // then standard output is discarded. What remains is the warnings alone, and it must be empty.
    CommandRun run =
        RunShell("MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l " + Quoted(ManPage(program)) + " 2>&1 >/dev/null");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
  }
}

TEST(ManPages, HaveTheirSectionsInOrder) {
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program);
    std::string page = Rendered(program);
    size_t at = 0;
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXIT STATUS", "COPYRIGHT", "SEE ALSO"}) {
      // Each search starts where the last heading was found, so a heading out of order counts as
      // missing. When one is missing `at` stays put, and the rest are still checked.
      size_t found = page.find(std::string("\n") + heading + "\n", at);
      EXPECT_NE(found, std::string::npos) << heading;
      if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(Squeezed(Section(page, "NAME")).rfind(program + " - ", 0), 0u) << Section(page, "NAME");
  }
}

TEST(ManPages, NameEveryFileTheProgramTouches) {
  for (const auto& [program, files] : kFilesTouched) {
    SCOPED_TRACE(program);
    std::string section = Section(Rendered(program), "FILES");
    for (const std::string& file : files) {
      EXPECT_TRUE(HasEntry(section, file)) << file << " in\n" << section;
    }
  }
}

// The man page and the program's own --help must agree on the files.
TEST(ManPages, AgreeWithTheProgramsHelp) {
  for (const auto& [program, files] : kFilesTouched) {
    // The names listed for rmutil, like "forward list" below, are descriptions rather than fixed
    // file names, so they are not looked for in the help text.
    if (program == "rmutil") continue;
    SCOPED_TRACE(program);
    ScratchDirectory scratch;
    testsupport::ProgramInput input;
    input.arguments = {"--help"};
    testsupport::ProgramRun run = RunProgram(program, scratch.path(), input);
    ASSERT_EQ(run.exitCode, 0);
    for (const std::string& file : files) {
      if (file == "forward list") continue;
      EXPECT_NE(run.screen.find(file), std::string::npos) << file << " in\n" << run.screen;
    }
    // Asking for help must not create files, so the directory the program ran in is still empty.
    EXPECT_TRUE(fs::is_empty(scratch.path()));
  }
}

TEST(LibraryManPage, RendersWithoutWarningsWithItsSectionsInOrder) {
  CommandRun run =
      RunShell("MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l " + Quoted(kLibraryPage) + " 2>&1 >/dev/null");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.output, "");
  const std::string page = RenderedPage(kLibraryPage);
  size_t at = 0;
  for (const char* heading :
       {"NAME", "LIBRARY", "SYNOPSIS", "DESCRIPTION", "RETURN VALUE", "CAVEATS", "EXAMPLES", "COPYRIGHT", "SEE ALSO"}) {
    size_t found = page.find(std::string("\n") + heading + "\n", at);
    EXPECT_NE(found, std::string::npos) << heading;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(Squeezed(Section(page, "NAME")).rfind("bbsrm - ", 0), 0u) << Section(page, "NAME");
  const std::string copyright = Squeezed(Section(page, "COPYRIGHT"));
  EXPECT_NE(copyright.find("Copyright (c) 2027 the BBS file utilities authors"), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("MIT License"), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("PREFIX/share/doc/bbsutils/LICENSE"), std::string::npos) << copyright;
  for (const char* caveat : {"Threads", "Processes", "fork", "The host process"}) {
    EXPECT_TRUE(HasEntry(Section(page, "CAVEATS"), caveat)) << caveat;
  }
}

// Every function the C header declares is in the synopsis, and every
// status it lists is explained, so that the page keeps up with the header.
TEST(LibraryManPage, ShowsEveryCallAndStatusOfTheHeader) {
  const std::string header = ReadFileBytes(kSource / "recordmanager/api/include/bbsrm/bbsrm.h");
  const std::string page = RenderedPage(kLibraryPage);
  const std::string synopsis = Section(page, "SYNOPSIS");
  const std::string statuses = Section(page, "RETURN VALUE");
  int calls = 0;
  // Each BBSRM_API marks a declaration. The name is found backwards from the next parenthesis, so
  // a return type that also starts with bbsrm_ is passed over for the name nearest the
  // parenthesis.
  for (size_t at = header.find("BBSRM_API "); at != std::string::npos; at = header.find("BBSRM_API ", at + 1)) {
    const size_t open = header.find('(', at);
    ASSERT_NE(open, std::string::npos);
    const size_t name = header.rfind("bbsrm_", open);
    if (name == std::string::npos || name < at) continue;  // the macro's own definition
    // The parenthesis stays in the search text, so a call whose name merely begins another's is
    // not found by way of the longer one.
    const std::string call = header.substr(name, open - name + 1);
    EXPECT_NE(synopsis.find(call), std::string::npos) << call;
    ++calls;
  }
  // A lower bound, so that the test cannot pass by finding no declarations, for instance after the
  // macro is renamed.
  EXPECT_GE(calls, 24);
  int listed = 0;
  const size_t enumStart = header.find("typedef enum bbsrm_status");
  const size_t enumEnd = header.find("} bbsrm_status;");
  // Looks only between the enum's start and its closing line. A status counts when its name is
  // followed by exactly " = ", so each one needs an explicit value in that spacing to be checked.
  for (size_t at = header.find("BBSRM_", enumStart); at < enumEnd; at = header.find("BBSRM_", at + 1)) {
    const size_t end = header.find_first_of(" =", at);
    const std::string status = header.substr(at, end - at);
    if (header.compare(end, 3, " = ") != 0) continue;  // a name in a comment
    EXPECT_TRUE(HasEntry(statuses, status)) << status << " in\n" << statuses;
    ++listed;
  }
  // As with the calls, this keeps a scan that matches too little from passing.
  EXPECT_GE(listed, 26);
}

// The project's licence, and each place a user looks for it.
TEST(License, IsMitAndNamedByTheReadmeAndEveryManPage) {
  const std::string license = ReadFileBytes(kSource / "LICENSE");
  EXPECT_EQ(license.rfind("MIT License\n\nCopyright (c) 2027 the BBS file utilities authors\n", 0), 0u) << license;
  EXPECT_NE(license.find("THE SOFTWARE IS PROVIDED \"AS IS\""), std::string::npos);
  // Squeezed so that the sentence is found wherever the README breaks its lines.
  const std::string readme = Squeezed(ReadFileBytes(kSource / "README.md"));
  EXPECT_NE(readme.find("MIT License, copyright 2027 the BBS file utilities authors: see LICENSE"), std::string::npos);
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program);
    std::string section = Squeezed(Section(Rendered(program), "COPYRIGHT"));
    EXPECT_NE(section.find("Copyright (c) 2027 the BBS file utilities authors"), std::string::npos) << section;
    EXPECT_NE(section.find("MIT License"), std::string::npos) << section;
    EXPECT_NE(section.find("PREFIX/share/doc/bbsutils/LICENSE"), std::string::npos) << section;
  }
}

TEST(Install, PutsEachProgramAndItsManPageUnderThePrefix) {
  ScratchDirectory scratch;
  // Installs from the existing build tree into a scratch prefix, so all programs must have been
  // built and the system's own directories are left alone.
  CommandRun run = RunShell("cmake --install " + Quoted(kBuild) + " --prefix " + Quoted(scratch.path()) + " 2>&1");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program);
    fs::path installed = scratch / "bin" / program;
    EXPECT_TRUE(fs::exists(installed));
    EXPECT_EQ(access(installed.c_str(), X_OK), 0);
    // The comparison is byte for byte, so the page must be installed as it stands in the source
    // tree, neither compressed nor edited on the way.
    EXPECT_EQ(ReadFileBytes(scratch / "share/man/man1" / (program + ".1")), ReadFileBytes(ManPage(program)));
  }
  EXPECT_EQ(ReadFileBytes(scratch / "share/man/man3/bbsrm.3"), ReadFileBytes(kLibraryPage));
}

}  // namespace
