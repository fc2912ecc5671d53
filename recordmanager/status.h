// Status codes of the record manager, as every request returns them, and
// the one text each is known by wherever a status is shown: rmutil's
// messages, the library's bbsrm_status_text, the utilities' reason lines.
#pragma once

#include <cstdint>

namespace recordmanager {

using Status = int16_t;

constexpr Status kSuccess = 0;
constexpr Status kInvalidOperation = 1;
constexpr Status kIoError = 2;  // also: the file or the record is damaged
constexpr Status kFileNotOpen = 3;
constexpr Status kKeyNotFound = 4;
constexpr Status kDuplicateKey = 5;
constexpr Status kInvalidKeyNumber = 6;
constexpr Status kDifferentKeyNumber = 7;
constexpr Status kInvalidPositioning = 8;
constexpr Status kEndOfFile = 9;
constexpr Status kKeyNotModifiable = 10;
constexpr Status kInvalidFileName = 11;
constexpr Status kFileNotFound = 12;
constexpr Status kDiskFull = 18;
constexpr Status kNotLoaded = 20;  // made by the call gate alone
constexpr Status kKeyBufferTooShort = 21;
constexpr Status kDataBufferLength = 22;
constexpr Status kPageSizeError = 24;
constexpr Status kCreateIoError = 25;
constexpr Status kNumberOfKeys = 26;
constexpr Status kInvalidKeyPosition = 27;
constexpr Status kInvalidRecordLength = 28;
constexpr Status kInvalidKeyLength = 29;
constexpr Status kNotRecordManagerFile = 30;
constexpr Status kReadOnlyWrite = 46;
constexpr Status kRecordChanged = 80;  // another handle changed or deleted the record since this one read it
constexpr Status kFileLocked = 85;

// "duplicate key value" for 5; "unknown status" for a code not listed above.
// The text is static.
// Any int: a value beyond a status's range is no status either.
const char* StatusText(int status);

}  // namespace recordmanager
