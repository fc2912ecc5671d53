/*
 * Answers and logs the record-manager requests made while a test runs in process. Each request
 * reaches Serve, which describes it, looks for a failure that covers it, passes it to the real
 * record manager unless that failure withholds it, and logs it with the status read back.
 * Occurrences are counted from the same log, so a request is appended only after its failure has
 * been chosen. Names given at Open are kept by position block address, so that later requests on
 * the same block can be reported under a file name.
 */
#include "tests/support/request_script.h"

#include "platform/record_manager_interrupt.h"
#include "recordmanager/little_endian.h"

namespace requestscript {

using namespace utility;
namespace {

constexpr size_t kNameKeyLength = 14;

// An operation missing from the table comes out as its decimal number, so a summary line still
// identifies it.
std::string OperationName(int16_t operation) {
  static const std::map<int16_t, std::string> kNames = {
      {kOpOpen, "Open"},         {kOpClose, "Close"},       {kOpInsert, "Insert"},
      {kOpUpdate, "Update"},     {kOpGetEqual, "GetEqual"}, {kOpGetNext, "GetNext"},
      {kOpGetFirst, "GetFirst"}, {kOpCreate, "Create"},     {kOpStepNext, "StepNext"}};
  auto found = kNames.find(operation);
  return found == kNames.end() ? std::to_string(operation) : found->second;
}

bool IsNameRequest(int16_t operation) { return operation == kOpOpen || operation == kOpCreate; }

// The file name ends at the first blank or NUL, as the record manager reads it.
std::string FileName(const std::string& key) { return key.substr(0, key.find_first_of(std::string(" \0", 2))); }

}  // namespace

RecordManagerScript::RecordManagerScript() {
  platform::ScriptedMachineSetup setup;
  // The handler keeps `this`, so the object must stay at one address; its copy operations are
  // deleted.
  setup.recordManager = [this](const platform::ScriptedRequest& request) { Serve(request); };
  machine_ = std::make_unique<platform::ScriptedMachine>(setup);
  platform::BindMachine(machine_.get());
}

// Unbinds first: machine_ is destroyed only after this body, so the binding never points at a dead
// machine.
RecordManagerScript::~RecordManagerScript() { platform::BindMachine(nullptr); }

std::vector<int16_t> RecordManagerScript::Operations() const {
  std::vector<int16_t> operations;
  for (const Request& r : requests_) operations.push_back(r.operation);
  return operations;
}

int RecordManagerScript::Count(int16_t operation) const {
  int count = 0;
  for (const Request& r : requests_) count += r.operation == operation;
  return count;
}

std::vector<std::string> RecordManagerScript::Summary(bool withStatus) const {
  std::vector<std::string> lines;
  for (const Request& r : requests_) {
    std::string line = OperationName(r.operation) + " " + r.file;
    if (withStatus) line += " " + std::to_string(r.status);
    lines.push_back(line);
  }
  return lines;
}

// Runs before the request is served, so an Open enters its name in files_ even if it then fails. A
// later Open on the same block overwrites the entry; Create adds none.
Request RecordManagerScript::Describe(const platform::ScriptedRequest& request) {
  Request r;
  r.operation = static_cast<int16_t>(LoadWordAt(&request.block[offsetof(ParameterBlock, operationCode)]));
  r.keyNumber = request.block[offsetof(ParameterBlock, keyNumberByte)];
  r.dataLength = request.DataLength();
  std::span<uint8_t> positionBlock;
  if (request.ResolveField(offsetof(ParameterBlock, positionBlockAddress), recordmanager::kPositionBlockSize,
                           positionBlock))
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

// Starts at 1 for `r` itself, which is not yet in the log. After Opens of A, B and A, another Open
// of A is the third for a failure on A and the fourth for one on any file.
int RecordManagerScript::Occurrence(const Failure& failure, const Request& r) const {
  int occurrence = 1;
  for (const Request& earlier : requests_)
    occurrence += earlier.operation == r.operation && (failure.file.empty() || earlier.file == failure.file);
  return occurrence;
}

const Failure* RecordManagerScript::FailureFor(const Request& r) const {
  const Failure* chosen = nullptr;
  for (const Failure& f : failures_) {
    if (f.operation != r.operation || (!f.file.empty() && f.file != r.file)) continue;
    int occurrence = Occurrence(f, r);
    // With first 2 and count 2, occurrences 2 and 3 match (differences 0 and 1) and 4 does not.
    // The loop goes on after a match, so the failure added last wins.
    if (occurrence >= f.first && occurrence - f.first < f.count) chosen = &f;
  }
  return chosen;
}

void RecordManagerScript::Serve(const platform::ScriptedRequest& request) {
  ASSERT_EQ(request.block.size(), sizeof(ParameterBlock));
  Request r = Describe(request);
  const Failure* failure = FailureFor(r);
  if (failure == nullptr || failure->serve) platform::ServeInterrupt(request.registers.ds, request.registers.dx);
  // Stored after any serving, so it replaces the status the record manager left; the read-back
  // below then logs what the caller will see.
  if (failure != nullptr) request.SetStatus(failure->status);
  std::span<uint8_t> status;
  if (request.ResolveField(offsetof(ParameterBlock, statusAddress), 2, status) && status.size() == 2)
    r.status = static_cast<int16_t>(LoadWordAt(status.data()));
  requests_.push_back(r);
}

void InProcessTest::SetUp() {
  scratch_ = std::make_unique<testsupport::CurrentScratchDirectory>();
  ASSERT_TRUE(scratch_->entered());
  directory_ = scratch_->path();
  CurrentGateState() = GateState{};
  UseConsole({});
}

void InProcessTest::UseConsole(const platform::ScriptedConsoleSetup& setup) {
  auto console = std::make_unique<platform::ScriptedConsole>(screen_, keyboard_, setup);
  // The new console is bound before the assignment below destroys the old one.
  platform::BindConsole(console.get());
  console_ = std::move(console);
}

void InProcessTest::TearDown() {
  platform::BindConsole(nullptr);
  console_.reset();
  CurrentGateState() = GateState{};
  scratch_.reset();
}

}  // namespace requestscript
