# Run by ctest (see litho_layer_probe in LithoLayers.cmake): builds the probe
# with a right include, which must compile, then the probe with the wrong
# include, which must not, for want of the header it names.
#   cmake -DBUILD_DIR=... -DWRONG=target -DRIGHT=target -DHEADER=app/x.h -P LithoLayerProbe.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${RIGHT}
  RESULT_VARIABLE right_result OUTPUT_VARIABLE right_out ERROR_VARIABLE right_out)
if(NOT right_result EQUAL 0)
  message(FATAL_ERROR "The right include does not compile, so the layer probe proves nothing:\n${right_out}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${WRONG}
  RESULT_VARIABLE wrong_result OUTPUT_VARIABLE wrong_out ERROR_VARIABLE wrong_out)
if(wrong_result EQUAL 0)
  message(FATAL_ERROR "\"#include \"${HEADER}\"\" compiled: the layer rule is not kept by the build.")
endif()
# GCC: "error: app/x.h: No such file or directory"; Clang: "error: 'app/x.h' file not found".
string(REGEX MATCH "error: '?${HEADER}'?:? (No such file|file not found)" missing "${wrong_out}")
if(NOT missing)
  message(FATAL_ERROR "The wrong include failed to compile, but not for want of ${HEADER}:\n${wrong_out}")
endif()
message(STATUS "As it should, the wrong include of ${HEADER} does not compile.")
