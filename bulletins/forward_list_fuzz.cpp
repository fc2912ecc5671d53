// Feeds arbitrary bytes through the forward list reader, in reads of
// arbitrary size, and checks every line and every name against a plain
// model of the format, and that no line ended by CR waits for a read after
// it. The bytes after a line's end are poisoned (and set
// to a letter no name of that line could hold), so a parse that looks past
// the line is caught.
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bulletins/byte_source.h"
#include "bulletins/forward_list.h"
#include "tests/support/memory_byte_source.h"

namespace {

using namespace bulletins;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct ModelLine {
  std::string text;
  bool endsAtCr = false;
  size_t crAt = 0;  // where its CR stands in the input
};

struct Model {
  std::vector<ModelLine> lines;
  bool loneLineFeed = false;  // an LF was read that is not a CR LF's
};

// The lines of `bytes` as the format defines them.
Model ModelLines(const uint8_t* bytes, size_t size) {
  Model model;
  size_t at = 0;
  while (at < size && bytes[at] != kListEndCharacter) {
    ModelLine line;
    while (at < size && bytes[at] != kListEndCharacter) {
      uint8_t byte = bytes[at++];
      if (byte == '\r') {
        line.endsAtCr = true;
        line.crAt = at - 1;
        if (at < size && bytes[at] == '\n') ++at;
        break;
      }
      if (byte == '\n') model.loneLineFeed = true;
      if (line.text.size() < kMaxListLineLength) line.text.push_back(static_cast<char>(byte));
    }
    model.lines.push_back(line);
  }
  return model;
}

std::string ModelName(const std::string& line, size_t from) {
  std::string name;
  for (size_t at = from; at < line.size() && name.size() < kListNameLength; ++at) {
    char character = line[at];
    if (character == ' ' || character == '-') break;
    name.push_back(character >= 'a' && character <= 'z' ? static_cast<char>(character - 32) : character);
  }
  name.resize(kListNameLength, ' ');
  return name;
}

std::string ModelStationName(const std::string& line) {
  size_t blank = line.find(' ');
  if (blank == std::string::npos) return std::string(kListNameLength, ' ');
  size_t word = line.find_first_not_of(' ', blank);
  if (word == std::string::npos) return std::string(kListNameLength, ' ');
  return ModelName(line, word);
}

std::string AsString(const ListName& name) { return std::string(name.begin(), name.end()); }

void CheckLine(const ListLine& read, const std::string& expected, ListLine& probe) {
  Check(read.length == expected.size());
  Check(std::memcmp(read.text, expected.data(), expected.size()) == 0);
  Check(read.hasKindCharacter == !expected.empty());

  std::memcpy(&probe, &read, sizeof probe);
  std::memset(probe.text + probe.length, 'q', kMaxListLineLength - probe.length);
  ASAN_POISON_MEMORY_REGION(probe.text + probe.length, kMaxListLineLength - probe.length);
  Check(AsString(ParseStationName(probe)) == ModelStationName(expected));
  Check(AsString(ParseForwardName(probe)) == ModelName(expected, 1));
  Check(IsForwardNameLine(probe) == (expected.size() >= 2 && expected[0] == '$'));
  Check(LineBeginsWith(probe, ""));
  // A text one character longer than the line never stands in it (a NUL
  // would cut the text short, so such lines are left out of this check).
  if (expected.find('\0') == std::string::npos) {
    Check(!LineBeginsWith(probe, std::string(expected + "q").c_str()));
  }
  bool separator = LineBeginsWith(probe, "---") || LineBeginsWith(probe, "*** EOF");
  Check(separator == (expected.rfind("---", 0) == 0 || expected.rfind("*** EOF", 0) == 0));
  ASAN_UNPOISON_MEMORY_REGION(probe.text + probe.length, kMaxListLineLength - probe.length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = data[0] % 17 == 0 ? 4096 : data[0] % 17;
  const uint8_t* bytes = data + 1;
  size_t length = size - 1;
  // Copied so that a read past the input is a read past a heap block.
  std::vector<uint8_t> input(bytes, bytes + length);
  Model model = ModelLines(input.data(), input.size());

  MemoryByteSource source(input, chunk);
  ForwardList* list = new ForwardList;
  ListLine* probe = new ListLine;
  BeginForwardList(*list, source, nullptr);
  for (const ModelLine& line : model.lines) {
    Check(!ReadListLine(*list));
    CheckLine(list->line, line.text, *probe);
    // A line ended by CR comes without a read past the CR: at a terminal
    // that read would wait for the next line to be typed.
    Check(!line.endsAtCr || source.lastReadStart() <= line.crAt);
  }
  ListLine last;
  std::memcpy(&last, &list->line, sizeof last);
  Check(ReadListLine(*list));
  Check(ReadListLine(*list));
  Check(ForwardListAtEnd(*list));
  Check(list->line.length == last.length && std::memcmp(list->line.text, last.text, last.length) == 0);
  Check(list->loneLineFeedSeen == model.loneLineFeed);

  // The block walk of the loader always comes to an end.
  MemoryByteSource again(input, chunk);
  BeginForwardList(*list, again, nullptr);
  size_t steps = 0;
  do {
    ++steps;
    if (!NextListLine(*list) && !IsStationLine(list->line)) SkipBlock(*list);
  } while (!ForwardListAtEnd(*list));
  Check(steps <= model.lines.size() + 1);

  delete probe;
  delete list;
  return 0;
}
