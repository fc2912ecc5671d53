// rmutil run as an operator runs it: files made and checked through the
// record manager's C++ interface, screens and exit codes compared exactly.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "recordmanager/little_endian.h"
#include "recordmanager/record_manager.h"
#include "tests/support/program_runner.h"

namespace {

using testsupport::ProgramRun;
using testsupport::ReadFileBytes;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;
using testsupport::WriteFileBytes;

// Runs rmutil with its standard output going into a pipe whose reading end
// is already closed; returns the exit code (128 + signal for a death).
int RunIntoClosedPipe(const ScratchDirectory& directory, const std::vector<std::string>& arguments,
                      std::string& errors) {
  int screen[2], error[2];
  if (pipe(screen) != 0 || pipe(error) != 0) return -1;
  // Closed before the fork, so neither process holds a reading end. If the child inherited one,
  // its writes would fill the pipe and block instead of failing.
  close(screen[0]);
  pid_t child = fork();
  if (child == 0) {
    // An ignored signal stays ignored across execv. Setting the default here makes the program
    // start as from a shell, whatever the test runner did with SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    dup2(screen[1], 1);
    dup2(error[1], 2);
    close(screen[1]);
    close(error[0]);
    close(error[1]);
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // copied from the test process. 126 and 127 tell a failed chdir or execv from the program's
    // own exit codes.
    if (chdir(directory.path().c_str()) != 0) _exit(126);
    std::string path = testsupport::ProgramPath("rmutil").string();
    std::vector<std::string> words = {path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of `words`, which must not change or grow from here on.
    // execv needs the null pointer as the end of the list.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(screen[1]);
  // The parent's copy of the writing end must go, or the read loop below would never meet the end
  // of the file, even after the child has ended.
  close(error[1]);
  char buffer[512];
  ssize_t got;
  while ((got = read(error[0], buffer, sizeof buffer)) > 0) errors.append(buffer, static_cast<size_t>(got));
  close(error[0]);
  int status = 0;
  // Waited for after the error text is read to its end; the other way round, a child with more to
  // say than the pipe holds would block and both would wait for ever.
  waitpid(child, &status, 0);
  // A death by SIGPIPE, signal 13 on Linux, comes back as 128 + 13 = 141, so it cannot pass for a
  // quiet exit with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// File names in the arguments are taken relative to the scratch directory. Without `input` the
// program gets an empty standard input, which matters for a load that names no input file.
ProgramRun Rmutil(const ScratchDirectory& directory, std::vector<std::string> arguments,
                  const std::string& input = "") {
  testsupport::ProgramInput programInput;
  programInput.arguments = std::move(arguments);
  programInput.standardInput = input;
  return RunProgram("rmutil", directory.path(), programInput);
}

// Builds the text that load reads and save writes: the length in decimal, a comma, the raw bytes,
// CR LF. A record "AB" becomes "2,AB" and CR LF, and no byte inside a record is escaped. Tests
// pass endMark as false to append more input, to cut it short, or to end it without the mark.
std::string Unload(const std::vector<std::string>& records, bool endMark = true) {
  std::string text;
  for (const std::string& record : records) text += std::to_string(record.size()) + "," + record + "\r\n";
  if (endMark) text += '\x1a';
  return text;
}

// The records of a file, read as a program would read them: in key order or
// in physical order. `status` gets the first status that ended the walk
// other than the end of the file.
std::vector<std::string> ReadRecords(const std::filesystem::path& path, int keyNumber, bool physical,
                                     int openMode = recordmanager::kOpenReadOnly,
                                     recordmanager::Status* status = nullptr) {
  std::vector<std::string> records;
  std::unique_ptr<recordmanager::RecordFile> file;
  recordmanager::Status opened = recordmanager::OpenFile(path.string(), openMode, file);
  if (status) *status = opened;
  // A file that cannot be opened gives an empty list, just as an empty file does; a caller that
  // must tell them apart passes `status`.
  if (opened != recordmanager::kSuccess) return records;
  std::span<const uint8_t> record;
  // The physical walk has no separate first call: StepNext on a file just opened gives the first
  // record. `keyNumber` plays no part in it.
  recordmanager::Status read = physical ? file->StepNext(record) : file->GetFirst(keyNumber, record);
  while (read == recordmanager::kSuccess) {
    // The bytes are copied out before the next read is made, so the list does not depend on what
    // the span points to afterwards.
    records.emplace_back(reinterpret_cast<const char*>(record.data()), record.size());
    read = physical ? file->StepNext(record) : file->GetNext(keyNumber, record);
  }
  // Reaching the end is how a whole walk finishes, so `status` then keeps the success of the open.
  // Another status, such as the I/O error of a damaged file, replaces it.
  if (status && read != recordmanager::kEndOfFile) *status = read;
  file->Close();
  return records;
}

// An 18-byte record: a unique 6-character name, a 2-byte binary group
// (duplicates), then bytes the unload format must carry untouched.
std::string MakeRecord(int number, uint16_t group) {
  std::string record(18, '\0');
  // Adding 10000 keeps the number at five digits for 0 to 89999, so the name fills its six bytes
  // and sorts as text in numeric order: 0 gives R10000, 37 gives R10037.
  std::string name = "R" + std::to_string(10000 + number);
  record.replace(0, 6, name);
  // Offset 6 here is position 7 in the create arguments, where positions count from 1.
  StoreWordAt(reinterpret_cast<uint8_t*>(&record[6]), group);
  const char awkward[] = {'\r', '\n', '\x1a', ',', '\0', '\xff', '9', ' '};
  // The number shifts where the eight-byte pattern starts: record 0 has CR at offset 8, record 1
  // has LF there. Commas, digits and the end mark thus turn up at changing places, and a loader
  // that searched for separators instead of counting bytes would go astray.
  for (size_t i = 8; i < 18; ++i) record[i] = awkward[(static_cast<size_t>(number) + i) % sizeof awkward];
  return record;
}

// Matches what MakeRecord lays out: a unique key over the six-byte name, then key 1 over the
// two-byte group, which may repeat. A change to one needs the same change in the other.
const std::vector<std::string> kTestFileSpec = {"18", "1024", "1:6:0", "7:2:0x0005"};

std::vector<std::string> CreateArguments(const std::string& name, std::vector<std::string> spec = kTestFileSpec) {
  std::vector<std::string> arguments = {"create", name};
  arguments.insert(arguments.end(), spec.begin(), spec.end());
  return arguments;
}

// Records in an order that is neither key 0's nor key 1's.
std::vector<std::string> ShuffledRecords(int count) {
  std::vector<std::string> records;
  for (int i = 0; i < count; ++i) {
    // As 37 is prime and does not divide count, each number from 0 to count - 1 comes up once.
    // With a count of 100 the order starts 0, 37, 74, 11.
    int number = (i * 37) % count;  // count is not a multiple of 37
    // Number 37 gives 407 % 7 + 1 * 256 = 257. The group has at most 7 * 3 = 21 values, so a long
    // list has many duplicates, and values above 255 make numeric order differ from the order of
    // the stored little-endian bytes.
    records.push_back(MakeRecord(number, static_cast<uint16_t>((number * 11) % 7 + (number % 3) * 256)));
  }
  return records;
}

TEST(RmutilTest, HelpAndUsage) {
  ScratchDirectory directory;
  ProgramRun help = Rmutil(directory, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // rfind with a start of 0 can match at the beginning alone, so comparing its result with 0 asks
  // whether the text starts with this line.
  EXPECT_EQ(help.screen.rfind("usage: rmutil create [--replace] FILE RECORD_LENGTH PAGE_SIZE SEGMENT...\n", 0), 0u);
  EXPECT_NE(help.screen.find("key 0"), std::string::npos);  // the order save uses by default
  EXPECT_TRUE(help.errors.empty());

  // A usage error is one line that points to --help, not the whole usage.
  struct Refused {
    std::vector<std::string> arguments;
    const char* line;
  };
  // The third and fourth cases show a bad option refused both in place of a command and after a
  // good one. F does not exist, so `stat F --bogus` must fail on the option before it looks for
  // the file.
  for (const Refused& c : {Refused{{}, "rmutil: no command given; see rmutil --help\n"},
                           Refused{{"frobnicate", "F"}, "rmutil: unknown command 'frobnicate'; see rmutil --help\n"},
                           Refused{{"--bogus"}, "rmutil: unknown option '--bogus'; see rmutil --help\n"},
                           Refused{{"stat", "F", "--bogus"}, "rmutil: unknown option '--bogus'; see rmutil --help\n"},
                           Refused{{"stat"}, "rmutil: usage: rmutil stat [--spec] FILE; see rmutil --help\n"}}) {
    ProgramRun run = Rmutil(directory, c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.line;
    EXPECT_TRUE(run.screen.empty()) << c.line;
    EXPECT_EQ(run.errors, c.line);
  }
  // Known commands with too few or too many arguments, with two orders at once, or with an option
  // of another command. The first word picks the usage line expected.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"stat"},
                                             {"stat", "A", "B"},
                                             {"save", "F", "--key", "1", "--physical"},
                                             {"load", "F", "I", "J"},
                                             {"recover", "F"},
                                             {"create", "F", "18", "1024"},
                                             {"stat", "F", "--replace"}}) {
    ProgramRun run = Rmutil(directory, arguments);
    EXPECT_EQ(run.exitCode, 2) << (arguments.empty() ? "" : arguments[0]);
    EXPECT_TRUE(run.screen.empty());
    EXPECT_EQ(run.errors.rfind("rmutil: usage: rmutil " + arguments[0], 0), 0u) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_NE(run.errors.find("; see rmutil --help\n"), std::string::npos) << run.errors;
  }
  // The refused create, load, save and recover commands above name files, and none of them may
  // have been made.
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

TEST(RmutilTest, VersionLikeTheUtilities) {
  ScratchDirectory directory;
  ProgramRun version = Rmutil(directory, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // regex_match must cover the whole output, so extra text or a second line fails the test as
  // well.
  EXPECT_TRUE(std::regex_match(version.screen, std::regex("rmutil [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.screen;
  EXPECT_EQ(version.errors, "");
  // The same version as the utilities'.
  ProgramRun utility = RunProgram("mailfix", directory.path(), {{"--version"}, "", ""});
  // Cutting at the first space drops the program's name, so "rmutil 1.2.3" and "mailfix 1.2.3"
  // would compare equal.
  EXPECT_EQ(version.screen.substr(version.screen.find(' ')), utility.screen.substr(utility.screen.find(' ')));
}

// `rmutil dump F | head`: the reader going away is no failure, as for cat.
TEST(RmutilTest, DumpAndSaveIntoAClosedPipeEndQuietly) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, CreateArguments("DATA.BTR")).exitCode, 0);
  // Far more than a pipe holds, so that the writes meet the closed end.
  ASSERT_EQ(Rmutil(directory, {"load", "DATA.BTR"}, Unload(ShuffledRecords(20000))).exitCode, 0);
  // An unload of 20000 records takes 20000 * 23 = 460000 bytes and the end mark. The last case
  // names standard output as "-", which must behave like leaving the output out.
  for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
           {"dump", "DATA.BTR"}, {"save", "DATA.BTR"}, {"save", "DATA.BTR", "-", "--physical"}}) {
    std::string errors;
    // Neither a death by the signal, which would give 141, nor a write error with exit code 2 is
    // accepted.
    EXPECT_EQ(RunIntoClosedPipe(directory, arguments, errors), 0) << arguments[0];
    EXPECT_EQ(errors, "") << arguments[0];
  }
}

TEST(RmutilTest, CreateRefusesBadSpecsAndWritesNothing) {
  struct Case {
    std::vector<std::string> spec;
    const char* messagePart;
  };
  // Some specs are refused with a message that names the bad argument, others with the status
  // number of the failed create. Segments count from 0 in the messages: the bad flags in "7:2:zz"
  // belong to segment 1, the second one.
  const Case cases[] = {
      {{"abc", "1024", "1:6:0"}, "record length"},   {{"18", "0x", "1:6:0"}, "page size"},
      {{"18", "1024", "1:6"}, "POS:LEN:FLAGS"},      {{"18", "1024", "1:6:0", "7:2:zz"}, "segment 1: bad key flags"},
      {{"18", "1024", "1:6:0:0x100"}, "null value"}, {{"18", "1024", "1:6:0", "7:2:0x0010"}, "0x0010"},
      {{"70000", "1024", "1:6:0"}, "record length"}, {{"18", "1000", "1:6:0"}, "status 24"},
      {{"2", "1024", "1:1:0"}, "status 28"},         {{"18", "1024", "1:0:0"}, "status 29"},
  };
  for (const Case& c : cases) {
    // A directory for each case, so that the test for emptiness below judges this spec alone.
    ScratchDirectory directory;
    ProgramRun run = Rmutil(directory, CreateArguments("BAD.BTR", c.spec));
    EXPECT_EQ(run.exitCode, 2) << c.messagePart;
    EXPECT_EQ(run.errors.rfind("rmutil: ", 0), 0u) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_NE(run.errors.find(c.messagePart), std::string::npos) << run.errors;
    EXPECT_TRUE(std::filesystem::is_empty(directory.path())) << c.messagePart;
  }
}

// The operator is told which directory to fix, not of an I/O error: one
// not there, and one the user may not write (as another account, running a
// copy of rmutil it can reach).
TEST(RmutilTest, CreateNamesAMissingOrForbiddenDirectoryByItsStatus) {
  ScratchDirectory directory;
  ProgramRun missing = Rmutil(directory, CreateArguments("NOSUCH/NEW.BTR"));
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.errors, "rmutil: NOSUCH/NEW.BTR: create failed: status 12 (no such file)\n");
  // Create must not make the missing directory NOSUCH either.
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));

  struct passwd* nobody = getpwnam("nobody");
  // The skip stands after the missing directory has been tested, so that half runs on any account.
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "the forbidden directory needs root and an account nobody";
  ScratchDirectory programs;
  // The other account must be able to enter this directory to run the copy. copy_file keeps the
  // permission bits, so the copy stays executable.
  ASSERT_EQ(chmod(programs.path().c_str(), 0755), 0);
  std::filesystem::copy_file(testsupport::ProgramPath("rmutil"), programs / "rmutil");
  // Owned by root with mode 0755, the directory can be entered by the other account but not
  // written, so the refusal comes from making the file and not from reaching the place.
  ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
  testsupport::ProgramStart start;
  start.userId = static_cast<int>(nobody->pw_uid);
  start.program = programs / "rmutil";
  ProgramRun forbidden = RunProgram("rmutil", directory.path(), {CreateArguments("NEW.BTR"), "", ""}, start);
  EXPECT_EQ(forbidden.exitCode, 2);
  EXPECT_EQ(forbidden.errors, "rmutil: NEW.BTR: create failed: status 46 (access denied)\n");
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

TEST(RmutilTest, CreateKeepsAnExistingFileUnlessToldToReplaceIt) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, CreateArguments("users.btr")).exitCode, 0);
  std::vector<std::string> records = {MakeRecord(1, 0), MakeRecord(2, 0)};
  ASSERT_EQ(Rmutil(directory, {"load", "users.btr"}, Unload(records)).exitCode, 0);

  // The same name but for letter case is the same file, as it is for the
  // record manager.
  for (const char* name : {"users.btr", "USERS.BTR"}) {
    // The spec differs from the file's own, so a create that went through would lose the records
    // compared below.
    ProgramRun refused = Rmutil(directory, CreateArguments(name, {"20", "512", "1:2:0"}));
    EXPECT_EQ(refused.exitCode, 2) << name;
    EXPECT_NE(refused.errors.find("--replace"), std::string::npos) << refused.errors;
    EXPECT_EQ(ReadRecords(directory / "users.btr", 0, false), records) << name;
  }

  ProgramRun replaced = Rmutil(directory, {"create", "--replace", "USERS.BTR", "20", "512", "1:2:0"});
  EXPECT_EQ(replaced.exitCode, 0) << replaced.errors;
  // Replaced under USERS.BTR and read back under users.btr: the old file must be gone, not left
  // beside a new one that differs in letter case.
  EXPECT_TRUE(ReadRecords(directory / "users.btr", 0, false).empty());
  ProgramRun stat = Rmutil(directory, {"stat", "users.btr"});
  EXPECT_EQ(stat.screen,
            "record length: 20\npage size: 512\nkeys: 1\nrecords: 0\nclosed cleanly: yes\n"
            "key 0 segment 0: position 1 length 2 flags 0x0000 null 0x00\n");
}

TEST(RmutilTest, LoadThenSaveGivesTheSameBytesInEachOrder) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, CreateArguments("DATA.BTR")).exitCode, 0);
  // Enough records for a save in key order to format them in several
  // stretches, on several threads.
  const std::vector<std::string> records = ShuffledRecords(20000);
  WriteFileBytes(directory / "in.unl", Unload(records));

  ProgramRun load = Rmutil(directory, {"load", "DATA.BTR", "in.unl"});
  EXPECT_EQ(load.exitCode, 0) << load.errors;
  EXPECT_EQ(load.screen, "20000 records loaded\n");
  EXPECT_TRUE(load.errors.empty());

  // Physical order is the order of the load: the input comes back whole.
  ProgramRun physical = Rmutil(directory, {"save", "DATA.BTR", "--physical"});
  EXPECT_EQ(physical.exitCode, 0);
  // Compared inside EXPECT_TRUE, here and below, so that a mismatch does not print two texts of
  // 460000 bytes.
  EXPECT_TRUE(physical.screen == Unload(records));

  std::vector<std::string> byName = records;
  // The names are unique, so no two records compare equal and a plain sort has one possible
  // result; the groups further down need a stable one.
  std::sort(byName.begin(), byName.end(),
            [](const std::string& a, const std::string& b) { return a.substr(0, 6) < b.substr(0, 6); });
  // No order is given, so this also pins key 0 as the default.
  ProgramRun keyZero = Rmutil(directory, {"save", "DATA.BTR", "out.unl"});
  EXPECT_EQ(keyZero.exitCode, 0) << keyZero.errors;
  EXPECT_TRUE(keyZero.screen.empty());
  EXPECT_TRUE(ReadFileBytes(directory / "out.unl") == Unload(byName));

  // Key 1 is a binary integer with duplicates: numeric order, and the
  // records of one value in the order they were inserted.
  auto group = [](const std::string& r) { return LoadWordAt(reinterpret_cast<const uint8_t*>(&r[6])); };
  std::vector<std::string> byGroup = records;
  // Starting from the order of the load, a stable sort leaves records of one group in the order
  // they were inserted, which is the order key 1 must give them.
  std::stable_sort(byGroup.begin(), byGroup.end(),
                   [&](const std::string& a, const std::string& b) { return group(a) < group(b); });
  ProgramRun keyOne = Rmutil(directory, {"save", "DATA.BTR", "-", "--key", "1"});
  EXPECT_EQ(keyOne.exitCode, 0) << keyOne.errors;
  EXPECT_TRUE(keyOne.screen == Unload(byGroup));

  // Loaded back into a fresh file, the unload reproduces itself.
  ASSERT_EQ(Rmutil(directory, CreateArguments("COPY.BTR")).exitCode, 0);
  ProgramRun reload = Rmutil(directory, {"load", "COPY.BTR", "-"}, ReadFileBytes(directory / "out.unl"));
  EXPECT_EQ(reload.exitCode, 0) << reload.errors;
  // Physical order follows the load, so the copy gives back the order of its input, by name, and
  // not that of the first file.
  EXPECT_TRUE(Rmutil(directory, {"save", "COPY.BTR", "--physical"}).screen == Unload(byName));
}

TEST(RmutilTest, AnEmptyFileSavesAsTheEndMarkAlone) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, CreateArguments("EMPTY.BTR")).exitCode, 0);
  // The empty list tests the default order, the others a key with duplicates and the physical
  // walk.
  for (const std::vector<std::string>& order :
       std::vector<std::vector<std::string>>{{}, {"--key", "1"}, {"--physical"}}) {
    std::vector<std::string> save = {"save", "EMPTY.BTR"}, dump = {"dump", "EMPTY.BTR"};
    save.insert(save.end(), order.begin(), order.end());
    dump.insert(dump.end(), order.begin(), order.end());
    ProgramRun saved = Rmutil(directory, save);
    EXPECT_EQ(saved.exitCode, 0) << saved.errors;
    EXPECT_EQ(saved.screen, "\x1a");
    ProgramRun dumped = Rmutil(directory, dump);
    EXPECT_EQ(dumped.exitCode, 0) << dumped.errors;
    // The end mark belongs to the unload format; a dump of no records prints nothing.
    EXPECT_EQ(dumped.screen, "");
  }
}

TEST(RmutilTest, SaveOfAnInvalidKeyOrAMissingFileFails) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, CreateArguments("DATA.BTR")).exitCode, 0);
  // The file has keys 0 and 1, so it opens and the failure comes from the key number.
  ProgramRun badKey = Rmutil(directory, {"save", "DATA.BTR", "out.unl", "--key", "5"});
  EXPECT_EQ(badKey.exitCode, 2);
  EXPECT_NE(badKey.errors.find("status 6"), std::string::npos) << badKey.errors;

  ProgramRun missing = Rmutil(directory, {"save", "NONE.BTR", "other.unl"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.errors.find("status 12"), std::string::npos) << missing.errors;
  // Nothing to save: the output is not even made.
  EXPECT_FALSE(std::filesystem::exists(directory / "other.unl"));
}

TEST(RmutilTest, SaveNeverWritesOverTheFileItReads) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, CreateArguments("DATA.BTR")).exitCode, 0);
  std::vector<std::string> records = ShuffledRecords(20);
  ASSERT_EQ(Rmutil(directory, {"load", "DATA.BTR"}, Unload(records)).exitCode, 0);
  // A second name for the same inode: comparing paths would not show that this output is the
  // input, so the files themselves must be compared.
  std::filesystem::create_hard_link(directory / "DATA.BTR", directory / "LINK.BTR");
  for (const char* output : {"DATA.BTR", "./DATA.BTR", "LINK.BTR"}) {
    ProgramRun run = Rmutil(directory, {"save", "DATA.BTR", output});
    EXPECT_EQ(run.exitCode, 2) << output;
    EXPECT_NE(run.errors.find("itself"), std::string::npos) << run.errors;
  }
  // Read after all three attempts, so a save that emptied or changed the file before refusing
  // would show here.
  EXPECT_EQ(ReadRecords(directory / "DATA.BTR", 0, true), records);
}

TEST(RmutilTest, SaveReplacesWhatTheOutputHeldBefore) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, CreateArguments("DATA.BTR")).exitCode, 0);
  const std::vector<std::string> records = ShuffledRecords(30);
  ASSERT_EQ(Rmutil(directory, {"load", "DATA.BTR"}, Unload(records)).exitCode, 0);
  for (const char* order : {"--physical", "--key"}) {
    // Far longer than the new content of 30 * 23 + 1 = 691 bytes; if the old text were overwritten
    // from the start and not replaced, a tail of x would remain.
    WriteFileBytes(directory / "out.unl", std::string(100000, 'x'));
    std::vector<std::string> arguments = {"save", "DATA.BTR", "out.unl", order};
    if (std::string(order) == "--key") arguments.push_back("1");
    ProgramRun run = Rmutil(directory, arguments);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    // The third character tells the orders apart, p in "--physical" and k in "--key". Key 1 goes
    // to ReadRecords in both cases, but the physical walk ignores it.
    EXPECT_TRUE(ReadFileBytes(directory / "out.unl") == Unload(ReadRecords(directory / "DATA.BTR", 1, order[2] == 'p')))
        << order;
  }
}

TEST(RmutilTest, SaveToAFullDiskFails) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, CreateArguments("DATA.BTR")).exitCode, 0);
  ASSERT_EQ(Rmutil(directory, {"load", "DATA.BTR"}, Unload(ShuffledRecords(50))).exitCode, 0);
  testsupport::ProgramInput input;
  input.arguments = {"save", "DATA.BTR"};
  // On Linux a write to /dev/full fails as on a full disk. The unload is just 50 * 23 + 1 = 1151
  // bytes, so an error that shows up only when buffered output is flushed must be reported too.
  input.standardOutputPath = "/dev/full";
  ProgramRun run = RunProgram("rmutil", directory.path(), input);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.errors.find("standard output"), std::string::npos) << run.errors;
}

TEST(RmutilTest, LoadReportsRefusedRecordsAndGoesOn) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, CreateArguments("DATA.BTR")).exitCode, 0);
  const std::string first = MakeRecord(1, 0), second = MakeRecord(2, 0), third = MakeRecord(3, 1);
  std::string duplicate = first;
  // The name decides, as key 0 allows no duplicates: the record is refused although its bytes
  // differ from the first one's.
  duplicate[17] = 'x';  // same name, other bytes
  // One byte too few here and one too many below; the length in the unload line is true in both
  // cases, so the format is sound and it is the file that refuses the record.
  const std::string shortRecord = first.substr(0, 17);
  const std::string longRecord = third + "!";
  ProgramRun load = Rmutil(directory, {"load", "DATA.BTR"},
                           Unload({first, duplicate, second, shortRecord, longRecord, third}, false));
  // Refused records give 1, where input that cannot be read on gives 2. This input has no end
  // mark, and that alone is no error when it ends after a whole record.
  EXPECT_EQ(load.exitCode, 1) << load.errors;
  // The numbers count the records of the input, refused ones included: the short one is the fourth
  // although just two were loaded before it.
  EXPECT_EQ(load.screen,
            "record 2: status 5\n"
            "record 4: status 22\n"
            "record 5: status 22\n"
            "3 records loaded\n");
  EXPECT_TRUE(load.errors.empty()) << load.errors;
  EXPECT_EQ(ReadRecords(directory / "DATA.BTR", 0, true), (std::vector<std::string>{first, second, third}));
}

TEST(RmutilTest, MalformedInputStopsTheLoadAndKeepsWhatCameBefore) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, CreateArguments("DATA.BTR")).exitCode, 0);
  const std::string first = MakeRecord(1, 0), second = MakeRecord(2, 0), third = MakeRecord(3, 0);
  // Each good record takes 23 bytes ("18," + 18 + CR LF); the third says
  // 18 but holds 17 before its line end, so where its CR LF should be
  // (46 + 3 + 18) stands the LF.
  std::string input = Unload({first, second}, false) + "18," + third.substr(0, 17) + "\r\n" + Unload({third});
  // A whole, sound record follows the broken one. It must not be loaded, since after a wrong
  // length there is no telling where the next record starts.
  ProgramRun load = Rmutil(directory, {"load", "DATA.BTR", "-"}, input);
  EXPECT_EQ(load.exitCode, 2);
  EXPECT_EQ(load.screen, "2 records loaded\n");
  EXPECT_EQ(load.errors,
            "rmutil: standard input: malformed input at record 3, byte offset 67: expected CR LF after the "
            "record's bytes\n");
  EXPECT_EQ(ReadRecords(directory / "DATA.BTR", 0, true), (std::vector<std::string>{first, second}));

  // Ten bytes hold "18," and seven of the eighteen bytes promised, so the error stands at offset
  // 10, the end of the input. Record numbers start again at 1 with each load.
  WriteFileBytes(directory / "cut.unl", Unload({third}, false).substr(0, 10));
  ProgramRun cut = Rmutil(directory, {"load", "DATA.BTR", "cut.unl"});
  EXPECT_EQ(cut.exitCode, 2);
  EXPECT_EQ(cut.errors, "rmutil: cut.unl: malformed input at record 1, byte offset 10: input ends inside a record\n");
  EXPECT_EQ(cut.screen, "0 records loaded\n");
}

// An input far longer than it holds records (here two terabytes, all but
// the first line a hole) is read and reported like any other: its length
// only hints at how many records to make room for.
TEST(RmutilTest, AnInputOfAHugeLengthIsReadNotTrusted) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, CreateArguments("DATA.BTR")).exitCode, 0);
  const std::string first = MakeRecord(1, 0);
  WriteFileBytes(directory / "huge.unl", Unload({first}, false));
  // Truncating to a greater length adds zeros without storing them, so 2 * 2^40 bytes take up
  // hardly any disk space.
  if (truncate((directory / "huge.unl").c_str(), off_t{2} << 40) != 0) {
    GTEST_SKIP() << "this file system holds no file of two terabytes";
  }
  ProgramRun load = Rmutil(directory, {"load", "DATA.BTR", "huge.unl"});
  EXPECT_EQ(load.exitCode, 2);
  EXPECT_EQ(load.screen, "1 record loaded\n");
  // The zeros after the first line are no length in decimal, so the load stops at the second
  // record and does not read through the hole.
  EXPECT_NE(load.errors.find("rmutil: huge.unl: malformed input at record 2"), std::string::npos) << load.errors;
  EXPECT_EQ(ReadRecords(directory / "DATA.BTR", 0, true), (std::vector<std::string>{first}));
}

TEST(RmutilTest, LoadOfAMissingInputLeavesTheFileAlone) {
  ScratchDirectory directory;
  ProgramRun run = Rmutil(directory, {"load", "DATA.BTR", "nothing.unl"});
  EXPECT_EQ(run.exitCode, 2);
  // DATA.BTR does not exist either, yet the message names the input: a missing input is reported
  // before the record file is.
  EXPECT_EQ(run.errors, "rmutil: nothing.unl: No such file or directory\n");
  ProgramRun noFile = Rmutil(directory, {"load", "DATA.BTR"}, Unload({MakeRecord(1, 0)}));
  EXPECT_EQ(noFile.exitCode, 2);
  // The input is good this time, so the missing file is what fails; load does not create one.
  EXPECT_EQ(noFile.errors, "rmutil: DATA.BTR: open failed: status 12 (no such file)\n");
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

TEST(RmutilTest, StatDescribesKeysAndSegments) {
  ScratchDirectory directory;
  // Flag 0x0010 says that the next segment belongs to the same key. It is set in the first and
  // fourth segments (0x0019 contains it), so five segments make three keys. The record length 0x20
  // shows that numbers may be given in hex; stat prints it as 32.
  ASSERT_EQ(Rmutil(directory, {"create", "MAIL.BTR", "0x20", "2048", "1:6:0x0010", "7:2:0x0004", "9:4:0x0003",
                               "13:2:0x0019:0x20", "15:3:0x0009:0x20"})
                .exitCode,
            0);
  std::vector<std::string> records = {std::string(32, 'a'), std::string(32, 'b'), std::string(32, 'c')};
  ASSERT_EQ(Rmutil(directory, {"load", "MAIL.BTR"}, Unload(records)).exitCode, 0);
  // The name in lower case must find MAIL.BTR.
  ProgramRun stat = Rmutil(directory, {"stat", "mail.btr"});
  EXPECT_EQ(stat.exitCode, 0) << stat.errors;
  EXPECT_EQ(stat.screen,
            "record length: 32\n"
            "page size: 2048\n"
            "keys: 3\n"
            "records: 3\n"
            "closed cleanly: yes\n"
            "key 0 segment 0: position 1 length 6 flags 0x0010 null 0x00\n"
            "key 0 segment 1: position 7 length 2 flags 0x0004 null 0x00\n"
            "key 1 segment 0: position 9 length 4 flags 0x0003 null 0x00\n"
            "key 2 segment 0: position 13 length 2 flags 0x0019 null 0x20\n"
            "key 2 segment 1: position 15 length 3 flags 0x0009 null 0x20\n");
}

TEST(RmutilTest, DumpShowsEveryRecordInHexAndCharacters) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, {"create", "D.BTR", "20", "512", "1:2:0"}).exitCode, 0);
  // The length 8 is given because the text holds a zero byte, at which a plain literal would end.
  // 2 + 8 + 10 makes the 20 bytes of a record.
  std::string second = "AB" + std::string("\x00\x01\x7f\x80\xff \r\n", 8) + "0123456789";
  // Loaded first but last by key, so the two orders below come out reversed and cannot be mistaken
  // for each other.
  std::string first = "ZZ" + std::string(18, '-');
  ASSERT_EQ(Rmutil(directory, {"load", "D.BTR"}, Unload({first, second})).exitCode, 0);

  // The % stands where the record number goes, as the same record has another number in each
  // order. The second line is padded so that its character column lines up with the first.
  const std::string firstDump =
      "record %: 20 bytes\n"
      "0000  5A 5A 2D 2D 2D 2D 2D 2D  2D 2D 2D 2D 2D 2D 2D 2D  |ZZ--------------|\n"
      "0010  2D 2D 2D 2D                                       |----|\n";
  // Bytes 00, 01, 7F, 80, FF, CR and LF show as dots, while the space, 20, shows as itself.
  const std::string secondDump =
      "record %: 20 bytes\n"
      "0000  41 42 00 01 7F 80 FF 20  0D 0A 30 31 32 33 34 35  |AB..... ..012345|\n"
      "0010  36 37 38 39                                       |6789|\n";
  auto numbered = [](std::string text, char number) {
    text[text.find('%')] = number;
    return text;
  };
  ProgramRun byKey = Rmutil(directory, {"dump", "D.BTR"});
  EXPECT_EQ(byKey.exitCode, 0);
  // The number is the place in the walk and not part of the record: the AB record is 1 by key and
  // 2 in physical order.
  EXPECT_EQ(byKey.screen, numbered(secondDump, '1') + numbered(firstDump, '2'));
  ProgramRun physical = Rmutil(directory, {"dump", "D.BTR", "--physical"});
  EXPECT_EQ(physical.exitCode, 0);
  EXPECT_EQ(physical.screen, numbered(firstDump, '1') + numbered(secondDump, '2'));
}

// A file of many records with one byte flipped in the middle of its data.
class DamagedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Rmutil(directory_, {"create", "OLD.BTR", "64", "1024", "1:6:0", "7:2:0x0005"}).exitCode, 0);
    for (int i = 0; i < 200; ++i) {
      // 18 bytes from MakeRecord and 46 of filler make the record length of 64 given to create.
      std::string filler(46, static_cast<char>('a' + i % 26));
      std::string record = MakeRecord(i, static_cast<uint16_t>(i % 5)) + filler;
      records_.push_back(record);
    }
    ASSERT_EQ(Rmutil(directory_, {"load", "OLD.BTR"}, Unload(records_)).exitCode, 0);
    std::string bytes = ReadFileBytes(directory_ / "OLD.BTR");
    // With 200 * 64 = 12800 bytes of records in the file, its middle is expected among them; the
    // tests below count on lost records, not on a damaged header.
    ASSERT_GT(bytes.size(), 200u * 64);
    // An exclusive or with a bit set changes the byte whatever its value was; storing a fixed byte
    // might leave the file as it was.
    bytes[bytes.size() / 2] ^= 0x40;
    WriteFileBytes(directory_ / "OLD.BTR", bytes);
  }

  // What key-order reads of the read-only file still see: the intact
  // records, put back into physical order.
  std::vector<std::string> IntactRecords() {
    std::vector<std::string> seen = ReadRecords(directory_ / "OLD.BTR", 0, false);
    std::vector<std::string> intact;
    // Going through the records in load order gives back physical order, and comparing whole
    // records means that one read with changed bytes does not count as intact.
    for (const std::string& record : records_) {
      if (std::find(seen.begin(), seen.end(), record) != seen.end()) intact.push_back(record);
    }
    return intact;
  }

  ScratchDirectory directory_;
  std::vector<std::string> records_;
};

TEST_F(DamagedFileTest, RecoverCopiesEveryIntactRecord) {
  recordmanager::Status status = 0;
  // Opened in the normal mode, the damaged file must report an error. IntactRecords relies on the
  // read-only mode, which still gives the records that survive.
  ReadRecords(directory_ / "OLD.BTR", 0, true, recordmanager::kOpenNormal, &status);
  ASSERT_EQ(status, recordmanager::kIoError) << "the flipped byte must damage the file";

  std::vector<std::string> intact = IntactRecords();
  // At least one record must be lost, or the tests of the warnings would prove nothing.
  ASSERT_LT(intact.size(), records_.size());
  ASSERT_GE(intact.size(), records_.size() - 5) << "one flipped byte should cost few records";

  ProgramRun run = Rmutil(directory_, {"recover", "OLD.BTR", "NEW.BTR"});
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  std::string summary = std::to_string(intact.size()) + " records recovered, ";
  // Counted in physical order: the place follows the intact records before the first one lost.
  size_t before = 0;
  while (before < intact.size() && intact[before] == records_[before]) ++before;
  EXPECT_EQ(run.screen.find("damaged place after record " + std::to_string(before) + "\n"), 0u) << run.screen;
  // The search starts before the final line end, so it finds the one that closes the line before
  // the last. With a single line there is none, and the whole screen is taken.
  size_t last = run.screen.rfind('\n', run.screen.size() - 2);
  std::string lastLine = run.screen.substr(last == std::string::npos ? 0 : last + 1);
  // One flipped byte is one damaged place.
  EXPECT_EQ(lastLine, summary + "1 damaged place\n");

  // The new file is opened in the normal mode, which reports an error on the damaged one, so the
  // copy must be sound as well as complete.
  EXPECT_EQ(ReadRecords(directory_ / "NEW.BTR", 0, true, recordmanager::kOpenNormal), intact);
  std::string oldStat = Rmutil(directory_, {"stat", "OLD.BTR"}).screen;
  std::string newStat = Rmutil(directory_, {"stat", "NEW.BTR"}).screen;
  auto segments = [](const std::string& stat) { return stat.substr(stat.find("key 0 segment")); };
  EXPECT_EQ(segments(newStat), segments(oldStat));
  // The lines before "keys:", record length and page size, must agree. The record count is left
  // out of the comparison because it differs by the records lost.
  EXPECT_EQ(newStat.substr(0, newStat.find("keys:")), oldStat.substr(0, oldStat.find("keys:")));
}

TEST_F(DamagedFileTest, PhysicalSaveKeepsTheIntactRecordsAndSaysSo) {
  ProgramRun run = Rmutil(directory_, {"save", "OLD.BTR", "--physical"});
  EXPECT_EQ(run.exitCode, 1);
  // The warning goes to the error output, because the screen carries the unload and must stay
  // loadable.
  EXPECT_NE(run.errors.find("damaged place after record"), std::string::npos) << run.errors;
  EXPECT_TRUE(run.screen == Unload(IntactRecords()));
}

TEST_F(DamagedFileTest, PhysicalDumpMarksTheDamagedPlace) {
  std::vector<std::string> intact = IntactRecords();
  // The first record the damage cost is where the mark must stand.
  size_t firstLost = 0;
  while (firstLost < intact.size() && intact[firstLost] == records_[firstLost]) ++firstLost;
  ProgramRun run = Rmutil(directory_, {"dump", "OLD.BTR", "--physical"});
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  std::string mark = "damaged place after record " + std::to_string(firstLost) + "\n";
  size_t at = run.screen.find(mark);
  ASSERT_NE(at, std::string::npos) << mark;
  // The search starts behind the mark, since the mark itself contains the word "record" and would
  // be found first.
  size_t next = run.screen.find("record ", at + mark.size());
  ASSERT_NE(next, std::string::npos);
  // Numbers run on without a gap: if 90 records came before the damage, the next one shown is
  // record 91, however many were lost.
  EXPECT_EQ(run.screen.substr(next, run.screen.find('\n', next) - next),
            "record " + std::to_string(firstLost + 1) + ": 64 bytes");
}

// In key order the damaged places leave no mark among the records, so the
// walk must still tell that some are missing, and fail.
TEST_F(DamagedFileTest, KeyOrderReadsSayThatRecordsAreLeftOut) {
  std::vector<std::string> intact = IntactRecords();
  const std::string warning =
      "rmutil: OLD.BTR: 1 damaged place; the records in them are left out (--physical shows where)\n";

  ProgramRun dump = Rmutil(directory_, {"dump", "OLD.BTR"});
  EXPECT_EQ(dump.exitCode, 1);
  EXPECT_EQ(dump.errors, warning);
  EXPECT_NE(dump.screen.find("record " + std::to_string(intact.size()) + ": 64 bytes\n"), std::string::npos);
  // The highest number shown equals the count of intact records, so a lost record is neither
  // printed nor counted.
  EXPECT_EQ(dump.screen.find("record " + std::to_string(intact.size() + 1) + ":"), std::string::npos);

  for (const char* key : {"0", "1"}) {
    SCOPED_TRACE(std::string("key ") + key);
    ProgramRun save = Rmutil(directory_, {"save", "OLD.BTR", "--key", key});
    EXPECT_EQ(save.exitCode, 1);
    EXPECT_EQ(save.errors, warning);
    // The expected order comes from the record manager's own walk along the same key, which also
    // settles the order of records with equal groups under key 1.
    std::vector<std::string> saved = ReadRecords(directory_ / "OLD.BTR", std::atoi(key), false);
    EXPECT_EQ(save.screen, Unload(saved));
  }
}

TEST_F(DamagedFileTest, RecoverNeverOverwrites) {
  ASSERT_EQ(Rmutil(directory_, {"create", "KEEP.BTR", "20", "512", "1:2:0"}).exitCode, 0);
  std::string before = ReadFileBytes(directory_ / "KEEP.BTR");
  // An existing file, the same file in other letter case, and the source itself: each must be
  // refused because it exists.
  for (const char* target : {"KEEP.BTR", "keep.btr", "OLD.BTR"}) {
    ProgramRun run = Rmutil(directory_, {"recover", "OLD.BTR", target});
    EXPECT_EQ(run.exitCode, 2) << target;
    EXPECT_NE(run.errors.find("exists"), std::string::npos) << run.errors;
  }
  // Compared byte for byte, as a target that was opened and written to could still hold the same
  // records.
  EXPECT_EQ(ReadFileBytes(directory_ / "KEEP.BTR"), before);
}

TEST(RmutilTest, RecoverOfASoundFileCopiesItAll) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, CreateArguments("OLD.BTR")).exitCode, 0);
  std::vector<std::string> records = ShuffledRecords(100);
  ASSERT_EQ(Rmutil(directory, {"load", "OLD.BTR"}, Unload(records)).exitCode, 0);
  ProgramRun run = Rmutil(directory, {"recover", "OLD.BTR", "NEW.BTR"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.screen, "100 records recovered, 0 damaged places\n");
  EXPECT_EQ(ReadRecords(directory / "NEW.BTR", 0, true), records);
  // Key 1 has duplicates, so this also checks that records of one group keep their order in the
  // copy.
  EXPECT_EQ(ReadRecords(directory / "NEW.BTR", 1, false), ReadRecords(directory / "OLD.BTR", 1, false));
}

TEST(RmutilTest, OneRecordIsCountedInTheSingular) {
  ScratchDirectory directory;
  ASSERT_EQ(Rmutil(directory, CreateArguments("OLD.BTR")).exitCode, 0);
  ProgramRun load = Rmutil(directory, {"load", "OLD.BTR"}, Unload({MakeRecord(1, 0)}));
  EXPECT_EQ(load.screen, "1 record loaded\n");
  ProgramRun recover = Rmutil(directory, {"recover", "OLD.BTR", "NEW.BTR"});
  // One takes the singular and zero the plural, within the same line.
  EXPECT_EQ(recover.screen, "1 record recovered, 0 damaged places\n");
}

}  // namespace
