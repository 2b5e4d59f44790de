// One batch of datagrams through the request pipeline, element by element.
#pragma once

#include "agent/datagram_batch.h"
#include "agent/delayed_responses.h"
#include "state/element.h"

namespace otnsim {

// Serves every datagram of `batch` as a request to elements[i] (nullptr: the
// datagram is dropped before any counter moves): makes the element current,
// holds its lock (elementLock) while processRequest runs, and queues the
// response, which leaves from the element's address when the batch has
// packet information. Consecutive datagrams for one element are served
// under one holding of its lock. Prints "Process  failed" for each datagram
// that gets no response, once every lock is let go. The element of the
// calling thread is current again afterwards.
// A response that faults delay or send twice waits in this thread's
// heldResponses() instead, to leave from `fd` when due.
void serveBatch(DatagramBatch* batch, ElementState* const* elements, int fd);

// The responses this thread holds back for faults, in the order of their
// due times.
DelayedResponses& heldResponses();

// Sends this thread's held responses that are due and returns the
// milliseconds until the next one (-1: none held).
int sendHeldResponses();

// Prints "sendto error" once for each of `failed` responses.
void reportSendFailures(int32_t failed);

}  // namespace otnsim
