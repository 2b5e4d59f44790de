/*
 * Builds and starts a network of three elements for each test, and turns a method and a target
 * string into a direct call of handleControlRequest. SetUp has to run before call, since it points
 * context_ at the network. value is a GET made through call, cut down to two fields of the answer.
 */
#include "control_fixture.h"

#include <arpa/inet.h>

namespace otnsim::controltest {

std::string Answer::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

void ControlTest::SetUp() {
  RealMibTest::SetUp();
  network_.create({3, ElementAddressing::kPort, htonl(INADDR_LOOPBACK), 40000});
  for (uint32_t k = 0; k < network_.size(); ++k) {
    ElementScope scope(network_.element(ElementIndex(k)));
    startElement(context_.start);
  }
  context_.network = &network_;
  markServing();
}

void ControlTest::TearDown() {
  systemTexts = builtInSystemTexts();
  RealMibTest::TearDown();
}

Answer ControlTest::call(const std::string& method, const std::string& target,
                         const std::string& body, const std::string& authorization) {
  ControlRequest request;
  request.method = method;
  request.body = body;
  request.authorization = authorization;
  const size_t mark = target.find('?');
  request.path = target.substr(0, mark);
  if (mark != std::string::npos) {
    std::string query = target.substr(mark + 1);
    // Takes one pair a turn: "a=1&b=2" gives a with "1", then the rest "b=2" gives b with "2". A
    // name without '=' gets an empty value, and percent escapes stay as written.
    while (!query.empty()) {
      const size_t amp = query.find('&');
      const std::string pair = query.substr(0, amp);
      const size_t equals = pair.find('=');
      request.query.emplace(pair.substr(0, equals),
                            equals == std::string::npos ? "" : pair.substr(equals + 1));
      query = amp == std::string::npos ? "" : query.substr(amp + 1);
    }
  }
  ControlResponse response;
  handleControlRequest(context_, request, &response);
  Answer answer;
  answer.status = response.status;
  answer.text = response.body;
  answer.headers = response.headers;
  std::string error;
  // A body that claims to be JSON but does not parse fails the test without ending it, so the
  // caller still gets the status and the text.
  if (response.contentType == "application/json" &&
      !parseJson(response.body, &answer.body, &error)) {
    ADD_FAILURE() << "not JSON: " << response.body;
  }
  return answer;
}

Json ControlTest::value(uint32_t element, const std::string& oid) {
  const Answer got = call("GET", "/v1/elements/" + std::to_string(element) + "/objects/" + oid);
  if (got.status != 200) return Json();
  Json typed;
  typed["type"] = got.body["type"];
  typed["value"] = got.body["value"];
  return typed;
}

}  // namespace otnsim::controltest
