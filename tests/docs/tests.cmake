# The documents' examples: every command block of README.md, docs/*.md and
# the manual page carries a marker, and docs_test.py runs the marked ones,
# each in a private network namespace, against this build's agent
# (docs.DOCUMENT). The blocks that use podman run in the lab test
# lab.docs.DOCUMENT instead, which builds the image into build-image/ with
# scripts/image and so never runs beside the other image tests.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(OTNSIM_DOCS_TEST ${CMAKE_CURRENT_LIST_DIR}/docs_test.py)
file(GLOB otnsim_documents RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/*.md
     ${PROJECT_SOURCE_DIR}/docs/otnsim.8)
foreach(document IN LISTS otnsim_documents)
  get_filename_component(name ${document} NAME)
  # Which documents have lab blocks is read here, again whenever one changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${document})
  add_test(NAME docs.${name}
           COMMAND ${Python3_EXECUTABLE} ${OTNSIM_DOCS_TEST} --repo ${PROJECT_SOURCE_DIR}
                   --build-dir ${CMAKE_BINARY_DIR} ${document})
  set_tests_properties(docs.${name} PROPERTIES LABELS docs TIMEOUT 600)
  file(STRINGS ${PROJECT_SOURCE_DIR}/${document} lab_markers REGEX "docs-test: run(.* )?lab( .*)?-->")
  if(lab_markers AND NOT OTNSIM_SANITIZE)
    add_test(NAME lab.docs.${name}
             COMMAND ${Python3_EXECUTABLE} ${OTNSIM_DOCS_TEST} --repo ${PROJECT_SOURCE_DIR}
                     --build-dir ${CMAKE_BINARY_DIR} --lab ${document})
    set_tests_properties(lab.docs.${name} PROPERTIES LABELS lab TIMEOUT 900
                         SKIP_RETURN_CODE 77 RESOURCE_LOCK otnsim_lab_image)
  endif()
endforeach()
# The harness itself, on the documents of tests/docs/cases made to pass and
# to fail.
add_test(NAME docs.harness
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/harness_test.py ${CMAKE_BINARY_DIR})
set_tests_properties(docs.harness PROPERTIES LABELS docs TIMEOUT 300)
