#include "agent/serve_batch.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include "agent/pipeline.h"
#include "state/element_lock.h"

namespace otnsim {
namespace {

void say(const char* message) {
  std::fputs(message, stdout);
  std::fflush(stdout);
}

}  // namespace

void serveBatch(DatagramBatch* batch, ElementState* const* elements) {
  ElementState* served = nullptr;
  std::unique_lock<std::mutex> held;
  std::optional<ElementScope> scope;
  for (int32_t i = 0; i < batch->size(); ++i) {
    ElementState* element = elements[i];
    if (element == nullptr) continue;
    if (element != served) {
      scope.reset();
      // Two elements may share a stripe of locks: let go of one before
      // taking the other.
      if (held.owns_lock()) held.unlock();
      held = std::unique_lock<std::mutex>(elementLock(*element));
      scope.emplace(*element);
      served = element;
    }
    int32_t responseLength = kMaxMessageSize;
    if (processRequest(batch->datagram(i), batch->length(i), batch->response(i), &responseLength,
                       batch->sourceAddress(i)) != 0) {
      say("Process  failed");
      continue;
    }
    batch->reply(i, responseLength, element->address);
  }
}

void reportSendFailures(int32_t failed) {
  for (int32_t i = 0; i < failed; ++i) say("sendto error");
}

}  // namespace otnsim
