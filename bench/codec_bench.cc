// decodeMessage and encodeMessage on the messages the agent handles most.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_agent.h"
#include "codec/message.h"
#include "codec/pdu.h"

namespace otnsim::bench {
namespace {

// A Get of `range(0)` bindings (sysName.0, repeated), decoded into a fresh
// Pdu as the pipeline does, the Pdu released each time.
void BM_DecodeMessage(benchmark::State& state) {
  const int32_t count = static_cast<int32_t>(state.range(0));
  std::vector<const char*> names(static_cast<size_t>(count), "1.3.6.1.2.1.1.5.0");
  const std::vector<uint8_t> datagram = requestDatagram(0xA0, names.data(), count);
  uint8_t community[64];
  for (auto _ : state) {
    PduPtr pdu = newPdu(0);
    int32_t communityLength = 0;
    int32_t version = 0;
    const int result =
        decodeMessage(pdu.get(), datagram.data(), static_cast<int32_t>(datagram.size()), community,
                      63, &communityLength, &version);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_DecodeMessage)->Arg(1)->Arg(25);

// A Response of `range(0)` bindings: sysName.0 with its 12-byte text for one,
// Gauge32 values of 25 port-table rows otherwise.
void BM_EncodeMessage(benchmark::State& state) {
  static const uint8_t kText[] = "\xCD\xF8\xB9\xDC\xB5\xF7\xCA\xD4\xD1\xF9\xBB\xFA";
  static const uint8_t kPublic[] = {'p', 'u', 'b', 'l', 'i', 'c'};
  const int32_t count = static_cast<int32_t>(state.range(0));
  PduPtr response = newPdu(0xA2);
  response->requestId = 0x12345678;
  if (count == 1) {
    const uint32_t name[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
    VarValue value;
    value.tag = tag::kOctetString;
    value.setBytes(kText, 12);
    appendBinding(response.get(), name, 9, value);
  } else {
    for (int32_t row = 1; row <= count; ++row) {
      const uint32_t name[] = {1, 3, 6, 1, 4, 1, 7431,
                               1, 2, 1, 2, 1, 1, static_cast<uint32_t>(row)};
      VarValue value;
      value.tag = tag::kGauge32;
      value.value = row;
      appendBinding(response.get(), name, 14, value);
    }
  }
  uint8_t buffer[kMaxMessageSize];
  for (auto _ : state) {
    int32_t length = kMaxMessageSize;
    const int result = encodeMessage(*response, buffer, &length, 1, kPublic, 6);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(buffer[0]);
  }
}
BENCHMARK(BM_EncodeMessage)->Arg(1)->Arg(25);

}  // namespace
}  // namespace otnsim::bench
