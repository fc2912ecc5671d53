// A failure that the screen shows without its status ("Cannot open
// BBSUSER.BTR!") gets one line on standard error saying why, in the
// record manager's words turned into the operator's; the screen keeps its
// bytes. Each of the eight utilities, with files missing, locked by another
// program, damaged or not record-manager files at all.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recordmanager/record_manager.h"
#include "tests/support/bulletins_fixtures.h"
#include "tests/support/mail_fixtures.h"
#include "tests/support/program_runner.h"
#include "tests/support/users_fixtures.h"

namespace {

using recordfiles::Bytes;
using testsupport::ScratchDirectory;

using Holds = std::vector<std::unique_ptr<recordmanager::RecordFile>>;

// Keeps `name` open alone, as an accelerated open holds it, for as long as the case runs.
void Lock(const ScratchDirectory& directory, const std::string& name, Holds& holds) {
  // Stays null until OpenFile succeeds. The file has to exist already, so each case makes it first
  // and calls Lock afterwards.
  std::unique_ptr<recordmanager::RecordFile> file;
  // A failed assertion returns from this helper alone: the failure is recorded, nothing is added
  // to `holds`, and the caller carries on with its case.
  ASSERT_EQ(recordmanager::OpenFile((directory / name).string(), recordmanager::kOpenAccelerated, file),
            recordmanager::kSuccess)
      << name;
  // Ownership passes to the case's vector. Left in the local pointer, the open file would be
  // destroyed on return and the program under test would find it free.
  holds.push_back(std::move(file));
}

// Three records, so that DamagedMailIndex can spoil the middle one and still leave a good one
// behind it. The name is a parameter because cases need the same contents as MAILINDX.BTR and as
// MAILINDX.NEW.
void MailIndex(const ScratchDirectory& directory, const std::string& name) {
  mailfixtures::MakeFile(directory / name, mailfixtures::MailIndexSpec(),
                         {mailfixtures::MailRecord(1, 1, "ID1"), mailfixtures::MailRecord(2, 2, "ID2"),
                          mailfixtures::MailRecord(3, 3, "ID3")});
}

// A bad checksum inside the file, with good records after it.
void DamagedMailIndex(const ScratchDirectory& directory) {
  // Starts from a well-formed file and changes one byte of it, so the open gets as far as finding
  // damage instead of rejecting the file as not a record manager file, which is another case with
  // status 30.
  MailIndex(directory, "MAILINDX.BTR");
  std::string bytes = testsupport::ReadFileBytes(directory / "MAILINDX.BTR");
  // Built with the same arguments as MailIndex uses for its second record, so its bytes can be
  // searched for in the raw file. Change one call and the other must follow.
  Bytes middle = mailfixtures::MailRecord(2, 2, "ID2");
  size_t at = bytes.find(std::string(middle.begin(), middle.end()));
  // Without this stop a failed search would go unnoticed: npos + 100 wraps round to 99, and the
  // byte flipped would be one near the start of the file.
  ASSERT_NE(at, std::string::npos);
  // XOR with a nonzero value changes the byte whatever it held: 0x00 becomes 0x5A, and 0x5A
  // becomes 0x00. The offset counts from the start of record 2 and must stay within that record's
  // length.
  bytes[at + 100] = static_cast<char>(bytes[at + 100] ^ 0x5A);
  testsupport::WriteFileBytes(directory / "MAILINDX.BTR", bytes);
}

// One old user lets userconv get past opening BBSUSER.BTR; without that file it stops there and
// never reaches USERFILE.BTR.
void OldUsers(const ScratchDirectory& directory) {
  usersfixtures::OldUser user;
  user.id = "ALICE ";
  usersfixtures::MakeOldUserFile(directory.path(), {user});
}

void Stations(const ScratchDirectory& directory) {
  bulletinfixtures::MakeFile(directory / "BULLSTNS.BTR", bulletinfixtures::StationFileSpec(),
                             {bulletinfixtures::StationRecord("STNA", 1)});
}

void Forwarding(const ScratchDirectory& directory) {
  bulletinfixtures::MakeFile(directory / "BULLFWDS.BTR", bulletinfixtures::ForwardingFileSpec(), {});
}

// Gives bullconv an old file it can open, so that the run reaches the locked station file.
void OldBulletins(const ScratchDirectory& directory) {
  bulletinfixtures::MakeFile(directory / "BBSBULL.BTR", bulletinfixtures::OldBulletinFileSpec(),
                             {bulletinfixtures::OldBulletinRecord(1, "STNA")});
}

std::string Lines(const std::vector<std::string>& lines) { return mailfixtures::Lines(lines); }

// One run of one program: what is set up, what is typed, and the exact screen, error text and exit
// code expected. `prepare` receives the Holds from outside so that its locks outlive the call.
struct ReasonCase {
  const char* label;
  const char* program;
  std::function<void(const ScratchDirectory&, Holds&)> prepare;
  std::string keyboard;
  std::string screen;
  // Lines here end in LF alone, and the text is empty when the screen line already shows the
  // status.
  std::string errors;
  int exitCode;
};

// The typed name is part of the screen: the keyboard sends "FWD.LST\n" and the screen shows it
// after the prompt, ended by CR LF.
const std::string kPrompt = "Enter Forward File Name : FWD.LST\r\n";

std::vector<ReasonCase> Cases() {
  return {
      {"mailfix, no mail index", "mailfix", [](const ScratchDirectory&, Holds&) {}, "",
       Lines({"MAILINDX.NEW created ok.", "Cannot open MAILINDX.BTR!"}),
       "mailfix: MAILINDX.BTR: open failed: no such file (status 12)\n", 0},
      {"mailfix, new index locked", "mailfix",
       [](const ScratchDirectory& d, Holds& holds) {
         // MAILINDX.BTR is present and free, so the lock on MAILINDX.NEW is the only cause of
         // failure. The failed create does not end the run; the open that follows fails too, hence
         // two reasons with status 85.
         MailIndex(d, "MAILINDX.BTR");
         MailIndex(d, "MAILINDX.NEW");
         Lock(d, "MAILINDX.NEW", holds);
       },
       "", Lines({"Error creating MAILINDX.NEW", "Cannot open MAILINDX.NEW!"}),
       "mailfix: MAILINDX.NEW: create failed: locked by another program (status 85)\n"
       "mailfix: MAILINDX.NEW: open failed: locked by another program (status 85)\n",
       0},
      {"mailpurge, damaged index", "mailpurge", [](const ScratchDirectory& d, Holds&) { DamagedMailIndex(d); }, "",
       Lines({"MAILINDX.NEW created ok.", "Cannot open MAILINDX.BTR!"}),
       "mailpurge: MAILINDX.BTR: open failed: damaged; try rmutil recover (status 2)\n", 0},
      {"mailpurge, index locked", "mailpurge",
       [](const ScratchDirectory& d, Holds& holds) {
         MailIndex(d, "MAILINDX.BTR");
         Lock(d, "MAILINDX.BTR", holds);
       },
       "", Lines({"MAILINDX.NEW created ok.", "Cannot open MAILINDX.BTR!"}),
       "mailpurge: MAILINDX.BTR: open failed: locked by another program (status 85)\n", 0},
      {"mailconv, old file not a record manager file", "mailconv",
       [](const ScratchDirectory& d, Holds&) { testsupport::WriteFileBytes(d / "MAILFILE.BTR", "not a data file\n"); },
       "", Lines({"Cannot open MAILFILE.BTR!"}),
       "mailconv: MAILFILE.BTR: open failed: not a record manager file (status 30)\n", 0},
      {"mailconv, new index locked", "mailconv",
       [](const ScratchDirectory& d, Holds& holds) {
         // An empty old file is enough, since the run ends at the new index before any message
         // matters.
         mailfixtures::MakeFile(d / "MAILFILE.BTR", mailfixtures::OldMailFileSpec(), {});
         MailIndex(d, "MAILINDX.BTR");
         Lock(d, "MAILINDX.BTR", holds);
       },
       "", Lines({"Error creating MAILINDX.BTR", "Cannot open MAILINDX.BTR!"}),
       "mailconv: MAILINDX.BTR: create failed: locked by another program (status 85)\n"
       "mailconv: MAILINDX.BTR: open failed: locked by another program (status 85)\n",
       0},
      {"userconv, no old user file", "userconv", [](const ScratchDirectory&, Holds&) {}, "",
       Lines({"Cannot open BBSUSER.BTR!"}), "userconv: BBSUSER.BTR: open failed: no such file (status 12)\n", 0},
      {"userconv, user file locked", "userconv",
       [](const ScratchDirectory& d, Holds& holds) {
         OldUsers(d);
         recordfiles::MakeFile(d / "USERFILE.BTR", usersfixtures::UserFileSpec(), {});
         Lock(d, "USERFILE.BTR", holds);
       },
       "", Lines({"Error creating new user file.", "Cannot open USERFILE.BTR!"}),
       "userconv: USERFILE.BTR: create failed: locked by another program (status 85)\n"
       "userconv: USERFILE.BTR: open failed: locked by another program (status 85)\n",
       0},
      {"usernew, user file locked", "usernew",
       [](const ScratchDirectory& d, Holds& holds) {
         recordfiles::MakeFile(d / "USERFILE.BTR", usersfixtures::UserFileSpec(), {});
         Lock(d, "USERFILE.BTR", holds);
       },
       "", Lines({"Error creating USERFILE.BTR file."}),
       "usernew: USERFILE.BTR: create failed: locked by another program (status 85)\n", 0},
      {"bullconv, no old bulletin file", "bullconv", [](const ScratchDirectory&, Holds&) {}, "",
       Lines({"Cannot open BBSBULL.BTR!"}), "bullconv: BBSBULL.BTR: open failed: no such file (status 12)\n", 0},
      // The create line shows its status, so only the open gets a reason.
      {"bullconv, station file locked", "bullconv",
       [](const ScratchDirectory& d, Holds& holds) {
         OldBulletins(d);
         Stations(d);
         Lock(d, "BULLSTNS.BTR", holds);
       },
       "", Lines({"Error creating Other BBS file. - status = 85", "Cannot open BULLSTNS.BTR!"}),
       "bullconv: BULLSTNS.BTR: open failed: locked by another program (status 85)\n", 0},
      {"fwdnew, forwarding file locked", "fwdnew",
       [](const ScratchDirectory& d, Holds& holds) {
         // The screen line carries its own status, so this case checks that standard error stays
         // empty.
         Forwarding(d);
         Lock(d, "BULLFWDS.BTR", holds);
       },
       "", Lines({"Error creating BULL Forwarding file. - status = 85"}), "", 0},
      {"fwdload, station file locked", "fwdload",
       [](const ScratchDirectory& d, Holds& holds) {
         // Both files exist, which leaves the lock as the only reason to fail. Unlike the other
         // programs here, fwdload exits with 1.
         Stations(d);
         Forwarding(d);
         Lock(d, "BULLSTNS.BTR", holds);
       },
       "FWD.LST\n", kPrompt + Lines({"Cannot open BULLSTNS.BTR!"}),
       "fwdload: BULLSTNS.BTR: open failed: locked by another program (status 85)\n", 1},
      {"fwdload, no forwarding file", "fwdload", [](const ScratchDirectory& d, Holds&) { Stations(d); }, "FWD.LST\n",
       kPrompt + Lines({"Cannot open BULLFWDS.BTR!"}), "fwdload: BULLFWDS.BTR: open failed: no such file (status 12)\n",
       1},
  };
}

TEST(FailureReasonsTest, EachFailureWithoutItsStatusIsExplainedOnStandardError) {
  for (const ReasonCase& c : Cases()) {
    ScratchDirectory directory;
    // Written for every case, though only fwdload's cases type its name. The lines end in CR LF
    // because fwdload warns on standard error about a list whose lines end in LF alone.
    testsupport::WriteFileBytes(directory / "FWD.LST", "F STNA\r\n$ALL\r\n");
    // Declared after the directory and so destroyed before it: the locked files are closed before
    // their directory goes.
    Holds holds;
    c.prepare(directory, holds);
    testsupport::ProgramInput input;
    input.standardInput = c.keyboard;
    testsupport::ProgramRun run = testsupport::RunProgram(c.program, directory.path(), input);
    // EXPECT rather than ASSERT, so one mismatch still lets the other two comparisons and the
    // remaining cases run.
    EXPECT_EQ(run.screen, c.screen) << c.label;
    EXPECT_EQ(run.errors, c.errors) << c.label;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.label;
  }
}

}  // namespace
