// For the in-process tests of the work procedures: a scripted machine whose
// record manager is the real one, with a log of every request (operation,
// file, status) and the power to make a chosen request fail.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/console_driver.h"
#include "platform/record_manager_interrupt.h"
#include "platform/scripted_machine.h"
#include "recmgr/callgate.h"

namespace requestscript {

// Offsets in the 28-byte parameter block.
constexpr size_t kPositionBlockField = 10;
constexpr size_t kOperationField = 14;
constexpr size_t kKeyBufferField = 16;

struct Request {
  int16_t operation;
  std::string file;  // the name the position block was opened or created with
  int16_t status;
};

// Makes the `occurrence`-th request (counted from 1) of `operation` on
// `file` give `status`; with `serve` false the record manager never sees it.
struct Failure {
  int16_t operation;
  std::string file;
  int occurrence;
  int16_t status;
  bool serve;
};

class RecordManagerScript {
 public:
  RecordManagerScript() {
    platform::ScriptedMachineSetup setup;
    setup.recordManager = [this](const platform::ScriptedRequest& request) { Serve(request); };
    machine_ = std::make_unique<platform::ScriptedMachine>(setup);
    platform::BindMachine(machine_.get());
  }
  ~RecordManagerScript() { platform::BindMachine(nullptr); }

  void Fail(Failure failure) { failures_.push_back(failure); }
  const std::vector<Request>& requests() const { return requests_; }

  // "Open BBSBULL.BTR 0" and the like, one per request.
  std::vector<std::string> Summary(bool withStatus = false) const {
    std::vector<std::string> lines;
    for (const Request& r : requests_) {
      std::string line = OperationName(r.operation) + " " + r.file;
      if (withStatus) line += " " + std::to_string(r.status);
      lines.push_back(line);
    }
    return lines;
  }

 private:
  static std::string OperationName(int16_t operation) {
    static const std::map<int16_t, std::string> kNames = {{0, "Open"},      {1, "Close"},     {2, "Insert"},
                                                          {3, "Update"},    {5, "GetEqual"},  {6, "GetNext"},
                                                          {12, "GetFirst"}, {14, "Create"},   {24, "StepNext"}};
    auto found = kNames.find(operation);
    return found == kNames.end() ? std::to_string(operation) : found->second;
  }

  static uint16_t Word(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
  }

  std::string FileOf(const platform::ScriptedRequest& request, int16_t operation) {
    std::span<uint8_t> positionBlock;
    if (!request.ResolveField(kPositionBlockField, 128, positionBlock)) return "?";
    const uint8_t* identity = positionBlock.data();
    if (operation == 0 || operation == 14) {
      std::span<uint8_t> key;
      if (!request.ResolveField(kKeyBufferField, 14, key)) return "?";
      std::string name(key.begin(), key.end());
      name = name.substr(0, name.find(' '));
      if (operation == 0) files_[identity] = name;
      return name;
    }
    auto found = files_.find(identity);
    return found == files_.end() ? "?" : found->second;
  }

  void Serve(const platform::ScriptedRequest& request) {
    ASSERT_EQ(request.block.size(), 28u);
    int16_t operation = static_cast<int16_t>(Word(request.block, kOperationField));
    Request logged{operation, FileOf(request, operation), 0};
    int seen = ++counts_[OperationName(operation) + logged.file];
    const Failure* failure = nullptr;
    for (const Failure& f : failures_) {
      if (f.operation == operation && f.file == logged.file && f.occurrence == seen) failure = &f;
    }
    if (failure == nullptr || failure->serve) recordmanager::ServeInterrupt(request.registers.ds, request.registers.dx);
    if (failure != nullptr) request.SetStatus(failure->status);
    std::span<uint8_t> status;
    if (request.ResolveField(22, 2, status) && status.size() == 2) logged.status = static_cast<int16_t>(Word(status, 0));
    requests_.push_back(logged);
  }

  std::unique_ptr<platform::ScriptedMachine> machine_;
  std::vector<Failure> failures_;
  std::vector<Request> requests_;
  std::map<const uint8_t*, std::string> files_;
  std::map<std::string, int> counts_;
};

// A scratch directory made current for the test, with the screen captured
// and the keyboard supplied from a string.
class InProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "bbs-unit-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    CurrentGateState() = GateState{};
    platform::CaptureScreen(&screen_, false);
    platform::SupplyKeyboard(&keyboard_, false);
  }
  void TearDown() override {
    platform::CaptureScreen(nullptr, false);
    platform::SupplyKeyboard(nullptr, false);
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  std::filesystem::path directory_;
  std::filesystem::path previous_;
  std::string screen_;
  std::string keyboard_;
};

}  // namespace requestscript
