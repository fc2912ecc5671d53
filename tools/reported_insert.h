// One record inserted by a command that copies many (load, recover), and
// what became of it told where the operator looks.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "recordmanager/record_manager.h"
#include "tools/output_file.h"

namespace rmutil {

// Inserts `record`, the `number`th of the command's input, into `file`
// (named `name`), and counts it in `taken` or `refused`. A refusal is the
// record's fault (a duplicate, a wrong length) and a line on `screen`,
// "record N: status S"; the command goes on. False when the file's disk is
// full or failing, told on standard error: every later record would fail
// too, and the command stops.
bool InsertReported(recordmanager::RecordFile& file, const std::string& name, std::span<const uint8_t> record,
                    uint64_t number, OutputFile& screen, uint64_t& taken, uint64_t& refused);

}  // namespace rmutil
