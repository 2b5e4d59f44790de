#include "agent/reuseport_spread.h"

#include <linux/filter.h>
#include <sys/socket.h>

#include <iterator>

namespace otnsim {

bool spreadBySenderAndElement(int fd, uint32_t workers, bool ipv6) {
  if (workers < 1) return false;
  if (ipv6) {
    // The fixed IPv6 header: the low words of the source and destination
    // addresses at 20 and 36, the UDP source port at 40.
    constexpr uint32_t kNet6 = static_cast<uint32_t>(SKF_NET_OFF);
    sock_filter code6[] = {
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kNet6 + 40),  // A = the UDP source port
        BPF_STMT(BPF_MISC | BPF_TAX, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNet6 + 20),  // A = the source's low word
        BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
        BPF_STMT(BPF_MISC | BPF_TAX, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNet6 + 36),  // A = the destination's low word
        BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
        BPF_STMT(BPF_ALU | BPF_MOD | BPF_K, workers),
        BPF_STMT(BPF_RET | BPF_A, 0),
    };
    sock_fprog program6 = {static_cast<unsigned short>(std::size(code6)), code6};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program6, sizeof program6) == 0;
  }
  // Offsets from SKF_NET_OFF are in the IPv4 header: source address at 12,
  // destination at 16; the UDP source port is the first word after the
  // header's IHL * 4 bytes.
  constexpr uint32_t kNet = static_cast<uint32_t>(SKF_NET_OFF);
  sock_filter code[] = {
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, kNet),      // X = the IPv4 header's length
      BPF_STMT(BPF_LD | BPF_H | BPF_IND, kNet),       // A = the UDP source port
      BPF_STMT(BPF_MISC | BPF_TAX, 0),                // X = A
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNet + 12),  // A = the source address
      BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
      BPF_STMT(BPF_MISC | BPF_TAX, 0),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNet + 16),  // A = the destination address
      BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
      BPF_STMT(BPF_ALU | BPF_MOD | BPF_K, workers),
      BPF_STMT(BPF_RET | BPF_A, 0),
  };
  sock_fprog program = {static_cast<unsigned short>(std::size(code)), code};
  return setsockopt(fd, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) == 0;
}

}  // namespace otnsim
