/*
 * Puts each message together from fixed words, names and numbers and ends its line. Nothing is
 * returned, so a caller that must react to a status has to test it itself.
 */
#include "mail/mail_lines.h"

#include "recmgr/console.h"

void WriteCannotOpen(const char* fileName) {
  WriteText("Cannot open ");
  WriteText(fileName);
  WriteText("!");
  EndLine();
}

void WriteRecordNotAdded(uint16_t msgNumber, int16_t status) {
  WriteText("Error adding ");
  WriteNumber(msgNumber);
  WriteText(" Status = ");
  WriteNumber(status);
  EndLine();
}

void WriteReadFailed(int16_t status) {
  WriteText("ERROR - Status: ");
  WriteNumber(status);
  EndLine();
}

void WriteCloseFailed(const char* fileName, int16_t status) {
  WriteText("Error closing ");
  WriteText(fileName);
  WriteText(" Status = ");
  WriteNumber(status);
  EndLine();
}
