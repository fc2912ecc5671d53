// The report lines every work procedure writes the same way, and, for a
// failure the screen shows without its status, the line on standard error
// that tells the operator why ("userconv: BBSUSER.BTR: open failed: no such
// file (status 12)"). The screen lines stay exactly as they always were.
#pragma once

#include <cstdint>
#include <span>

#include "utility/creation_spec.h"

namespace utility {

// What the record manager's status means to an operator: its text
// ("no such file" for 12), or what to do about it where there is something
// to do ("damaged; try rmutil recover" for 2, "locked by another program"
// for 85).
const char* FailureReason(int16_t status);

// "Cannot open MAILINDX.BTR!", and why on standard error.
void ReportCannotOpen(const char* fileName, int16_t status);

// "ERROR - Status: 9": a read that delivered nothing.
void ReportReadFailed(int16_t status);

// "Error adding 17 Status = 5": a record, known by its number or by its
// name field (written with its blanks), that the Insert refused.
void ReportRecordNotAdded(uint16_t number, int16_t status);
void ReportRecordNotAdded(std::span<const uint8_t> nameField, int16_t status);

// "Error updating ALL    Status = 46".
void ReportRecordNotUpdated(std::span<const uint8_t> nameField, int16_t status);

// "Error closing MAILINDX.NEW Status = 18".
void ReportCloseFailed(const char* fileName, int16_t status);

// The two lines a creation step may write: `created` when it worked, else
// `failed`, followed by the status when `failedShowsStatus` (and by the
// reason on standard error when not).
struct CreateLines {
  const char* created;  // "MAILINDX.NEW created ok."
  const char* failed;   // "Error creating MAILINDX.NEW"
  bool failedShowsStatus;
};

// Replaces `fileName` by an empty file made to `spec` and writes the line
// saying whether that worked. The caller goes on either way.
void CreateDataFile(const char* fileName, FileCreationSpec& spec, const CreateLines& lines);

}  // namespace utility
