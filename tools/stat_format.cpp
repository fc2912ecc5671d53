/*
 * Turns a file description into text in two ways: labelled lines for a person, and a single line
 * of arguments that create's parser reads back. Both walk the same flat list of segments in its
 * stored order. Only the labelled form has to find where one key ends and the next begins, which
 * it does from the segment flags.
 */
#include "tools/stat_format.h"

#include <cstdio>

namespace rmutil {

std::string FormatDescription(const recordmanager::FileDescription& description) {
  std::string text = "record length: " + std::to_string(description.recordLength) + "\n";
  text += "page size: " + std::to_string(description.pageSize) + "\n";
  text += "keys: " + std::to_string(description.keyCount) + "\n";
  text += "records: " + std::to_string(description.recordCount) + "\n";
  text += std::string("closed cleanly: ") + (description.closedCleanly ? "yes" : "no") + "\n";
  unsigned key = 0, segmentInKey = 0;
  for (const recordmanager::KeySegment& segment : description.segments) {
    // With every number at its full 32-bit width the line still stays under 128 characters, so
    // nothing is cut off.
    char line[128];
    std::snprintf(line, sizeof line, "key %u segment %u: position %u length %u flags 0x%04X null 0x%02X\n", key,
                  segmentInKey, static_cast<unsigned>(segment.position), static_cast<unsigned>(segment.length),
                  static_cast<unsigned>(segment.flags), static_cast<unsigned>(segment.nullValue));
    text += line;
    // The flag means the key goes on in the next segment. Flags 0x0014, 0x0010, 0x0000 give key 0
    // segments 0, 1 and 2, and the segment after them starts key 1.
    if (segment.flags & recordmanager::kKeySegmented) {
      ++segmentInKey;
    } else {
      ++key;
      segmentInKey = 0;
    }
  }
  return text;
}

std::string FormatCreateArguments(const recordmanager::FileDescription& description) {
  std::string text = std::to_string(description.recordLength) + " " + std::to_string(description.pageSize);
  for (const recordmanager::KeySegment& segment : description.segments) {
    char argument[64];
    std::snprintf(argument, sizeof argument, " %u:%u:0x%04X:0x%02X", static_cast<unsigned>(segment.position),
                  static_cast<unsigned>(segment.length), static_cast<unsigned>(segment.flags),
                  static_cast<unsigned>(segment.nullValue));
    text += argument;
  }
  return text + "\n";
}

}  // namespace rmutil
