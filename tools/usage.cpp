/*
 * Holds rmutil's help texts and turns a wrong call into an error message and an exit status.
 * UsageError puts "usage: " before a command's one-line text and hands the result to UsageProblem,
 * which appends the pointer to --help, reports it and returns kExitError. Neither function ends
 * the process, so the caller has to stop and pass the status on.
 */
#include "tools/commands.h"

#include <string>

namespace rmutil {

// The one-line texts carry neither "usage: " nor a line end, because UsageError adds the prefix
// and UsageProblem joins its hint straight onto the last word. Each synopsis stands again in
// kUsage, so a changed option has to be changed in both places; create's two forms share a pair of
// braces here and take two lines there.
const char kCreateUsage[] = "rmutil create [--replace] {FILE RECORD_LENGTH PAGE_SIZE SEGMENT... | --like OLD NEW}";
const char kLoadUsage[] = "rmutil load FILE [INPUT]";
// The inner brackets make --physical an alternative to the key options: --key and --from may be
// given together, but neither goes with --physical.
const char kSaveUsage[] = "rmutil save FILE [OUTPUT] [[--key N] [--from KEY] | --physical]";
const char kStatUsage[] = "rmutil stat [--spec] FILE";
const char kDumpUsage[] = "rmutil dump FILE [[--key N] [--from KEY] | --physical]";
const char kRecoverUsage[] = "rmutil recover FILE NEWFILE";
const char kCheckUsage[] = "rmutil check FILE";

// Adjacent literals join into one string, so each line needs its own \n. As an example of SEGMENT,
// 1:6:0x0003 is a key on the first six bytes with flags 0x0001 and 0x0002: it allows duplicates,
// can be modified, and has null value 0.
const char kUsage[] =
    "usage: rmutil create [--replace] FILE RECORD_LENGTH PAGE_SIZE SEGMENT...\n"
    "       rmutil create [--replace] --like OLD NEW\n"
    "       rmutil load FILE [INPUT]\n"
    "       rmutil save FILE [OUTPUT] [[--key N] [--from KEY] | --physical]\n"
    "       rmutil stat [--spec] FILE\n"
    "       rmutil dump FILE [[--key N] [--from KEY] | --physical]\n"
    "       rmutil recover FILE NEWFILE\n"
    "       rmutil check FILE\n"
    "       rmutil --help | --version\n"
    "\n"
    "Maintains record manager files.\n"
    "\n"
    "create   makes FILE empty with one key segment per SEGMENT, POS:LEN:FLAGS[:NULL]\n"
    "         (1-based position, length, key flags, null value, default 0). Flags:\n"
    "         0x0001 duplicates, 0x0002 modifiable, 0x0004 binary, 0x0008 null key,\n"
    "         0x0010 the key goes on in the next segment. Keys are numbered from 0\n"
    "         in the order of their segments. An existing FILE is kept unless\n"
    "         --replace is given; --replace empties it. With --like OLD, NEW gets\n"
    "         OLD's layout byte for byte.\n"
    "load     inserts the records of INPUT (the unload format) into FILE and prints\n"
    "         \"N records loaded\"; a refused record gets \"record N: status S\" and the\n"
    "         load goes on. Malformed input stops the load; records before it stay.\n"
    "save     writes every record of FILE to OUTPUT in the unload format, in the\n"
    "         order of key 0 unless --key N or --physical (the order of insertion)\n"
    "         is given; with --from KEY, from the first record whose key is at\n"
    "         least KEY on. OUTPUT is written beside its name and renamed into place\n"
    "         once whole: a save that fails leaves it as it was. A FIFO, device or\n"
    "         directory is refused; a pipe or a device takes standard output.\n"
    "stat     prints FILE's record length, page size, number of keys and records,\n"
    "         whether its last Close was clean, and one line per key segment;\n"
    "         segments are numbered within their key from 0.\n"
    "         With --spec it prints instead, on one line, the create arguments after\n"
    "         FILE that give FILE's layout: RECORD_LENGTH PAGE_SIZE SEGMENT...\n"
    "dump     prints every record of FILE (key 0 order unless --key N or --physical,\n"
    "         from the first whose key is at least KEY with --from KEY):\n"
    "         a line \"record N: L bytes\", then rows of 16 bytes: the offset in the\n"
    "         record, the bytes in hex, and the bytes as characters ('.' for bytes\n"
    "         outside 0x20..0x7E).\n"
    "recover  copies every intact record of FILE, in physical order, into NEWFILE,\n"
    "         which must not exist and is created with FILE's creation spec; damaged\n"
    "         places are reported and skipped.\n"
    "check    reads every piece of FILE and lists each damaged place: its offset and\n"
    "         what it held (a header copy, record images, or unknown bytes). A torn\n"
    "         end that an interrupted write left is mentioned, not counted.\n"
    "\n"
    "KEY is text, filled out with blanks to the key's length; 0x and two hex digits\n"
    "per byte of the key as it stands in a record (as dump shows it), filled out\n"
    "with zeros; or, for a key that is one binary segment, a number.\n"
    "Numbers are decimal or 0x-hexadecimal. INPUT or OUTPUT absent or \"-\" means\n"
    "standard input or output. Unload format: per record its length in decimal, a\n"
    "comma, the record's bytes, CR LF; a Ctrl-Z after the last record.\n"
    "\n"
    "Exit status: 0 all done; 1 some records refused or damage found; 2 usage, file\n"
    "or format error.\n";

// UsageError(kCheckUsage) reports "usage: rmutil check FILE; see rmutil --help". The prefix is
// made a std::string first, since two C strings cannot be joined with +.
int UsageError(const char* usageLine) { return UsageProblem(std::string("usage: ") + usageLine); }

// `problem` should come without a closing full stop or line end, as the hint follows it after a
// semicolon.
int UsageProblem(const std::string& problem) {
  ReportError(problem + "; see rmutil --help");
  return kExitError;
}

}  // namespace rmutil
