# Maildir MAPI for 64-bit programs: the same sources built a second time for x86-64, in a tree
# of its own (<build>/x64) that builds only the library and its 64-bit tests, never the
# notifier. The DLL lands in <build>/maildir64/MDMAPI32.DLL, beside the 32-bit build's folder;
# the 64-bit tests are run from this tree's CTest, in a 64-bit Wine prefix (tests/x64/).
# Without the x86-64 compiler there is no second build.
find_program(QB_X64_CXX x86_64-w64-mingw32-g++-posix)
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_SIZEOF_VOID_P EQUAL 8 OR NOT QB_X64_CXX)
  message(STATUS "no x86-64 compiler: Maildir MAPI is built for 32-bit programs only")
  return()
endif()
include(ExternalProject)
set(QB_X64_DIR ${CMAKE_BINARY_DIR}/x64)
set(QB_MDMAPI64 ${CMAKE_BINARY_DIR}/maildir64/MDMAPI32.DLL)
ExternalProject_Add(maildir64
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${QB_X64_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-x86_64.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DQB_LIBRARY_ONLY=ON
             -DQB_MDMAPI_DIR=${CMAKE_BINARY_DIR}/maildir64
  INSTALL_COMMAND ""
  # Its own build decides what is out of date.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${QB_MDMAPI64})
