// The gate on the production machine, against the real record manager: what
// the utilities' requests come to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/scratch_directory.h"
#include "utility/callgate.h"
#include "utility/creation_spec.h"
#include "utility/operations.h"

namespace utility {

namespace {

class GateOnRecordManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentGateState() = GateState{};
    ASSERT_TRUE(scratch_.entered());
  }
  void TearDown() override { CurrentGateState() = GateState{}; }
  testsupport::CurrentScratchDirectory scratch_;
};

#pragma pack(push, 1)
struct ProbeRecord {
  uint8_t name[6];
  uint8_t rest[4];
};
#pragma pack(pop)

TEST_F(GateOnRecordManagerTest, CreateInsertReadAndClose) {
  const KeySegmentSpec segments[] = {{1, 6, 0, 0}};
  FileCreationSpec spec = BuildCreationSpec(sizeof(ProbeRecord), 512, 1, segments);
  ASSERT_EQ(CreateRecordManagerFile("PROBE.BTR", spec), 0);
  EXPECT_TRUE(std::filesystem::exists("PROBE.BTR"));

  PositionBlock positionBlock{};
  FileNameKey fileName = MakeFileNameKey("PROBE.BTR");
  ProbeRecord record;
  uint16_t dataLength = sizeof record;
  ASSERT_EQ(CallRecordManager(kOpOpen, positionBlock, AsBytes(record), dataLength, AsBytes(fileName), 0), 0);

  uint8_t key[6];
  for (const char* name : {"WALTER", "ANNE  "}) {
    std::memcpy(record.name, name, 6);
    std::memcpy(record.rest, "1234", 4);
    std::memcpy(key, name, 6);
    dataLength = sizeof record;
    EXPECT_EQ(CallRecordManager(kOpInsert, positionBlock, AsBytes(record), dataLength, AsBytes(key), 0), 0);
  }
  dataLength = sizeof record;
  EXPECT_EQ(CallRecordManager(kOpInsert, positionBlock, AsBytes(record), dataLength, AsBytes(key), 0), 5);

  std::memset(&record, 0, sizeof record);
  dataLength = sizeof record;
  ASSERT_EQ(CallRecordManager(kOpGetFirst, positionBlock, AsBytes(record), dataLength, AsBytes(key), 0), 0);
  EXPECT_EQ(dataLength, sizeof record);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record.name), 6), "ANNE  ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 6), "ANNE  ");
  ASSERT_EQ(CallRecordManager(kOpGetNext, positionBlock, AsBytes(record), dataLength, AsBytes(key), 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record.name), 6), "WALTER");
  EXPECT_EQ(CallRecordManager(kOpGetNext, positionBlock, AsBytes(record), dataLength, AsBytes(key), 0),
            kStatusEndOfFile);
  EXPECT_EQ(CallRecordManager(kOpClose, positionBlock, AsBytes(record), dataLength, AsBytes(key), 0), 0);
}

TEST_F(GateOnRecordManagerTest, OpenOfAMissingFileIsItsStatus) {
  PositionBlock positionBlock{};
  FileNameKey fileName = MakeFileNameKey("MISSING.BTR");
  uint8_t record[10];
  uint16_t dataLength = sizeof record;
  EXPECT_EQ(CallRecordManager(kOpOpen, positionBlock, AsBytes(record), dataLength, AsBytes(fileName), 0), 12);
  EXPECT_EQ(dataLength, sizeof record);
}

}  // namespace

}  // namespace utility
