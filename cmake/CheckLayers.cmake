# cmake -DVK_SOURCE_DIR=<top> -P cmake/CheckLayers.cmake : the include half of the layer check, for a
# test that catches an include added since the last configure.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
vk_check_includes(${VK_SOURCE_DIR} errors)
if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "A folder uses one above it:\n  ${text}")
endif()
