// Screen lines that more than one mail tool writes.
#pragma once

#include <cstdint>

// "Cannot open MAILINDX.BTR!"
void WriteCannotOpen(const char* fileName);

// "Error adding 17 Status = 5": a record the Insert refused.
void WriteRecordNotAdded(uint16_t msgNumber, int16_t status);

// "ERROR - Status: 9": a read that delivered nothing.
void WriteReadFailed(int16_t status);

// "Error closing MAILINDX.NEW Status = 18": the written file may not hold
// everything it was given, so this one is not kept quiet.
void WriteCloseFailed(const char* fileName, int16_t status);
