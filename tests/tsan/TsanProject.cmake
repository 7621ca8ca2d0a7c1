# What the ThreadSanitizer test projects share: C++20, the packages of the headless libraries, the
# instrumentation, `top` (the repository's root), `tsan_libs` (what every program links) and
# `tsan_core_srcs` / `tsan_engine_srcs` (the platform core and the transfer engine, built instrumented).
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(pugixml REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(IDN REQUIRED IMPORTED_TARGET libidn)

add_compile_options(-fsanitize=thread -Wall -Wextra)
add_link_options(-fsanitize=thread)

set(tsan_libs Threads::Threads PkgConfig::IDN OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB pugixml::pugixml)
file(GLOB tsan_core_srcs CONFIGURE_DEPENDS ${top}/platform/core/*.cpp)
file(GLOB tsan_engine_srcs CONFIGURE_DEPENDS ${top}/transfer/engine/*.cpp)
