// A log that takes both streams, as cron's `> log 2>&1` does: each line on
// standard error comes after the screen lines written before it, so the
// reason reads below what it explains. One case for each kind of line a
// utility writes there, compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "recordmanager/record_manager.h"
#include "tests/support/bulletins_fixtures.h"
#include "tests/support/mail_fixtures.h"
#include "tests/support/program_runner.h"
#include "tests/support/users_fixtures.h"

namespace {

using testsupport::ScratchDirectory;

using Holds = std::vector<std::unique_ptr<recordmanager::RecordFile>>;

// Keeps `name` open alone, as an accelerated open holds it, for as long as the case runs.
void Lock(const ScratchDirectory& directory, const std::string& name, Holds& holds) {
  std::unique_ptr<recordmanager::RecordFile> file;
  ASSERT_EQ(recordmanager::OpenFile((directory / name).string(), recordmanager::kOpenAccelerated, file),
            recordmanager::kSuccess)
      << name;
  holds.push_back(std::move(file));
}

void MailIndex(const ScratchDirectory& directory, const std::string& name) {
  mailfixtures::MakeFile(directory / name, mailfixtures::MailIndexSpec(),
                         {mailfixtures::MailRecord(1, 1, "ID1"), mailfixtures::MailRecord(2, 2, "ID2")});
}

void StationsAndForwarding(const ScratchDirectory& directory) {
  bulletinfixtures::MakeFile(directory / "BULLSTNS.BTR", bulletinfixtures::StationFileSpec(),
                             {bulletinfixtures::StationRecord("STNA", 1)});
  bulletinfixtures::MakeFile(directory / "BULLFWDS.BTR", bulletinfixtures::ForwardingFileSpec(), {});
}

std::string Lines(const std::vector<std::string>& lines) { return mailfixtures::Lines(lines); }

struct CombinedCase {
  const char* label;
  const char* program;
  std::function<void(const ScratchDirectory&, Holds&)> prepare;
  std::string keyboard;
  std::string log;  // a regular expression when `pattern`, else the very bytes
  bool pattern;
};

const std::string kPrompt = "Enter Forward File Name : ";

std::vector<CombinedCase> Cases() {
  return {
      {"cannot open", "userconv", [](const ScratchDirectory&, Holds&) {}, "",
       Lines({"Cannot open BBSUSER.BTR!"}) + "userconv: BBSUSER.BTR: open failed: no such file (status 12)\n", false},
      {"error creating", "userconv",
       [](const ScratchDirectory& d, Holds& holds) {
         usersfixtures::OldUser user;
         user.id = "ALICE ";
         usersfixtures::MakeOldUserFile(d.path(), {user});
         recordfiles::MakeFile(d / "USERFILE.BTR", usersfixtures::UserFileSpec(), {});
         Lock(d, "USERFILE.BTR", holds);
       },
       "",
       Lines({"Error creating new user file."}) +
           "userconv: USERFILE.BTR: create failed: locked by another program (status 85)\n" +
           Lines({"Cannot open USERFILE.BTR!"}) +
           "userconv: USERFILE.BTR: open failed: locked by another program (status 85)\n",
       false},
      // The record manager names the spellings as it refuses the Open,
      // before the program writes the line that the Open failed.
      {"several spellings", "mailpurge",
       [](const ScratchDirectory& d, Holds&) {
         MailIndex(d, "mailindx.btr");
         // Made under another name: by the name rule MailIndx.btr would mean mailindx.btr.
         MailIndex(d, "OTHER.BTR");
         std::filesystem::rename(d / "OTHER.BTR", d / "MailIndx.btr");
       },
       "",
       Lines({"MAILINDX.NEW created ok."}) +
           "mailpurge: MAILINDX.BTR matches several files differing only in letter case: MailIndx.btr, mailindx.btr "
           "(status 11)\n" +
           Lines({"Cannot open MAILINDX.BTR!"}),
       false},
      {"the copy's owner", "swapped_copy_probe",
       [](const ScratchDirectory& d, Holds&) {
         MailIndex(d, "MAILINDX.BTR");
         mailfixtures::MakeFile(d / "PLANTED.NEW", mailfixtures::MailIndexSpec(), {});
       },
       "",
       Lines({"MAILINDX.NEW created ok."}) +
           "mailpurge: MAILINDX.NEW is not the file this program created under that name; it keeps its own owner "
           "and mode, not those of MAILINDX.BTR (status 11)\n" +
           Lines({"Copying: 1", "Copying: 2", "", "MAIL Purge done!"}),
       false},
      {"a list of lone line feeds", "fwdload",
       [](const ScratchDirectory& d, Holds&) {
         StationsAndForwarding(d);
         testsupport::WriteFileBytes(d / "FWD.LST", "F STNA\n$ALL\n");
       },
       "FWD.LST\n",
       Lines({kPrompt + "FWD.LST", "BBS: STNA\n$"}) +
           "fwdload: FWD.LST: warning: lines end in LF alone, but a forward list's lines end at CR (CR LF); "
           "convert it with unix2dos, or sed 's/$/\\r/'\n",
       false},
      {"runtime error", "fwdload", [](const ScratchDirectory& d, Holds&) { StationsAndForwarding(d); }, "NOSUCH.LST\n",
       kPrompt + "NOSUCH\\.LST\r\nRuntime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n", true},
  };
}

TEST(CombinedLogTest, EachLineOnStandardErrorFollowsTheScreenBeforeIt) {
  for (const CombinedCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    ScratchDirectory directory;
    Holds holds;
    c.prepare(directory, holds);
    testsupport::ProgramInput input;
    input.standardInput = c.keyboard;
    input.standardOutputPath = (directory / "LOG").string();
    input.errorsWithOutput = true;
    testsupport::ProgramRun run = testsupport::RunProgram(c.program, directory.path(), input);
    std::string log = testsupport::ReadFileBytes(directory / "LOG");
    EXPECT_EQ(run.errors, "");
    if (c.pattern) {
      EXPECT_TRUE(std::regex_match(log, std::regex(c.log))) << log;
    } else {
      EXPECT_EQ(log, c.log);
    }
  }
}

}  // namespace
