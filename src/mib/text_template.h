// Text templates: in a system text, %n stands for the element's number, %a
// for its address, %p for its port and %% for a percent sign. Any other %
// sequence is kept as it stands, and a text without % is used as it is. The
// byte 0x25 never occurs inside a GBK character, so GBK texts stay intact.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/registry.h"
#include "state/element.h"
#include "state/fixed_text.h"

namespace otnsim {

// The text as `element` reads it: nullptr when the text has no template
// (read the text itself), else `buffer` holding the expansion, cut to the
// buffer's capacity.
const FixedText<127>* expandForElement(const FixedText<127>& text, const ElementState& element,
                                       FixedText<127>* buffer);

// The longest expansion of `text` for element numbers up to `maxNumber`,
// any address and any port.
int32_t longestExpansion(std::string_view text, uint32_t maxNumber);

// The bytes a text storage holds, up to its first NUL.
std::string_view readText(const StorageRef& storage);

}  // namespace otnsim
