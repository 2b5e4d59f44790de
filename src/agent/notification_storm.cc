/*
 * Sends one kind of notification to the trap destinations at a planned rate, spread over a range
 * of elements and several threads, and counts what was sent, refused or missed. start() takes the
 * plan and the destinations under control_ and makes the threads; each run() then works through
 * its own share of one common schedule, building messages from the elements and sending them in
 * batches. The threads share only atomic counters and a stop flag, besides data that stays fixed
 * until they are joined. stop() raises the flag and joins them, and status() can be asked
 * meanwhile.
 */
#include "agent/notification_storm.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "codec/pdu.h"
#include "engine/uptime_clock.h"
#include "mib/alarms/alarm_objects.h"
#include "mib/port_profiles.h"
#include "notify/notification.h"
#include "notify/udp_socket.h"
#include "state/community_table.h"
#include "state/element.h"

namespace otnsim {
namespace {

// The order must follow StormKind's values: the names are looked up by the kind's number, and
// stormKindOf turns a position back into a kind.
constexpr const char* kKindNames[kStormKinds] = {
    "coldStart", "warmStart", "authenticationFailure", "linkDown", "linkUp", "alarmActiveState",
};

// SNMPv2-MIB (RFC 3418) and IF-MIB (RFC 2863) names the storms use.
constexpr Oid kColdStartTrap = oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 1});
constexpr Oid kWarmStartTrap = oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 2});
constexpr Oid kLinkDownTrap = oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 3});
constexpr Oid kLinkUpTrap = oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 4});
constexpr Oid kAuthenticationFailureTrap = oid({1, 3, 6, 1, 6, 3, 1, 1, 5, 5});
constexpr Oid kIfEntry = oid({1, 3, 6, 1, 2, 1, 2, 2, 1});
constexpr uint32_t kIfIndexArc = 1;
constexpr uint32_t kIfAdminStatusArc = 7;
constexpr uint32_t kIfOperStatusArc = 8;
// alarmActiveTable's columns (RFC 3877).
constexpr uint32_t kAlarmActiveResourceIdArc = 10;
constexpr uint32_t kAlarmActiveModelPointerArc = 13;

// The most datagrams one batch holds: every destination of a full
// community table fits one.
constexpr int32_t kBatchDatagrams = kCommunityRows * kMaxRowAddresses;
// The longest storm message: the alarm's, well under this.
constexpr int32_t kStormMessageBytes = 512;
// A sleeping thread looks at the stop flag at least this often.
constexpr int64_t kLongestSleepNs = 10'000'000;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

// due() multiplies a notification's number by the destinations and by 10^9, which would overflow
// 64 bits once the first two reach about 18 thousand million.
__extension__ typedef unsigned __int128 Wide;

// The monotonic clock keeps a storm's schedule and length unaffected when the wall clock is set.
int64_t monotonicNs() {
  timespec now = {};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * kNanosPerSecond + now.tv_nsec;
}

// The deadline is absolute, so a sleep interrupted by a signal resumes towards the same moment
// without drifting.
void sleepUntil(int64_t ns) {
  timespec until = {ns / kNanosPerSecond, ns % kNanosPerSecond};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}

VarValue integer(int32_t value) {
  VarValue v;
  v.tag = tag::kInteger;
  v.value = value;
  return v;
}

VarValue objectId(const Oid& value) {
  VarValue v;
  v.tag = tag::kObjectId;
  v.setBytes(value.subIds, value.count);
  return v;
}

int buildAlarm(uint16_t port, uint8_t* buffer, int32_t* length) {
  // A generated loss of signal on `port`, raised now, as the alarm views
  // name a row: its model pointer and resource at the row's instance.
  ActiveAlarm alarm;
  // The alarm exists only in this function: it enters no element's table, and repeated storm
  // messages carry the same index.
  alarm.index = kStormAlarmIndex;
  alarm.raisedWall = networkWallSeconds();
  alarm.port = port;
  alarm.type = AlarmType::kLossOfSignal;
  uint32_t instance[kAlarmInstanceArcs];
  alarmInstance(alarm, instance);
  Oid modelPointer = kAlarmActiveEntry;
  modelPointer.subIds[modelPointer.count++] = kAlarmActiveModelPointerArc;
  for (uint32_t arc : instance) modelPointer.subIds[modelPointer.count++] = arc;
  Oid resourceId = modelPointer;
  // The column is the first arc after the entry's own, so replacing that one arc turns the model
  // pointer's name into the resource's, with the same instance behind it.
  resourceId.subIds[kAlarmActiveEntry.count] = kAlarmActiveResourceIdArc;
  const Oid names[] = {modelPointer, resourceId};
  const Oid model = alarmModelPointer(alarm.type, kModelStateActive);
  const Oid resource = alarmResource(port);
  const VarValue values[] = {objectId(model), objectId(resource)};
  return buildNotification(kAlarmActiveState, names, values, 2, buffer, length);
}

// Both kinds carry the port's index, an administrative status of up (1) and the operational
// status: 1 for linkUp, 2 for linkDown. The port is also the instance of the three names.
int buildLink(bool up, uint16_t port, uint8_t* buffer, int32_t* length) {
  const Oid names[] = {child(kIfEntry, {kIfIndexArc, port}),
                       child(kIfEntry, {kIfAdminStatusArc, port}),
                       child(kIfEntry, {kIfOperStatusArc, port})};
  const VarValue values[] = {integer(port), integer(1), integer(up ? 1 : 2)};
  return buildNotification(up ? kLinkUpTrap : kLinkDownTrap, names, values, 3, buffer, length);
}

// The trap destinations as distributeNotification finds them (every
// notification has class 0).
std::vector<IpAddress> trapDestinations() {
  std::vector<IpAddress> destinations;
  for (const CommunityEntry& row : communityTable) {
    if (row.kind != kTrapRow) continue;
    // A trap row without an address filter stands for one broadcast destination, whatever
    // addresses it holds.
    if (row.addressFilter == 0) {
      destinations.push_back(IpAddress(htonl(INADDR_BROADCAST)));
      continue;
    }
    // The clamp keeps the loop inside the row's array and the list within kBatchDatagrams, which
    // run() relies on to fit a notification into an empty batch.
    const int32_t count = std::min(row.addressCount, kMaxRowAddresses);
    for (int32_t i = 0; i < count; ++i) destinations.push_back(row.addresses[i]);
  }
  return destinations;
}

// One thread's datagrams on their way: the messages of its notifications
// and a header for each datagram.
struct StormBatch {
  // The headers point into datagrams and messages of the same batch, so a filled batch must not be
  // moved or copied before it is sent. The datagrams of one notification share a single message,
  // so messageCount never passes datagramCount.
  struct Datagram {
    iovec part;
    // Sized for the IPv6 packet information, the larger of the two kinds, and aligned because a
    // cmsghdr is written at its start.
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in6_pktinfo))];
    int fd;
  };
  uint8_t messages[kBatchDatagrams][kStormMessageBytes];
  Datagram datagrams[kBatchDatagrams];
  mmsghdr headers[kBatchDatagrams];
  int32_t messageCount = 0;
  int32_t datagramCount = 0;
};

// Where an element's datagram to `destination` leaves from: its own
// request socket (port mode), or the thread's socket of the destination's
// family, from the element's address when it has that family (address
// mode) or from whatever the system picks.
void addDatagram(StormBatch* batch, const uint8_t* message, int32_t length,
                 const sockaddr_storage& destination, socklen_t destinationLength,
                 bool destinationV4, const ElementState& element, const UdpSocket (&sockets)[2]) {
  // There is no bounds check here: run() makes sure of room for a whole notification before it
  // adds the first datagram.
  StormBatch::Datagram& d = batch->datagrams[batch->datagramCount];
  mmsghdr& h = batch->headers[batch->datagramCount];
  ++batch->datagramCount;
  h = {};
  // Only pointers are stored, so the message and the destination must stay in place until
  // sendBatch has run. The casts are needed because the socket structures take non-const pointers;
  // sending does not write through them.
  d.part = {const_cast<uint8_t*>(message), static_cast<size_t>(length)};
  h.msg_hdr.msg_name = const_cast<sockaddr_storage*>(&destination);
  h.msg_hdr.msg_namelen = destinationLength;
  h.msg_hdr.msg_iov = &d.part;
  h.msg_hdr.msg_iovlen = 1;
  const bool sameFamily = element.address.isV4() == destinationV4;
  if (element.notificationSource == NotificationSource::kOwnSocket && element.socketFd >= 0 &&
      sameFamily) {
    d.fd = element.socketFd;
    return;
  }
  d.fd = sockets[destinationV4 ? 0 : 1].fd();
  // A source address can be named only in the destination's family; otherwise the system picks
  // one.
  if (element.notificationSource != NotificationSource::kOwnAddress || !sameFamily) return;
  std::memset(d.control, 0, sizeof d.control);
  h.msg_hdr.msg_control = d.control;
  cmsghdr* item = nullptr;
  if (destinationV4) {
    // The length must be set before CMSG_FIRSTHDR, which yields null when the control buffer is
    // too short for a header.
    h.msg_hdr.msg_controllen = CMSG_SPACE(sizeof(in_pktinfo));
    item = CMSG_FIRSTHDR(&h.msg_hdr);
    item->cmsg_level = IPPROTO_IP;
    item->cmsg_type = IP_PKTINFO;
    item->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo source = {};
    // On sending, ipi_spec_dst is the source address; the interface index left at 0 leaves the
    // route to the system.
    source.ipi_spec_dst.s_addr = element.address.v4();
    std::memcpy(CMSG_DATA(item), &source, sizeof source);
    return;
  }
  h.msg_hdr.msg_controllen = CMSG_SPACE(sizeof(in6_pktinfo));
  item = CMSG_FIRSTHDR(&h.msg_hdr);
  item->cmsg_level = IPPROTO_IPV6;
  item->cmsg_type = IPV6_PKTINFO;
  item->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
  in6_pktinfo source = {};
  source.ipi6_addr = element.address.v6();
  std::memcpy(CMSG_DATA(item), &source, sizeof source);
}

// Sends the batch, each run of datagrams on one socket with one sendmmsg;
// a datagram the system refuses is dropped and counted. Returns the
// datagrams sent and adds the refused to *failed.
uint64_t sendBatch(StormBatch* batch, uint64_t* failed) {
  uint64_t sent = 0;
  int32_t next = 0;
  while (next < batch->datagramCount) {
    int32_t end = next + 1;
    // Descriptors 5, 5, 7 make two calls, one with two datagrams and one with a single datagram.
    while (end < batch->datagramCount && batch->datagrams[end].fd == batch->datagrams[next].fd) {
      ++end;
    }
    const int fd = batch->datagrams[next].fd;
    while (next < end) {
      const int done =
          fd < 0 ? -1 : sendmmsg(fd, batch->headers + next, static_cast<unsigned>(end - next), 0);
      // sendmmsg stops at the first refusal and returns how many went before it; the next call
      // then starts at the refused one and fails. With the third of five refused it returns 2,
      // then -1, then 2: four sent, one failed. A negative descriptor counts its datagrams as
      // failed without a call.
      if (done <= 0) {
        ++*failed;
        ++next;
        continue;
      }
      sent += static_cast<uint64_t>(done);
      next += done;
    }
  }
  // Emptying the batch frees the message slots for reuse, which is possible only now that nothing
  // points at them any longer.
  batch->messageCount = 0;
  batch->datagramCount = 0;
  return sent;
}

}  // namespace

const char* stormKindName(StormKind kind) {
  return kKindNames[static_cast<int>(kind)];
}

// The match is exact, including case; on false *kind is left as it was.
bool stormKindOf(std::string_view name, StormKind* kind) {
  for (int i = 0; i < kStormKinds; ++i) {
    if (name == kKindNames[i]) {
      *kind = static_cast<StormKind>(i);
      return true;
    }
  }
  return false;
}

std::string stormKindNames() {
  std::string names;
  for (int i = 0; i < kStormKinds; ++i) {
    // Nothing goes before the first name, " or " before the last and a comma before the others.
    names += i == 0 ? "" : i + 1 == kStormKinds ? " or " : ", ";
    names += kKindNames[i];
  }
  return names;
}

// Profile 0 is read as profile 1.
uint16_t stormPort(int32_t profile) {
  const PortProfile* ports = portProfile(profile == 0 ? 1 : profile);
  return static_cast<uint16_t>(ports->kinds[2].firstPort);  // OCh, OMS, OTS, OSC
}

// The port comes from currentElement(), so this must run while the intended element is current, as
// inside network.read in run(). A nonzero result means that there is no message to send.
int buildStormNotification(StormKind kind, uint8_t* buffer, int32_t* length) {
  const uint16_t port = stormPort(currentElement().indexProfile);
  switch (kind) {
    case StormKind::kColdStart:
      return buildNotification(kColdStartTrap, nullptr, nullptr, 0, buffer, length);
    case StormKind::kWarmStart:
      return buildNotification(kWarmStartTrap, nullptr, nullptr, 0, buffer, length);
    case StormKind::kAuthenticationFailure:
      return buildNotification(kAuthenticationFailureTrap, nullptr, nullptr, 0, buffer, length);
    case StormKind::kLinkDown:
      return buildLink(false, port, buffer, length);
    case StormKind::kLinkUp:
      return buildLink(true, port, buffer, length);
    case StormKind::kAlarmActiveState:
      return buildAlarm(port, buffer, length);
  }
  return -1;
}

// A std::thread destroyed while still joinable ends the process, so the threads are joined first.
NotificationStorms::~NotificationStorms() {
  (void)stop();
}

void NotificationStorms::configure(uint32_t limit, uint32_t threads) {
  limit_.store(limit, std::memory_order_relaxed);
  // At least one thread, because run() divides by the thread count. A storm already running keeps
  // the number it started with.
  maxThreads_.store(std::max(threads, 1u), std::memory_order_relaxed);
}

// Called with control_ held. That cannot deadlock, since run() never takes control_.
void NotificationStorms::joinThreads() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

int NotificationStorms::start(Network* network, const StormPlan& plan) {
  std::lock_guard lock(control_);
  if (running_.load(std::memory_order_acquire) > 0) return kStormRunning;
  std::vector<IpAddress> destinations = trapDestinations();
  if (destinations.empty()) return kStormNoDestination;
  // A finished storm's threads still have to be joined. This comes before the fields are reset,
  // because the last thread lowers running_ before it stores endNs_, and a late store would
  // overwrite the new storm's 0.
  joinThreads();
  // No more threads than elements, so that each thread has at least one element of its own.
  const uint32_t threads = std::min(maxThreads_.load(std::memory_order_relaxed), plan.count);
  started_ = true;
  plan_ = plan;
  network_ = network;
  destinations_ = std::move(destinations);
  stopping_.store(false, std::memory_order_relaxed);
  sent_.store(0, std::memory_order_relaxed);
  failed_.store(0, std::memory_order_relaxed);
  missed_.store(0, std::memory_order_relaxed);
  startNs_ = monotonicNs();
  endNs_.store(0, std::memory_order_relaxed);
  threadCount_ = threads;
  // Set to the full count before the first thread exists; counting up one by one would let a quick
  // thread reach zero and end the storm early.
  running_.store(threads, std::memory_order_release);
  for (uint32_t t = 0; t < threads; ++t) {
    threads_.emplace_back([this, t, threads] { run(t, threads); });
  }
  return kStormStarted;
}

StormStatus NotificationStorms::stop() {
  {
    std::lock_guard lock(control_);
    // A sleeping thread sees the flag within about 10 ms, which bounds the wait in the join apart
    // from a batch being sent.
    stopping_.store(true, std::memory_order_release);
    joinThreads();
  }
  // status() takes control_ itself, so the lock above has to be released first.
  return status();
}

StormStatus NotificationStorms::status() const {
  std::lock_guard lock(control_);
  StormStatus status;
  status.started = started_;
  if (!started_) return status;
  status.active = running_.load(std::memory_order_acquire) > 0;
  status.plan = plan_;
  status.threads = threadCount_;
  status.destinations = static_cast<uint32_t>(destinations_.size());
  // sent_ grows after each batch, while failed_ and missed_ are added by a thread as it finishes,
  // so during a storm those two lag behind.
  status.sent = sent_.load(std::memory_order_relaxed);
  status.failed = failed_.load(std::memory_order_relaxed);
  status.missed = missed_.load(std::memory_order_relaxed);
  const int64_t end = status.active ? monotonicNs() : endNs_.load(std::memory_order_acquire);
  status.elapsedSeconds = static_cast<double>(end - startNs_) / kNanosPerSecond;
  return status;
}

void NotificationStorms::run(uint32_t thread, uint32_t threadCount) {
  // Read while control_ is held by start(), which does not return before
  // every thread is made; nothing changes them until the threads are joined.
  const StormPlan plan = plan_;
  const std::vector<IpAddress>& destinations = destinations_;
  Network& network = *network_;
  const int64_t start = startNs_;
  const int64_t end = start + int64_t{plan.seconds} * kNanosPerSecond;

  const uint64_t perNotification = destinations.size();
  const uint64_t count = plan.count;
  // Elements are dealt out in turn and the division rounds up: of 10 elements among 4 threads,
  // thread 0 has 0, 4 and 8, and thread 2 has 2 and 6.
  const uint64_t own = (count - thread + threadCount - 1) / threadCount;  // this thread's elements
  // The rate counts datagrams, not notifications: 1000 a second for 10 seconds to 3 destinations
  // makes 3333 notifications.
  const uint64_t notifications = uint64_t{plan.rate} * plan.seconds / perNotification;
  const uint64_t rest = notifications % count;
  // Full rounds over the elements, then this thread's part of the unfinished round. For 23
  // notifications, 10 elements and 4 threads the shares are 7, 7, 5 and 4.
  const uint64_t ownTotal = notifications / count * own +
                            (rest > thread ? (rest - thread + threadCount - 1) / threadCount : 0);
  // The k-th own notification is the storm's notification n, due n * D / rate
  // seconds from the start.
  auto globalIndex = [&](uint64_t k) { return k / own * count + thread + k % own * threadCount; };
  auto due = [&](uint64_t k) {
    // Notification 15 with 3 destinations at 1000 datagrams a second is due 45 ms after the start.
    const Wide ns = Wide{globalIndex(k)} * perNotification * kNanosPerSecond / plan.rate;
    return start + static_cast<int64_t>(ns);
  };

  // Sized once and not resized afterwards, because the batch's headers hold pointers into
  // addresses.
  std::vector<sockaddr_storage> addresses(destinations.size());
  std::vector<socklen_t> lengths(destinations.size());
  std::vector<bool> v4(destinations.size());
  for (size_t d = 0; d < destinations.size(); ++d) {
    lengths[d] = toSockaddr(destinations[d], trapPort, &addresses[d]);
    v4[d] = destinations[d].isV4();
  }
  // A family whose socket cannot be opened does not stop the storm for the other.
  UdpSocket sockets[2] = {UdpSocket::open(AF_INET), UdpSocket::open(AF_INET6)};
  const int enable = 1;
  // Don't fragment: a storm's datagrams are small, and an unconnected
  // socket then needs no IP identification for each (which costs as much
  // as building the notification).
  const int dontFragment = IP_PMTUDISC_DO;
  for (const UdpSocket& socket : sockets) {
    if (!socket.valid()) continue;
    (void)setsockopt(socket.fd(), SOL_SOCKET, SO_BROADCAST, &enable, sizeof enable);
  }
  if (sockets[0].valid()) {
    (void)setsockopt(sockets[0].fd(), IPPROTO_IP, IP_MTU_DISCOVER, &dontFragment,
                     sizeof dontFragment);
  }
  // An IPv6 element address may come from a `local` route, not be assigned.
  if (sockets[1].valid()) {
    (void)setsockopt(sockets[1].fd(), IPPROTO_IP, IP_FREEBIND, &enable, sizeof enable);
  }

  auto batch = std::make_unique<StormBatch>();
  uint64_t k = 0;
  uint64_t failed = 0;
  while (k < ownTotal && !stopping_.load(std::memory_order_acquire)) {
    const int64_t now = monotonicNs();
    if (now >= end) break;
    // A notification enters a batch with all its destinations or waits for the next batch. A
    // thread that has fallen behind finds several notifications due and sends them together, which
    // is how it catches up.
    while (k < ownTotal &&
           batch->datagramCount + static_cast<int32_t>(perNotification) <= kBatchDatagrams &&
           due(k) <= now) {
      // The same element that globalIndex(k) names within its round, counted from the plan's
      // first.
      const ElementIndex index(plan.first.value + thread +
                               static_cast<uint32_t>(k % own) * threadCount);
      uint8_t* message = batch->messages[batch->messageCount];
      network.read(index, [&](ElementState& element) {
        int32_t length = kStormMessageBytes;
        // The message slot is taken only on success, so a failed build leaves it for the next
        // notification. The failure counts once for each destination, and k moves on regardless.
        if (buildStormNotification(plan.kind, message, &length) != 0) {
          failed += perNotification;
          return;
        }
        ++batch->messageCount;
        for (size_t d = 0; d < destinations.size(); ++d) {
          addDatagram(batch.get(), message, length, addresses[d], lengths[d], v4[d], element,
                      sockets);
        }
      });
      ++k;
    }
    if (batch->datagramCount > 0) {
      const uint64_t sent = sendBatch(batch.get(), &failed);
      sent_.fetch_add(sent, std::memory_order_relaxed);
      // Unlike sent_, this total is not reset by start(), so it runs on across storms.
      sentTotal_.fetch_add(sent, std::memory_order_relaxed);
      // After sending, the clock is read again without sleeping, as more may have come due
      // meanwhile.
      continue;
    }
    if (k < ownTotal) sleepUntil(std::min({due(k), now + kLongestSleepNs, end}));
  }
  failed_.fetch_add(failed, std::memory_order_relaxed);
  // What was left when time ran out or stop() was called, in datagrams like the other counters.
  missed_.fetch_add((ownTotal - k) * perNotification, std::memory_order_relaxed);
  // fetch_sub returns the value before the subtraction, so 1 marks the last thread, which alone
  // records the storm's end.
  if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    endNs_.store(monotonicNs(), std::memory_order_release);
  }
}

NotificationStorms& notificationStorms() {
  // Never destroyed: a storm may still run while the process exits.
  static NotificationStorms* storms = new NotificationStorms;
  return *storms;
}

}  // namespace otnsim
