#include "agent/serve_batch.h"

#include <mutex>
#include <optional>

#include "agent/fault_hooks.h"
#include "agent/network_events.h"
#include "agent/pipeline.h"
#include "agent/pollers.h"
#include "agent/startup.h"
#include "notify/notification_budget.h"
#include "state/element_lock.h"

namespace otnsim {
DelayedResponses& heldResponses() {
  thread_local DelayedResponses held;
  return held;
}

int sendHeldResponses() {
  DelayedResponses& held = heldResponses();
  if (held.empty()) return -1;
  const int64_t now = monotonicNanoseconds();
  held.sendDue(now);
  return held.waitMs(now);
}

void serveBatch(DatagramBatch* batch, ElementState* const* elements, int fd) {
  const int64_t arrivedNs = monotonicNanoseconds();
  ElementState* served = nullptr;
  std::unique_lock<std::mutex> held;
  std::optional<ElementScope> scope;
  int32_t failed = 0;
  // The datagrams of a batch came in together: they are recorded at one
  // reading of the clock.
  std::optional<RecordingBatch> recordingBatch;
  if (recording()) recordingBatch.emplace();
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
    // A rebooting element answers nothing, and counts nothing.
    if (element->rebooting) continue;
    if (recording()) prefetchPollers(*element, batch->sender(i));
    int32_t responseLength = kMaxMessageSize;
    ResponsePlan plan;
    const int processed = processRequest(batch->datagram(i), batch->length(i), batch->response(i),
                                         &responseLength, batch->senderAddress(i), &plan);
    if (recording()) {
      recordExchange(element, batch->sender(i), batch->datagram(i), batch->length(i),
                     processed == 0 ? batch->response(i) : nullptr, responseLength, plan.copies,
                     plan.delayNs);
    }
    if (processed == kDroppedByFault) continue;
    if (processed != 0) {
      ++failed;
      continue;
    }
    if (plan.copies == 1 && plan.delayNs == 0) {
      batch->reply(i, responseLength, element->address);
      continue;
    }
    heldResponses().hold(arrivedNs + plan.delayNs, fd, batch->sender(i),
                         batch->packetInfo() ? element->address : IpAddress(), batch->response(i),
                         responseLength, plan.copies);
  }
  recordingBatch.reset();
  // Printed with no element's lock held; nothing else is printed in between.
  scope.reset();
  if (held.owns_lock()) held.unlock();
  // What ifAdminStatus writes did to the far ends of their ports, now that
  // no element's lock is held.
  networkEvents.settleDeferred();
  for (int32_t i = 0; i < failed; ++i) say("Process  failed");
}

void reportSendFailures(int32_t failed) {
  for (int32_t i = 0; i < failed; ++i) say("sendto error");
}

}  // namespace otnsim
