# Sources of src/control, listed explicitly. The HTTP library is Debian's
# cpp-httplib (compiled, found through pkg-config with the flags it was built
# with); JSON is nlohmann-json, header only. The front door frames requests
# with Debian's libhttp-parser (no pkg-config file: found by name).
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(nlohmann_json 3 REQUIRED)
find_package(Threads REQUIRED)
find_path(HTTP_PARSER_INCLUDE_DIR http_parser.h REQUIRED)
find_library(HTTP_PARSER_LIBRARY http_parser REQUIRED)
target_sources(otnsim_core PRIVATE
  src/control/action_routes.cc
  src/control/element_range.cc
  src/control/element_routes.cc
  src/control/event_routes.cc
  src/control/fault_routes.cc
  src/control/front_door.cc
  src/control/http_answers.cc
  src/control/http_server.cc
  src/control/json.cc
  src/control/link_routes.cc
  src/control/metrics.cc
  src/control/object_routes.cc
  src/control/router.cc
  src/control/values.cc
)
target_include_directories(otnsim_core PUBLIC ${HTTP_PARSER_INCLUDE_DIR})
target_link_libraries(otnsim_core PUBLIC PkgConfig::HTTPLIB nlohmann_json::nlohmann_json
                                         ${HTTP_PARSER_LIBRARY} Threads::Threads)
