# The lab: element numbering across processes, the container image, the
# compose lab and the Kubernetes manifests. Tests that cannot run here
# (no namespaces, no podman, no kubectl) say why and count as skipped.
# The image and compose tests build into the same directory with
# scripts/image (and may install packages), so they never run at once; they
# are left out of the sanitized build, whose agent is not what the image
# holds.
set(OTNSIM_LAB_TESTS ${CMAKE_CURRENT_LIST_DIR})
set(OTNSIM_LAB_OUT ${CMAKE_BINARY_DIR}/lab)
file(MAKE_DIRECTORY ${OTNSIM_LAB_OUT})
add_test(NAME lab.element_base
         COMMAND bash ${OTNSIM_LAB_TESTS}/element_base_test.sh $<TARGET_FILE:otnsim>)
add_test(NAME lab.kubernetes
         COMMAND bash ${OTNSIM_LAB_TESTS}/kubernetes_test.sh $<TARGET_FILE:otnsim>
                 ${OTNSIM_LAB_OUT}/kubernetes)
set(lab_tests lab.element_base lab.kubernetes)
if(NOT OTNSIM_SANITIZE)
  add_test(NAME lab.image
           COMMAND bash ${OTNSIM_LAB_TESTS}/image_test.sh ${OTNSIM_LAB_OUT}/image)
  add_test(NAME lab.compose
           COMMAND bash ${OTNSIM_LAB_TESTS}/compose_test.sh ${OTNSIM_LAB_OUT}/image)
  set_tests_properties(lab.image lab.compose PROPERTIES RESOURCE_LOCK otnsim_lab_image)
  list(APPEND lab_tests lab.image lab.compose)
endif()
set_tests_properties(${lab_tests} PROPERTIES LABELS lab TIMEOUT 600 SKIP_RETURN_CODE 77)
