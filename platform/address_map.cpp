#include "platform/address_map.h"

namespace platform::address_map {

// The one table of mapped areas, for the whole program.
Table table;

}  // namespace platform::address_map
