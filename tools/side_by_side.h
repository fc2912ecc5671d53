// Runs one piece of work on several threads at once: rmutil saves a big
// file in stretches side by side.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>

namespace rmutil {

// Runs `work(piece)` for every piece from 0 to count - 1 and returns once
// all are done: the first on the calling thread, each other on a
// background thread of its own, or on the calling thread after the first
// when its thread could not be started.
void RunSideBySide(size_t count, const std::function<void(size_t)>& work);

// How many pieces `items` make of at least `least` items each, from one to `most`.
inline size_t PiecesOf(size_t items, size_t least, size_t most) { return std::clamp<size_t>(items / least, 1, most); }

// The first item of piece `piece` of `pieces` that share `items` evenly
// (piece `pieces` gives the end).
inline size_t PieceStart(size_t items, size_t pieces, size_t piece) {
  return items / pieces * piece + std::min(piece, items % pieces);
}

}  // namespace rmutil
