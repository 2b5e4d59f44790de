// Compiled, not run, by the text_fit tests: a code text of CODE_TEXT must
// compile when it fits the record's eight bytes and must not when it does not.
#include "state/fixed_text.h"
#include "state/port_record.h"

namespace {

constexpr otnsim::PortRecord withCode(const char* code) {
  otnsim::PortRecord record;
  otnsim::TextWriter(record.codeText).put(code);
  return record;
}

constexpr otnsim::PortRecord probe = withCode(CODE_TEXT);

}  // namespace

int main() {
  return probe.codeText.length() > 0 ? 0 : 1;
}
