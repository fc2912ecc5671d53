// For the in-process tests of the work procedures: a scripted machine whose
// record manager is the real one, with chosen requests answered by a status
// of the test's choosing and a log of every request made; and a fixture that
// runs the test in a scratch directory made current, with the screen
// captured and the keyboard supplied from a string.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_directory.h"
#include "tests/support/scripted_console.h"
#include "tests/support/scripted_machine.h"
#include "utility/callgate.h"
#include "utility/operations.h"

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
  RecordManagerScript();
  ~RecordManagerScript();
  RecordManagerScript(const RecordManagerScript&) = delete;
  RecordManagerScript& operator=(const RecordManagerScript&) = delete;

  void Fail(const Failure& failure) { failures_.push_back(failure); }
  const std::vector<Request>& requests() const { return requests_; }

  std::vector<int16_t> Operations() const;
  int Count(int16_t operation) const;

  // "Open BBSBULL.BTR 0" and the like, one per request.
  std::vector<std::string> Summary(bool withStatus = false) const;

 private:
  // What the request is, before it is served.
  Request Describe(const platform::ScriptedRequest& request);
  // This request's place among the earlier ones that `failure` counts.
  int Occurrence(const Failure& failure, const Request& r) const;
  const Failure* FailureFor(const Request& r) const;
  void Serve(const platform::ScriptedRequest& request);

  std::unique_ptr<platform::ScriptedMachine> machine_;
  std::vector<Failure> failures_;
  std::vector<Request> requests_;
  std::map<const uint8_t*, std::string> files_;
};

// A scratch directory made current for the test, with the screen captured
// and the keyboard supplied from a string.
class InProcessTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Binds a console set up as `setup` says in place of the one bound now.
  void UseConsole(const platform::ScriptedConsoleSetup& setup);

  std::unique_ptr<testsupport::CurrentScratchDirectory> scratch_;
  std::filesystem::path directory_;  // the scratch directory, current during the test
  std::string screen_;
  std::string keyboard_;
  // Bound for the test: writes into screen_, reads keyboard_ as a pipe.
  std::unique_ptr<platform::ScriptedConsole> console_;
};

}  // namespace requestscript
