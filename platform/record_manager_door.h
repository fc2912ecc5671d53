// The door beside the gate: all that the utilities need of the record
// manager beyond the requests of interrupt 0x7B, which on DOS needed
// nothing more (the resident record manager outlived the program, and DOS
// files had no owners). Each call says why it is here. Files are known by
// the position block their Open filled in, as every request knows them,
// never by a name: in a directory other accounts may write, a name can be
// made to stand for another file between two requests.
#pragma once

#include "recordmanager/interrupt_contract.h"

namespace platform {

using recordmanager::PositionBlock;

// What a program that does one job and ends (a utility, rmutil) asks of
// the record manager at start-up, once: the allocator keeps freed memory
// for the next allocations; a file cut short under a mapping stops the
// program with one line naming it, not a bus error; files open in
// accelerated mode are flushed when the program exits without closing them
// (Ctrl-Break), as the resident record manager kept them on DOS. The record
// manager does none of this to a process that does not ask (a board program
// through the library).
void StartOneJobProgram();

// A copy made from another file (mailfix's and mailpurge's MAILINDX.NEW from
// MAILINDX.BTR) holds the same mail, so it takes the permissions, group and
// (run as root) owner of its model before the first record goes in: DOS had
// no owners to keep. Given to the file `copy`'s open holds, through its
// descriptor, and only when that is the very file this program's Create of
// that name made; otherwise nothing changes and one line on standard error
// says why. Both blocks hold open files (the model's and the copy's).
void GiveCopyTheOwnerOf(const PositionBlock& model, const PositionBlock& copy);

// The copy is about to receive about as many records as its model holds,
// so that it makes room for them at once instead of growing its tables step
// by step (RecordFile::ExpectInserts): a speed the DOS record manager did
// not need to be told of. Changes nothing a request can see; does nothing
// unless both blocks hold open files, and two different ones.
void ExpectCopyOf(const PositionBlock& model, const PositionBlock& copy);

// Whether the reason for the last refused Open or Create (which link was
// not followed, which spellings a name matched) has already been shown on
// standard error, where a status cannot carry it; asking clears it, so a
// program adds no second line of its own for that refusal.
bool TakeRefusalShown();

}  // namespace platform
