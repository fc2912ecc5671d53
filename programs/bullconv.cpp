// bullconv: builds the station file from the old bulletin file.
#include "bulletins/convert_bulletin_file.h"
#include "utility/frame.h"

static const char kHelp[] =
    "bullconv converts the old bulletin file into a new station file.\n"
    "It reads BBSBULL.BTR in the current directory and replaces BULLSTNS.BTR\n"
    "there by a new file holding one station, with its name and number, per\n"
    "record of the old file. BBSBULL.BTR is only read.\n"
    "It takes no arguments.\n";

// Main holds no logic of its own: it passes the name, the help text and ConvertBulletinFile to
// utility::RunUtility, and the value that returns becomes the exit code.
int main(int argc, char** argv) {
  return utility::RunUtility(argc, argv, {"bullconv", kHelp, true}, bulletins::ConvertBulletinFile);
}
