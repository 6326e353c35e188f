#pragma once
// The controller tables read at the start of every load: the console
// controller's patterns from the registry, the serial master controller's
// codes from "mascon.dat".
#include <filesystem>
#include <optional>
#include <string>

#include "platform/controller_patterns.h"
#include "platform/registry.h"
#include "simulator/core/files/controller_tables.h"

namespace rv {

// Opens the key (creating it when missing) and reads "P0".."P5", "B0".."B8",
// "EB" in this order; the first value that is missing or not a 32-bit number
// ends the reading, and it and the entries after it keep their values. Nothing
// is shown to the user. Returns what is wrong, for the log: the registry file
// (unreadable, damaged) or the table (a value of another type, a gap); empty
// when the table was read whole or is not there yet.
std::string readControllerPatterns(Registry& registry, ControllerTables& tables);

// Reads the codes: line k + 1 into slot k, until the end of the file or a line
// whose first byte is "#"; lines beyond the 26 slots are ignored, slots past
// the last line keep their codes. A file that cannot be read empties every
// slot (the drive goes on without serial codes) and returns the input/output
// error text (UTF-8) to be shown.
std::optional<std::string> readMasconCodes(const std::filesystem::path& file, ControllerTables& tables);

}  // namespace rv
