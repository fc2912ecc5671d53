// For the in-process tests of the work procedures: a scripted machine whose
// record manager is the real one, with chosen requests answered by a status
// of the test's choosing and a log of every request made; and a fixture that
// runs the test in a scratch directory made current, with the screen
// captured and the keyboard supplied from a string.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/console_driver.h"
#include "platform/record_manager_interrupt.h"
#include "platform/recordmanager/little_endian.h"
#include "platform/scripted_machine.h"
#include "recmgr/callgate.h"
#include "recmgr/operations.h"

namespace requestscript {

// A count of occurrences that never runs out.
constexpr int kForever = 1 << 30;

// Makes requests of `operation` give `status`: by default the first one,
// among the requests on any file. With Served() the record manager still
// carries the request out, which then reports the failure all the same;
// otherwise the record manager never sees it.
struct Failure {
  Failure(int16_t operation, int16_t status) : operation(operation), status(status) {}
  // Counts only the requests on the file opened or created as `name`.
  Failure& On(std::string name) {
    file = std::move(name);
    return *this;
  }
  // The `occurrence`-th request, counted from 1.
  Failure& At(int occurrence) {
    first = occurrence;
    return *this;
  }
  // That one and the `times` - 1 after it (kForever for every later one).
  Failure& Times(int times) {
    count = times;
    return *this;
  }
  Failure& Served() {
    serve = true;
    return *this;
  }

  int16_t operation;
  int16_t status;
  std::string file;  // empty for any file
  int first = 1;
  int count = 1;
  bool serve = false;
};

// One request as the record manager received it.
struct Request {
  int16_t operation = 0;
  std::string file;                        // the name its position block was opened with, or "?"
  const uint8_t* positionBlock = nullptr;  // the caller's block, which tells one open file from another
  uint8_t keyNumber = 0;
  uint16_t dataLength = 0;  // on the way in
  std::string key;          // the key buffer's first 14 bytes, for Open and Create
  int16_t status = 0;
};

// Binds itself as the machine for its lifetime.
class RecordManagerScript {
 public:
  RecordManagerScript() {
    platform::ScriptedMachineSetup setup;
    setup.recordManager = [this](const platform::ScriptedRequest& request) { Serve(request); };
    machine_ = std::make_unique<platform::ScriptedMachine>(setup);
    platform::BindMachine(machine_.get());
  }
  ~RecordManagerScript() { platform::BindMachine(nullptr); }
  RecordManagerScript(const RecordManagerScript&) = delete;
  RecordManagerScript& operator=(const RecordManagerScript&) = delete;

  void Fail(const Failure& failure) { failures_.push_back(failure); }
  const std::vector<Request>& requests() const { return requests_; }

  std::vector<int16_t> Operations() const {
    std::vector<int16_t> operations;
    for (const Request& r : requests_) operations.push_back(r.operation);
    return operations;
  }

  int Count(int16_t operation) const {
    int count = 0;
    for (const Request& r : requests_) count += r.operation == operation;
    return count;
  }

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
  static constexpr size_t kNameKeyLength = 14;

  static std::string OperationName(int16_t operation) {
    static const std::map<int16_t, std::string> kNames = {
        {kOpOpen, "Open"},         {kOpClose, "Close"},       {kOpInsert, "Insert"},
        {kOpUpdate, "Update"},     {kOpGetEqual, "GetEqual"}, {kOpGetNext, "GetNext"},
        {kOpGetFirst, "GetFirst"}, {kOpCreate, "Create"},     {kOpStepNext, "StepNext"}};
    auto found = kNames.find(operation);
    return found == kNames.end() ? std::to_string(operation) : found->second;
  }

  static bool IsNameRequest(int16_t operation) { return operation == kOpOpen || operation == kOpCreate; }

  // The file name ends at the first blank or NUL, as the record manager reads it.
  static std::string FileName(const std::string& key) {
    return key.substr(0, key.find_first_of(std::string(" \0", 2)));
  }

  // What the request is, before it is served.
  Request Describe(const platform::ScriptedRequest& request) {
    Request r;
    r.operation = static_cast<int16_t>(LoadWordAt(&request.block[offsetof(ParameterBlock, operationCode)]));
    r.keyNumber = request.block[offsetof(ParameterBlock, keyNumberByte)];
    r.dataLength = request.DataLength();
    std::span<uint8_t> positionBlock;
    if (request.ResolveField(offsetof(ParameterBlock, positionBlockAddress), 128, positionBlock))
      r.positionBlock = positionBlock.data();
    std::span<uint8_t> key;
    if (IsNameRequest(r.operation) &&
        request.ResolveField(offsetof(ParameterBlock, keyBufferAddress), kNameKeyLength, key))
      r.key.assign(key.begin(), key.end());
    if (r.positionBlock == nullptr || (IsNameRequest(r.operation) && key.empty())) {
      r.file = "?";
    } else if (IsNameRequest(r.operation)) {
      r.file = FileName(r.key);
      if (r.operation == kOpOpen) files_[r.positionBlock] = r.file;
    } else {
      auto found = files_.find(r.positionBlock);
      r.file = found == files_.end() ? "?" : found->second;
    }
    return r;
  }

  // This request's place among the earlier ones that `failure` counts.
  int Occurrence(const Failure& failure, const Request& r) const {
    int occurrence = 1;
    for (const Request& earlier : requests_)
      occurrence += earlier.operation == r.operation && (failure.file.empty() || earlier.file == failure.file);
    return occurrence;
  }

  const Failure* FailureFor(const Request& r) const {
    const Failure* chosen = nullptr;
    for (const Failure& f : failures_) {
      if (f.operation != r.operation || (!f.file.empty() && f.file != r.file)) continue;
      int occurrence = Occurrence(f, r);
      if (occurrence >= f.first && occurrence - f.first < f.count) chosen = &f;
    }
    return chosen;
  }

  void Serve(const platform::ScriptedRequest& request) {
    ASSERT_EQ(request.block.size(), sizeof(ParameterBlock));
    Request r = Describe(request);
    const Failure* failure = FailureFor(r);
    if (failure == nullptr || failure->serve) recordmanager::ServeInterrupt(request.registers.ds, request.registers.dx);
    if (failure != nullptr) request.SetStatus(failure->status);
    std::span<uint8_t> status;
    if (request.ResolveField(offsetof(ParameterBlock, statusAddress), 2, status) && status.size() == 2)
      r.status = static_cast<int16_t>(LoadWordAt(status.data()));
    requests_.push_back(r);
  }

  std::unique_ptr<platform::ScriptedMachine> machine_;
  std::vector<Failure> failures_;
  std::vector<Request> requests_;
  std::map<const uint8_t*, std::string> files_;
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
    CurrentGateState() = GateState{};
    if (previous_.empty()) return;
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
