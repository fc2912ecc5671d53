/*
 * Composes the operator's messages from the console's text, number and field writers. Lines that
 * show the status share one ending; open failures, and creation failures whose screen line omits
 * the status, add a reason on standard error. Nothing here returns a result or stops the run, so
 * callers decide what follows a failure.
 */
#include "utility/report_lines.h"

#include <string>

#include "platform/record_manager_door.h"
#include "utility/console.h"
#include "utility/operations.h"

namespace utility {

namespace {

// For status 12 on an open this gives "BBSUSER.BTR: open failed: no such file (status 12)".
void WriteReason(const char* fileName, const char* failed, int16_t status) {
  // The record manager has named the link or the spellings it refused.
  if (platform::TakeRefusalShown()) return;
  WriteErrorLine(std::string(fileName) + ": " + failed + ": " + FailureReason(status) + " (status " +
                 std::to_string(status) + ")");
}

void WriteStatusEnd(int16_t status) {
  WriteText(" Status = ");
  WriteNumber(status);
  EndLine();
}

}  // namespace

// Only statuses with advice for the operator are overridden; the rest keep the record manager's
// own text.
const char* FailureReason(int16_t status) {
  switch (status) {
    case recordmanager::kIoError:
      return "damaged; try rmutil recover";
    case recordmanager::kFileLocked:
      return "locked by another program";
  }
  return recordmanager::StatusText(status);
}

void ReportCannotOpen(const char* fileName, int16_t status) {
  WriteText("Cannot open ");
  WriteText(fileName);
  WriteText("!");
  EndLine();
  WriteReason(fileName, "open failed", status);
}

void ReportReadFailed(int16_t status) {
  WriteText("ERROR - Status: ");
  WriteNumber(status);
  EndLine();
}

void ReportRecordNotAdded(uint16_t number, int16_t status) {
  WriteText("Error adding ");
  WriteNumber(number);
  WriteStatusEnd(status);
}

void ReportRecordNotAdded(std::span<const uint8_t> nameField, int16_t status) {
  WriteText("Error adding ");
  WriteField(nameField);
  WriteStatusEnd(status);
}

void ReportRecordNotUpdated(std::span<const uint8_t> nameField, int16_t status) {
  WriteText("Error updating ");
  WriteField(nameField);
  WriteStatusEnd(status);
}

void ReportCloseFailed(const char* fileName, int16_t status) {
  WriteText("Error closing ");
  WriteText(fileName);
  WriteStatusEnd(status);
}

void CreateDataFile(const char* fileName, FileCreationSpec& spec, const CreateLines& lines) {
  int16_t status = CreateRecordManagerFile(fileName, spec);
  if (status == kStatusSuccess) {
    WriteText(lines.created);
    EndLine();
    return;
  }
  WriteText(lines.failed);
  // The status appears once, either here or in the reason below.
  if (lines.failedShowsStatus) WriteNumber(status);
  EndLine();
  if (!lines.failedShowsStatus) WriteReason(fileName, "create failed", status);
}

}  // namespace utility
