/*
 * Checks the forward list reader against in-memory sources, from the splitting of bytes into lines
 * up to a walk over whole blocks. ListOver ties a string, a source and a reader together, and its
 * chunk argument sets the read size, so that the same input can be cut at different places. Parser
 * tests that need no reading build a ListLine directly with LineOf, while sources that deliver set
 * pieces or fail cover the timing of reads and the end after an error.
 */
#include "bulletins/forward_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/memory_byte_source.h"

namespace bulletins {

namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Text(const ListLine& line) { return std::string(reinterpret_cast<const char*>(line.text), line.length); }
std::string Text(const ListName& name) { return std::string(name.begin(), name.end()); }

// A forward list over a string it keeps alive for as long as it is read.
struct ListOver {
  // Members are initialised in the order they are declared, so bytes is in place before source
  // takes its view of it. The reader keeps a pointer to source, so a ListOver must stay where it
  // was built.
  explicit ListOver(std::string text, size_t chunk = 4096) : bytes(std::move(text)), source(Bytes(bytes), chunk) {
    BeginForwardList(list, source, nullptr);
  }
  std::string bytes;
  MemoryByteSource source;
  ForwardList list;
};

std::vector<std::string> ReadAllLines(const std::string& input, size_t chunk) {
  ListOver over(input, chunk);
  ForwardList& list = over.list;
  std::vector<std::string> lines;
  while (!ReadListLine(list)) lines.push_back(Text(list.line));
  return lines;
}

// Builds a line without the reader. Nothing here cuts the text, so it must not be longer than the
// 255 bytes of ListLine::text.
ListLine LineOf(const std::string& text) {
  ListLine line{};
  line.length = static_cast<uint16_t>(text.size());
  std::copy(text.begin(), text.end(), line.text);
  line.hasKindCharacter = !text.empty();
  // The cast to unsigned char matters for bytes above 127, which toupper must not be given as
  // negative values.
  line.kindCharacter = text.empty() ? 0 : static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(text[0])));
  return line;
}

struct LineSplitCase {
  const char* label;
  std::string input;
  std::vector<std::string> lines;
};

// The first 255 characters are all a, so a single b in a result would show that the line was cut
// too late.
const std::string k300 = std::string(255, 'a') + std::string(45, 'b');

// Where a Ctrl-Z stands before a letter such as F or C, the literal is split, since the hex escape
// would otherwise take that letter as another digit. Inputs with a NUL give their length, because
// the constructor would stop at it.
const LineSplitCase kLineSplitCases[] = {
    {"empty file", "", {}},
    {"only a Ctrl-Z", "\x1a", {}},
    {"Ctrl-Z then text",
     std::string("\x1a"
                 "F STNA\r\n"),
     {}},
    {"last line without CR", "F STNA", {"F STNA"}},
    {"CR LF ends lines", "A\r\nB\r\n", {"A", "B"}},
    {"CR alone ends a line", "A\rB\r", {"A", "B"}},
    {"empty lines between", "A\r\r\n\r\nB", {"A", "", "", "B"}},
    {"CR LF alone", "\r\n", {""}},
    {"LF alone is a character", "A\nB\n", {"A\nB\n"}},
    {"LF before CR is a character", "A\n\rB", {"A\n", "B"}},
    {"only one LF after CR is skipped", "A\r\n\nB", {"A", "\nB"}},
    {"Ctrl-Z ends the line and the file",
     std::string("AB\x1a"
                 "CD\r\nEF"),
     {"AB"}},
    {"Ctrl-Z after a line end", std::string("AB\r\n\x1a\r\nCD"), {"AB"}},
    {"Ctrl-Z right after CR", std::string("AB\r\x1a\nCD"), {"AB"}},
    {"control characters are kept", std::string("A\tB\x01\x7f\xff", 6), {std::string("A\tB\x01\x7f\xff", 6)}},
    {"NUL is a character", std::string("A\0B\r\n", 5), {std::string("A\0B", 3)}},
    {"300 characters give 255, then the next line", k300 + "\r\nNEXT", {std::string(255, 'a'), "NEXT"}},
    {"exactly 255 characters", std::string(255, 'c') + "\r\nN", {std::string(255, 'c'), "N"}},
    {"256 characters", std::string(256, 'd') + "\rN", {std::string(255, 'd'), "N"}},
    {"Ctrl-Z in the skipped rest of a long line", k300 + "\x1a\r\nNEXT", {std::string(255, 'a')}},
    {"a line far longer than a read", std::string(10000, 'e') + "\r\nN", {std::string(255, 'e'), "N"}},
};

class LineSplitTest : public testing::TestWithParam<size_t> {};

TEST_P(LineSplitTest, SplitsEveryCaseWhateverTheReadSize) {
  for (const LineSplitCase& c : kLineSplitCases) {
    EXPECT_EQ(ReadAllLines(c.input, GetParam()), c.lines) << c.label;
  }
}

// fwdload warns about a list whose lines end in LF alone; an LF that ends
// a line together with its CR must not set that off.
TEST_P(LineSplitTest, NoticesAnLfThatNoCrCameBefore) {
  struct Case {
    const char* label;
    std::string input;
    bool lone;
  };
  // In the long-line case the LF is character 301, past the part that is kept, and must be noticed
  // all the same.
  const Case cases[] = {
      {"CR LF line ends", "F STNA\r\n$ALL\r\n", false},
      {"CR alone", "F STNA\r$ALL\r", false},
      {"LF line ends", "F STNA\n$ALL\n", true},
      {"one LF among CR LFs", "F STNA\r\n$ALL\n---\r\n", true},
      {"LF in the skipped rest of a long line", k300 + "\n\r\n", true},
      {"LF after the Ctrl-Z is never read", std::string("F STNA\r\n\x1a\n"), false},
  };
  for (const Case& c : cases) {
    ListOver over(c.input, GetParam());
    while (!ReadListLine(over.list)) {
    }
    EXPECT_EQ(over.list.loneLineFeedSeen, c.lone) << c.label;
  }
}

// Size 1 parts every CR from its LF, and 4096 is the size of the reader's own buffer; even then
// the 10000-character line needs three reads.
INSTANTIATE_TEST_SUITE_P(ReadSizes, LineSplitTest, testing::Values(1, 2, 3, 7, 256, 4096));

// At a terminal each typed line comes in a read of its own, and a further
// read waits until the next line is typed. So a line must come out of the
// read that brought its CR, without another read asked for, while an LF
// right after a CR, in the same read or the next, still belongs to the
// line end.
TEST(ForwardListTest, ALineComesWithTheReadThatBringsItsCr) {
  struct Line {
    std::string text;
    size_t readsBeforeIt;  // reads asked for when the line came
  };
  struct Case {
    const char* label;
    std::vector<std::string> pieces;
    std::vector<Line> lines;
    bool loneLineFeed;
  };
  // In the case of the second LF, read 1 gives A, read 2 brings only the LF that belongs to its
  // CR, and read 3 brings an LF that counts as a character, so the next line comes after 3 reads.
  const Case cases[] = {
      {"CR at the end of a read", {"F STNA\r", "$ALL\r"}, {{"F STNA", 1}, {"$ALL", 2}}, false},
      {"CR LF split across reads", {"F STNA\r", "\n$ALL\r", "\n"}, {{"F STNA", 1}, {"$ALL", 2}}, false},
      {"CR LF in one read", {"F STNA\r\n$ALL\r\n"}, {{"F STNA", 1}, {"$ALL", 1}}, false},
      {"CR CR across reads", {"A\r", "\r", "B\r"}, {{"A", 1}, {"", 2}, {"B", 3}}, false},
      {"CR CR in one read", {"A\r\r", "B\r"}, {{"A", 1}, {"", 1}, {"B", 2}}, false},
      {"lone LF", {"A\n", "B\r"}, {{"A\nB", 2}}, true},
      {"a second LF after a split CR LF", {"A\r", "\n", "\nB\r"}, {{"A", 1}, {"\nB", 3}}, true},
      {"Ctrl-Z in the read after a CR", {"A\r", "\x1a"}, {{"A", 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PieceByteSource source(c.pieces);
    ForwardList list;
    BeginForwardList(list, source, nullptr);
    for (const Line& line : c.lines) {
      ASSERT_FALSE(ReadListLine(list));
      EXPECT_EQ(Text(list.line), line.text);
      // The count is taken before the next line is asked for, so a reader that looked past the CR
      // for an LF would show one read too many.
      EXPECT_EQ(source.reads(), line.readsBeforeIt) << line.text;
    }
    EXPECT_TRUE(ReadListLine(list));
    EXPECT_TRUE(ForwardListAtEnd(list));
    EXPECT_EQ(list.loneLineFeedSeen, c.loneLineFeed);
  }
}

TEST(ForwardListTest, AtTheEndTheLineIsLeftAsItWas) {
  // The second line ends at the Ctrl-Z, not at a CR. The repeated calls at the end must leave its
  // text and kind character in place.
  ListOver over("F LONGER\r\n$X\x1a");
  ForwardList& list = over.list;
  ASSERT_FALSE(ReadListLine(list));
  ASSERT_FALSE(ReadListLine(list));
  EXPECT_TRUE(ForwardListAtEnd(list));
  EXPECT_TRUE(ReadListLine(list));
  EXPECT_TRUE(ReadListLine(list));
  EXPECT_EQ(Text(list.line), "$X");
  EXPECT_TRUE(list.line.hasKindCharacter);
  EXPECT_EQ(list.line.kindCharacter, '$');
}

TEST(ForwardListTest, AnEmptyLineHasNoKindCharacterAfterALongerOne) {
  // The first line leaves an F in text[0], which ReadListLine does not clear, so the empty line
  // must be told by hasKindCharacter and not by the old text.
  ListOver over("FORWARD STNA\r\n\r\n");
  ForwardList& list = over.list;
  ASSERT_FALSE(ReadListLine(list));
  EXPECT_EQ(list.line.kindCharacter, 'F');
  ASSERT_FALSE(ReadListLine(list));
  EXPECT_EQ(list.line.length, 0);
  EXPECT_FALSE(list.line.hasKindCharacter);
  EXPECT_FALSE(IsStationLine(list.line));
  EXPECT_FALSE(IsForwardNameLine(list.line));
}

struct LineKindCase {
  std::string text;
  bool separator;
  bool station;
  bool forwardName;
};

// Separators need exact case from the first character on, while station letters count in either
// case and need nothing after them. A $ and a blank pass as a forward-name line because only the
// length is tested.
const LineKindCase kLineKindCases[] = {
    {"---", true, false, false},
    {"------", true, false, false},
    {"--- and a comment", true, false, false},
    {"*** EOF", true, false, false},
    {"*** EOF and more", true, false, false},
    {" ---", false, false, false},
    {"--", false, false, false},
    {"-- -", false, false, false},
    {"*** eof", false, false, false},
    {"***EOF", false, false, false},
    {"*** EO", false, false, false},
    {"F STNA", false, true, false},
    {"f stna", false, true, false},
    {"FORWARD STNA", false, true, false},
    {"G", false, true, false},
    {"h x", false, true, false},
    {"N", false, true, false},
    {"x", false, true, false},
    {"Z STNA", false, false, false},
    {"E STNA", false, false, false},
    {" F STNA", false, false, false},
    {"$ALL", false, false, true},
    {"$ ", false, false, true},
    {"$", false, false, false},
    {"", false, false, false},
    {"comment line", false, false, false},
};

TEST(ForwardListTest, TellsTheLineKinds) {
  for (const LineKindCase& c : kLineKindCases) {
    ListOver over(c.text + "\r\n");
    ForwardList& list = over.list;
    EXPECT_EQ(NextListLine(list), c.separator) << '"' << c.text << '"';
    // A separator gives true just as the end of the list does; the text shows that the line was
    // read all the same.
    EXPECT_EQ(Text(list.line), c.text);
    EXPECT_EQ(IsStationLine(list.line), c.station) << '"' << c.text << '"';
    EXPECT_EQ(IsForwardNameLine(list.line), c.forwardName) << '"' << c.text << '"';
  }
}

TEST(ForwardListTest, LineBeginsWithComparesExactCaseAndNeverPastTheLine) {
  ListLine line = LineOf("*** EOF");
  EXPECT_TRUE(LineBeginsWith(line, ""));
  EXPECT_TRUE(LineBeginsWith(line, "***"));
  EXPECT_TRUE(LineBeginsWith(line, "*** EOF"));
  EXPECT_FALSE(LineBeginsWith(line, "*** EOF "));
  EXPECT_FALSE(LineBeginsWith(line, "*** eof"));
  // Stale characters after the line's end do not count.
  line.length = 3;
  // The old text still stands in the array, but 7 characters against a length of 3 fail before any
  // comparison.
  EXPECT_FALSE(LineBeginsWith(line, "*** EOF"));
  EXPECT_TRUE(LineBeginsWith(LineOf(""), ""));
  EXPECT_FALSE(LineBeginsWith(LineOf(""), "-"));
}

struct NameCase {
  std::string line;
  std::string name;
};

const std::string kFullLine = std::string(252, 'F') + " ab";  // name from column 254

// A tab is not a blank, so F, tab, STNA has no second word, while a tab inside the second word
// counts as one of its 6 characters. The byte E9 stays as it is, since only a to z are changed.
// The long entries put the name at the end of the line: 251 letters, a blank and abc fill the 255
// exactly.
const NameCase kStationNameCases[] = {
    {"FORWARD STNA", "STNA  "},
    {"x stna", "STNA  "},
    {"F  STNA-5", "STNA  "},
    {"G ABCDEFGH", "ABCDEF"},
    {"H -STNA", "      "},
    {"N", "      "},
    {"N   ", "      "},
    {"F\tSTNA", "      "},
    {"F STNA\tX", "STNA\tX"},
    {"f stnb-2 anything after the name", "STNB  "},
    {"F ab1$z", "AB1$Z "},
    {"F ABCDEF-", "ABCDEF"},
    {"F St\xe9n", "ST\xe9N  "},
    {std::string(255, 'F'), "      "},
    {std::string(251, 'F') + " abc", "ABC   "},
    {kFullLine, "AB    "},
    {std::string(253, 'F') + " a", "A     "},
    {std::string(254, 'F') + " ", "      "},
};

TEST(ForwardListTest, TakesTheStationNameOfAStationLine) {
  for (const NameCase& c : kStationNameCases) {
    // LineOf copies without a limit, so the length is checked before it is called.
    ASSERT_LE(c.line.size(), kMaxListLineLength);
    EXPECT_EQ(Text(ParseStationName(LineOf(c.line))), c.name) << '"' << c.line << '"';
  }
}

// Unlike a station name, a forward name must follow the $ at once: blanks are not skipped, so "$
// ALL" gives 6 blanks. A second $ is an ordinary character.
const NameCase kForwardNameCases[] = {
    {"$ALL", "ALL   "},
    {"$ ALL", "      "},
    {"$ABCDEFGH", "ABCDEF"},
    {"$all-2", "ALL   "},
    {"$-ALL", "      "},
    {"$news-1", "NEWS  "},
    {"$LOCALAREA", "LOCALA"},
    {"$a\tb", "A\tB   "},
    {"$$", "$     "},
    {"$ab", "AB    "},
    {"$" + std::string(254, 'z'), "ZZZZZZ"},
};

TEST(ForwardListTest, TakesTheForwardNameOfAForwardNameLine) {
  for (const NameCase& c : kForwardNameCases) {
    EXPECT_EQ(Text(ParseForwardName(LineOf(c.line))), c.name) << '"' << c.line << '"';
  }
}

TEST(ForwardListTest, ANameCutByTheLineLimitKeepsOnlyWhatFits) {
  // 251 letters and the blank take 252 of the 255 places, which leaves room for abc alone.
  ListOver over(std::string(251, 'F') + " abcdef\r\n$" + std::string(300, 'q'));
  ForwardList& list = over.list;
  ASSERT_FALSE(ReadListLine(list));
  EXPECT_EQ(Text(ParseStationName(list.line)), "ABC   ");
  ASSERT_FALSE(ReadListLine(list));
  EXPECT_EQ(list.line.length, 255);
  EXPECT_EQ(Text(ParseForwardName(list.line)), "QQQQQQ");
}

TEST(ForwardListTest, NamesNeverTakeCharactersAfterTheLineEnd) {
  ListLine line = LineOf("F STNAMORE");
  line.length = 4;  // "F ST"; what follows is left over from a longer line
  EXPECT_EQ(Text(ParseStationName(line)), "ST    ");
  ListLine forward = LineOf("$ALLMORE");
  forward.length = 2;
  EXPECT_EQ(Text(ParseForwardName(forward)), "A     ");
}

TEST(ForwardListTest, WalksTheBlocksOfTheExampleList) {
  const std::string example =
      "F STNA\r\n$ALL\r\n$news-1\r\ncomment line, ignored\r\n---\r\n"
      "n stnb-2 anything after the name\r\n$ALL\r\n$LOCALAREA\r\n---\r\n"
      "Z ignored block\r\n$NEVER\r\n*** EOF\r\n";
  ListOver over(example);
  ForwardList& list = over.list;
  std::vector<std::string> seen;
  do {
    // In a do loop, continue goes on to the ForwardListAtEnd test. Here it passes over a separator
    // that stands where a block would begin.
    if (NextListLine(list)) continue;
    if (!IsStationLine(list.line)) {
      // SkipBlock reads the separator too, so the next round starts on the first line of a new
      // block, and $NEVER does not show up in seen.
      SkipBlock(list);
      seen.push_back("skipped");
      continue;
    }
    seen.push_back("station " + Text(ParseStationName(list.line)));
    while (!NextListLine(list)) {
      if (IsForwardNameLine(list.line)) seen.push_back("forward " + Text(ParseForwardName(list.line)));
    }
  } while (!ForwardListAtEnd(list));
  EXPECT_EQ(seen, (std::vector<std::string>{"station STNA  ", "forward ALL   ", "forward NEWS  ", "station STNB  ",
                                            "forward ALL   ", "forward LOCALA", "skipped"}));
}

TEST(ForwardListTest, SkipBlockStopsAfterTheSeparatorAndAtTheEnd) {
  ListOver over("$X\r\nF STNA\r\n*** EOF more\r\nAFTER\r\n$Y");
  ForwardList& list = over.list;
  // The station line inside the block does not stop it; the separator does, and that is used up,
  // so AFTER comes next.
  SkipBlock(list);
  ASSERT_FALSE(ReadListLine(list));
  EXPECT_EQ(Text(list.line), "AFTER");
  // With no separator left, the end of the list stops the loop, and the last line read stays in
  // place.
  SkipBlock(list);
  EXPECT_TRUE(ForwardListAtEnd(list));
  EXPECT_EQ(Text(list.line), "$Y");
}

// Hands out its bytes, then fails as a disk would.
class FailingSource : public ByteSource {
 public:
  explicit FailingSource(std::string bytes) : bytes_(std::move(bytes)) {}
  int Read(std::span<uint8_t> into, size_t& count) override {
    // The first call hands over what fits and the next one fails, which puts the error right
    // behind the unfinished line "$AL".
    if (given_) return EIO;
    given_ = true;
    count = std::min(into.size(), bytes_.size());
    std::copy(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count), into.begin());
    return 0;
  }

 private:
  std::string bytes_;
  bool given_ = false;
};

// ReadFailureHandler is a plain function pointer and cannot carry state, so the error goes into a
// variable that the test resets first.
int reportedError = 0;
void RecordError(int error) { reportedError = error; }

TEST(ForwardListTest, AFailedReadIsReportedAndEndsTheList) {
  reportedError = 0;
  FailingSource source("F STNA\r\n$AL");
  ForwardList list;
  BeginForwardList(list, source, RecordError);
  ASSERT_FALSE(ReadListLine(list));
  EXPECT_EQ(Text(list.line), "F STNA");
  // The first line was complete in the buffer, so the failing read has not been asked for yet.
  EXPECT_EQ(reportedError, 0);
  // Looking for more after $AL triggers the failed read. What came before it still counts as a
  // line, and the call after this one reports the end.
  ASSERT_FALSE(ReadListLine(list));
  EXPECT_EQ(Text(list.line), "$AL");
  EXPECT_EQ(reportedError, EIO);
  EXPECT_TRUE(ReadListLine(list));
  EXPECT_TRUE(ForwardListAtEnd(list));
}

}  // namespace

}  // namespace bulletins
