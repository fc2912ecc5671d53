#include "tools/parallel_unload.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recordmanager/prefetch.h"
#include "tools/mapped_output.h"
#include "tools/side_by_side.h"
#include "tools/unload_writer.h"

namespace rmutil {
namespace {

// A stretch of records of a few hundred bytes is a megabyte or so of
// output: few enough hand-overs to cost nothing, and the stretches in
// flight stay small beside the file.
constexpr size_t kStretchRecords = 4096;
// Reads of 10^6 records at random: 807 ns a record on one thread, 210 ns
// on four, 149 ns on eight; more would mostly wait on each other.
constexpr long kMostThreads = 8;

// Stretch s is formatted into pieces[s % pieces.size()], which is free
// again once the stretch before it in that piece has been written.
struct Piece {
  std::string bytes;
  size_t readyStretch = 0;  // the stretch it holds, plus one; 0 while it holds none
};

// Each record's lines are asked for a few records ahead, so that the reads
// of several records wait for memory at the same time.
void AskForRecordAhead(std::span<const uint8_t* const> records, size_t i, size_t last, size_t length) {
  constexpr size_t kAhead = 8;
  if (i + kAhead < last) recordmanager::PrefetchBytes(records[i + kAhead], length);
}

struct Stretches {
  std::span<const uint8_t* const> records;
  size_t length = 0;
  size_t count = 0;
  std::vector<Piece> pieces;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
  size_t claimed = 0;  // stretches handed to a thread
  size_t written = 0;  // stretches written out
  bool stopped = false;
};

void FormatStretch(const Stretches& stretches, size_t stretch, std::string& bytes) {
  const size_t first = stretch * kStretchRecords;
  const size_t last = std::min(first + kStretchRecords, stretches.records.size());
  bytes.clear();
  for (size_t i = first; i < last; ++i) {
    AskForRecordAhead(stretches.records, i, last, stretches.length);
    AppendUnloadRecord(std::span<const uint8_t>(stretches.records[i], stretches.length), bytes);
  }
}

// False once every stretch is claimed or the writing stopped.
bool ClaimStretch(Stretches& stretches, size_t& stretch) {
  pthread_mutex_lock(&stretches.mutex);
  while (!stretches.stopped && stretches.claimed < stretches.count &&
         stretches.claimed >= stretches.written + stretches.pieces.size()) {
    pthread_cond_wait(&stretches.changed, &stretches.mutex);
  }
  const bool claimed = !stretches.stopped && stretches.claimed < stretches.count;
  if (claimed) stretch = stretches.claimed++;
  pthread_mutex_unlock(&stretches.mutex);
  return claimed;
}

void* FormatStretches(void* argument) {
  Stretches& stretches = *static_cast<Stretches*>(argument);
  size_t stretch;
  while (ClaimStretch(stretches, stretch)) {
    Piece& piece = stretches.pieces[stretch % stretches.pieces.size()];
    FormatStretch(stretches, stretch, piece.bytes);
    pthread_mutex_lock(&stretches.mutex);
    piece.readyStretch = stretch + 1;
    pthread_cond_broadcast(&stretches.changed);
    pthread_mutex_unlock(&stretches.mutex);
  }
  return nullptr;
}

bool WriteStretchesInOrder(Stretches& stretches, OutputFile& output) {
  bool written = true;
  for (size_t stretch = 0; stretch < stretches.count && written; ++stretch) {
    Piece& piece = stretches.pieces[stretch % stretches.pieces.size()];
    pthread_mutex_lock(&stretches.mutex);
    while (piece.readyStretch != stretch + 1) pthread_cond_wait(&stretches.changed, &stretches.mutex);
    pthread_mutex_unlock(&stretches.mutex);
    written = output.AppendLarge(piece.bytes);
    pthread_mutex_lock(&stretches.mutex);
    stretches.written = stretch + 1;
    stretches.stopped = !written;
    pthread_cond_broadcast(&stretches.changed);
    pthread_mutex_unlock(&stretches.mutex);
  }
  return written;
}

void StopAndJoin(Stretches& stretches, std::vector<pthread_t>& threads) {
  pthread_mutex_lock(&stretches.mutex);
  stretches.stopped = true;
  pthread_cond_broadcast(&stretches.changed);
  pthread_mutex_unlock(&stretches.mutex);
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

// Where no thread can be had, this one formats and writes each stretch in turn.
bool WriteStretchesHere(Stretches& stretches, OutputFile& output) {
  std::string bytes;
  for (size_t stretch = 0; stretch < stretches.count; ++stretch) {
    FormatStretch(stretches, stretch, bytes);
    if (!output.AppendLarge(bytes)) return false;
  }
  return true;
}

size_t ThreadsFor(size_t stretchCount) {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  const long threads = std::clamp(online, 1L, kMostThreads);
  return std::min(static_cast<size_t>(threads), stretchCount);
}

bool WriteStretches(std::span<const uint8_t* const> records, size_t length, OutputFile& output) {
  Stretches stretches;
  stretches.records = records;
  stretches.length = length;
  stretches.count = (records.size() + kStretchRecords - 1) / kStretchRecords;
  const size_t threadCount = ThreadsFor(stretches.count);
  stretches.pieces.resize(2 * std::max<size_t>(threadCount, 1));
  std::vector<pthread_t> threads;
  for (size_t i = 0; i < threadCount; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, FormatStretches, &stretches) != 0) break;
    threads.push_back(thread);
  }
  if (threads.empty()) return WriteStretchesHere(stretches, output);
  const bool written = WriteStretchesInOrder(stretches, output);
  StopAndJoin(stretches, threads);
  return written;
}

// --- Into a mapping of the file --------------------------------------------
// Every record's line has the same length, so each part of the output knows
// where its bytes go: threads fill their shares of the parts side by side,
// with no hand-over, the calling thread one of them.

// Eight stretches: about ten megabytes of output a part, released once
// filled, so that the threads' parts in hand stay small beside the file.
constexpr size_t kPartRecords = 8 * kStretchRecords;

void FillPart(std::span<const uint8_t* const> records, size_t length, const MappedOutput& output, size_t part) {
  const size_t lineSize = UnloadRecordSize(length);
  const size_t first = part * kPartRecords;
  const size_t last = std::min(first + kPartRecords, records.size());
  char* out = output.bytes() + first * lineSize;
  for (size_t i = first; i < last; ++i) {
    AskForRecordAhead(records, i, last, length);
    out = PlaceUnloadRecord(std::span<const uint8_t>(records[i], length), out);
  }
  output.Release(first * lineSize, last * lineSize);
}

void FillMapping(std::span<const uint8_t* const> records, size_t length, const MappedOutput& output) {
  const size_t parts = (records.size() + kPartRecords - 1) / kPartRecords;
  const size_t threads = ThreadsFor(parts);
  RunSideBySide(threads, [&](size_t thread) {
    const size_t end = PieceStart(parts, threads, thread + 1);
    for (size_t part = PieceStart(parts, threads, thread); part < end; ++part) {
      FillPart(records, length, output, part);
    }
  });
}

}  // namespace

bool WriteUnloadInParallel(std::span<const uint8_t* const> records, size_t length, OutputFile& output,
                           const std::string& outputName) {
  MappedOutput mapped;
  switch (mapped.Map(output, records.size() * UnloadRecordSize(length), outputName)) {
    case MappedOutput::Outcome::kMapped:
      FillMapping(records, length, mapped);
      if (!mapped.Finish(output)) return false;
      break;
    case MappedOutput::Outcome::kNotMappable:
      if (!WriteStretches(records, length, output)) return false;
      break;
    case MappedOutput::Outcome::kFailed:
      return false;
  }
  return UnloadWriter(output).Finish();
}

}  // namespace rmutil
