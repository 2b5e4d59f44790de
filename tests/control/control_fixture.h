// The fixture of the control API's unit tests: the real MIB, a network of
// three elements (port mode on 127.0.0.1, no sockets), and requests handed
// straight to handleControlRequest.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../mib/mib_test_util.h"
#include "agent/network.h"
#include "control/control_api.h"
#include "control/json.h"
#include "mib/system_group.h"

namespace otnsim::controltest {

inline constexpr char kSysDescr[] = "1.3.6.1.2.1.1.1.0";
inline constexpr char kSysUpTime[] = "1.3.6.1.2.1.1.3.0";
inline constexpr char kSysName[] = "1.3.6.1.2.1.1.5.0";
inline constexpr char kEnableAuthenTraps[] = "1.3.6.1.2.1.11.30.0";
inline constexpr char kSetSerialNo[] = "1.3.6.1.6.3.1.1.6.1.0";
inline constexpr char kTotalPorts[] = "1.3.6.1.4.1.7431.1.2.1.1.0";
inline constexpr char kPortName35[] = "1.3.6.1.4.1.7431.1.2.1.2.1.10.35";

struct Answer {
  int status = 0;
  Json body;  // null when the body is not JSON
  std::string text;
  std::string header(const std::string& name) const;
  std::vector<std::pair<std::string, std::string>> headers;
};

class ControlTest : public mibtest::RealMibTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One request; `target` may carry a query ("/metrics?elements=1").
  Answer call(const std::string& method, const std::string& target, const std::string& body = "",
              const std::string& authorization = "");
  // The value GET .../objects/OID of `element` gives, as {"type","value"}.
  Json value(uint32_t element, const std::string& oid);

  ElementState& element(uint32_t number) { return network_.element(ElementIndex(number - 1)); }

  Network network_;
  ControlContext context_;
};

}  // namespace otnsim::controltest
