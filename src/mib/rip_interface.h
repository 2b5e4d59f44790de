// The interface configuration table of the RIP version 2 MIB (RFC 1724),
// 1.3.6.1.2.1.23.3.1: ten fixed rows, 192.1.1.1 to 192.1.1.10, answering
// constant values.
#pragma once

#include <cstdint>

#include "engine/registry.h"

namespace otnsim {

// The ten rows, four sub-identifiers each (192.1.1.N); empty until
// buildRipInterfaceTable.
extern InstanceTable ripInterfaceIndex;

// The value of column k (the last arc of the object's name) in row 192.1.1.N:
// the row's address for columns 1 and 9, a constant for 3, 5, 6, 7 and 10 to
// 13, and for column 4 (rip2IfConfAuthKey) an empty text, since RFC 1724
// requires that the key read back as a zero-length string. nullptr for any
// other column (2 and 8 answer placeholders) or row. The rows are the same
// in every element; the address stays valid and unchanged for the life of
// the process.
StorageRef locateRipInterfaceValue(const MibObject* object, const InstanceIndex* instance,
                                   Intent intent);

}  // namespace otnsim
