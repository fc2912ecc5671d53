#!/usr/bin/env bash
# Runs the eight utilities one after another on the sample data in
# examples/, in a scratch directory, and shows after each step what it wrote.
#
#   bash examples/demo.sh BUILD [DIRECTORY]
#
# BUILD is a build tree whose bin/ holds the programs (`make demo` passes
# build/). DIRECTORY defaults to BUILD/demo; it is emptied first, but only
# when it is empty or was made by an earlier demo run. Exits non-zero as soon
# as a step fails, naming the step.
set -u

examples=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: demo.sh BUILD [DIRECTORY]" >&2
  exit 2
fi
if ! build=$(cd "$1" 2>/dev/null && pwd); then
  echo "demo: no build directory $1" >&2
  exit 2
fi
bin=$build/bin
demo=${2:-$build/demo}
marker=.bbs-demo

fail() {
  echo >&2
  echo "demo: FAILED: $*" >&2
  exit 1
}

# Emptying a directory the user named is only safe when we made it.
prepare_directory() {
  if [ -e "$demo" ]; then
    [ -d "$demo" ] || fail "$demo exists and is not a directory"
    if [ -n "$(ls -A "$demo")" ] && [ ! -e "$demo/$marker" ]; then
      fail "$demo is not empty and was not made by the demo; not touching it"
    fi
    rm -rf "$demo" || fail "cannot empty $demo"
  fi
  mkdir -p "$demo" || fail "cannot make $demo"
  demo=$(cd "$demo" && pwd)
  : > "$demo/$marker"
}

for program in rmutil bullconv fwdnew fwdload usernew userconv mailconv mailfix mailpurge; do
  [ -x "$bin/$program" ] || fail "$bin/$program is missing; build first (make)"
done

step_number=0
heading() {
  step_number=$((step_number + 1))
  echo
  echo "=================================================================="
  echo "Step $step_number: $1"
  echo "=================================================================="
  shift
  local line
  for line in "$@"; do echo "  $line"; done
  echo
}

show() {
  echo "\$ $*"
}

# rmutil in the demo directory; a failure ends the demo.
rm_tool() {
  show rmutil "$@"
  (cd "$here" && "$bin/rmutil" "$@") || fail "rmutil $* (exit $?)"
}

# Shows what a step wrote: the file's description and its records.
inspect() {
  local file
  for file in "$@"; do
    [ -f "$here/$file" ] || fail "$file was not written"
    echo
    rm_tool stat "$file"
    echo
    rm_tool dump "$file"
  done
}

# Runs a utility in the step's directory with INPUT on its standard input,
# keeps its screen in NAME.screen and shows it. The utilities end with exit
# code 0 even after reporting a failure on the screen, so the step only
# counts as done when its screen holds the line EXPECTED as well, and no
# line saying the work could not be done unless that is what the step shows.
run_utility() {
  local name=$1 input=$2 expected=$3 status
  if [ -n "$input" ]; then show "$name" "(answering its prompt with: ${input%$'\n'})"; else show "$name"; fi
  (cd "$here" && printf '%s' "$input" | "$bin/$name" > "$name.screen" 2> "$name.errors")
  status=$?
  cat "$here/$name.screen"
  cat "$here/$name.errors" >&2
  [ "$status" -eq 0 ] || fail "$name ended with exit code $status"
  grep -q -F -- "$expected" "$here/$name.screen" || fail "$name did not write \"$expected\""
}

utility() {
  run_utility "$@"
  if grep -q -F -e "Cannot open" -e "Error creating" -e "not loaded" "$here/$1.screen"; then
    fail "$1 could not do its work (see its screen above)"
  fi
}

# Flips one byte inside the stored image of the record holding TEXT, as a
# failing disk would.
damage_record() {
  local file=$1 text=$2
  python3 - "$here/$file" "$text" <<'PYTHON' || fail "cannot damage $file: \"$text\" not found in it"
import sys
path, text = sys.argv[1], sys.argv[2].encode("latin-1")
data = bytearray(open(path, "rb").read())
at = data.find(text)
if at < 0 or data.find(text, at + 1) >= 0:
    sys.exit(1)
data[at] ^= 0xFF
open(path, "wb").write(data)
PYTHON
}

prepare_directory
here=$demo
echo "Demo directory: $demo"
echo "Programs:       $bin"

heading "The old files arrive" \
  "A board still running the older layout hands over three record-manager" \
  "files, written out in the unload format. rmutil builds them here from" \
  "the unload files in examples/, with the README's migration commands:" \
  "BBSBULL.BTR (stations), BBSUSER.BTR (users), MAILFILE.BTR (mail)." \
  "The old user file admits duplicate identifiers: BOB is in it twice."
cp "$examples/BBSBULL.unl" "$examples/BBSUSER.unl" "$examples/MAILFILE.unl" \
  "$examples/FWD.LST" "$demo/" || fail "cannot copy the sample data"
rm_tool create BBSBULL.BTR 18 1024 3:6:0x0000
rm_tool load BBSBULL.BTR BBSBULL.unl
rm_tool create BBSUSER.BTR 41 1024 1:6:0x0001
rm_tool load BBSUSER.BTR BBSUSER.unl
rm_tool create MAILFILE.BTR 211 1024 1:2:0x0004
rm_tool load MAILFILE.BTR MAILFILE.unl
echo
rm_tool stat BBSBULL.BTR
echo
rm_tool stat BBSUSER.BTR
echo
rm_tool stat MAILFILE.BTR

heading "bullconv: BBSBULL.BTR becomes the station file BULLSTNS.BTR" \
  "Each old station is copied with its name and number. HUB has no number," \
  "so its line shows none. STHOLD still carries SOUTH's number 2 and is" \
  "refused with status 5 (duplicate key). \"west\" stays in lower case."
utility bullconv "" "Bull File conversion done!"
inspect BULLSTNS.BTR

heading "fwdnew: an empty forwarding file BULLFWDS.BTR"
utility fwdnew "" "BULLFWDS.BTR created."
inspect BULLFWDS.BTR

heading "fwdload: the forward list FWD.LST goes into BULLFWDS.BTR" \
  "fwdload asks for the list's name; the demo answers FWD.LST. NORTH, SOUTH" \
  "and EAST (written \"n east\" in the list) get their forward names. WEST is" \
  "looked up in upper case and not found, since bullconv kept \"west\"." \
  "FAR's number 120 is above 99, and GHOST is no station: only their" \
  "\"BBS:\" lines appear, and the rest of their blocks is skipped."
utility fwdload $'FWD.LST\n' "BBS: NORTH"
inspect BULLFWDS.BTR

heading "usernew: a new, empty user file USERFILE.BTR"
utility usernew "" "USERFILE.BTR created ok."
inspect USERFILE.BTR

heading "userconv: BBSUSER.BTR becomes USERFILE.BTR" \
  "USERFILE.BTR is made anew and filled. The second BOB is refused with" \
  "status 5. Each value text becomes a number: \"12\" 12, \"-1\" 255," \
  "\"\$A\" 10, \" 9\" 9, and \"1 \" (a blank after the digit) 0."
utility userconv "" "User Conversion done!"
inspect USERFILE.BTR

heading "mailconv: MAILFILE.BTR becomes the mail index MAILINDX.BTR" \
  "Message 5 carries the MsgId of message 3 and is refused with status 5." \
  "The old file has no header record, so neither has MAILINDX.BTR."
utility mailconv "" "MAIL Conversion done!"
inspect MAILINDX.BTR

heading "mailfix: MAILINDX.BTR is rebuilt into MAILINDX.NEW" \
  "Every record is read in physical order and inserted anew. No header" \
  "record came across, so mailfix builds one whose next message number is" \
  "one more than the highest message number, and warns about it." \
  "MAILINDX.BTR is left as it was."
cp "$demo/MAILINDX.BTR" "$demo/MAILINDX.before" || fail "cannot keep a copy of MAILINDX.BTR"
utility mailfix "" "Mail File repair done!"
cmp -s "$demo/MAILINDX.BTR" "$demo/MAILINDX.before" || fail "mailfix changed MAILINDX.BTR"
inspect MAILINDX.NEW

heading "The operator puts the repaired index in place" \
  "No utility replaces MAILINDX.BTR by MAILINDX.NEW; that is left to the" \
  "operator, once the new file has been looked at."
show mv MAILINDX.NEW MAILINDX.BTR
mv "$demo/MAILINDX.NEW" "$demo/MAILINDX.BTR" || fail "cannot move MAILINDX.NEW into place"
rm -f "$demo/MAILINDX.before"

heading "mailpurge: a fresh copy of MAILINDX.BTR in MAILINDX.NEW" \
  "Records are copied in message-number order: the header record, which" \
  "mailfix stored last, now comes first."
utility mailpurge "" "MAIL Purge done!"
inspect MAILINDX.NEW

heading "A damaged mail index, and its recovery (in damaged/)" \
  "Later a disk error hits a copy of MAILINDX.BTR: one byte of message 3" \
  "changes. Every stored record carries a checksum, so the record manager" \
  "refuses to open the damaged file for normal use, and mailpurge cannot" \
  "open it. mailfix opens it read-only, reads it in physical order, reports" \
  "the damaged place with status 2 and saves every intact record, the header" \
  "record included. rmutil recover does the same for any file."
mkdir "$demo/damaged" || fail "cannot make $demo/damaged"
here=$demo/damaged
cp "$demo/MAILINDX.BTR" "$here/" || fail "cannot copy MAILINDX.BTR"
show "(one byte of message 3 in MAILINDX.BTR changes)"
damage_record MAILINDX.BTR "Re: Meeting Thursday"
run_utility mailpurge "" "Cannot open MAILINDX.BTR!"
echo
run_utility mailfix "" "Mail File repair done!"
inspect MAILINDX.NEW
echo
show rmutil recover MAILINDX.BTR MAILINDX.REC
(cd "$here" && "$bin/rmutil" recover MAILINDX.BTR MAILINDX.REC)
[ $? -eq 1 ] || fail "rmutil recover did not report the damaged place (exit 1)"
echo
rm_tool stat MAILINDX.REC
here=$demo

echo
echo "=================================================================="
echo "Demo finished: all $step_number steps succeeded. Files in $demo:"
echo "=================================================================="
(cd "$demo" && ls -l -- *.BTR *.NEW damaged/*.BTR damaged/*.NEW damaged/*.REC)
