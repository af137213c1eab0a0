# The search service as a shared library for C hosts: libsorvik_service.so.2,
# with the link libsorvik_service.so that -lsorvik_service finds, built from
# the service layer and the layers below it and exporting only the C entries
# of include/sorvik/service.h; plus its install rules and svcdrive, the C99
# host the tests drive it through.

# The public header is no layer: the service and its hosts include it as
# "sorvik/service.h".
target_include_directories(sorvik_service PUBLIC ${CMAKE_SOURCE_DIR}/include)

# Everything that ends up inside the shared library is position-independent.
# The library exports only the C entries, so nothing in it is interposed:
# saying so keeps the compiler inlining as it does for the command line.
foreach(layer IN ITEMS platform config output fingerprint corpus persist warm regex match service)
  set_target_properties(sorvik_${layer} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(sorvik_${layer} PRIVATE -fno-semantic-interposition)
endforeach()

set(SORVIK_SERVICE_EXPORTS ${CMAKE_SOURCE_DIR}/cmake/sorvik_service.map)
add_library(sorvik_service_shared SHARED $<TARGET_OBJECTS:sorvik_service>)
target_link_libraries(sorvik_service_shared PRIVATE sorvik_service)
# The soname carries SORVIK_SERVICE_VERSION, the interface version of the
# header, so that a host built against one interface never loads another.
set_target_properties(sorvik_service_shared PROPERTIES
  OUTPUT_NAME sorvik_service
  VERSION 2
  SOVERSION 2
  LINK_DEPENDS ${SORVIK_SERVICE_EXPORTS})
target_link_options(sorvik_service_shared PRIVATE -Wl,--version-script=${SORVIK_SERVICE_EXPORTS})
# Every symbol resolved inside or by the libraries it names; the fuzz build's
# coverage hooks are left to the program that loads it.
if(NOT SORVIK_FUZZ)
  target_link_options(sorvik_service_shared PRIVATE -Wl,--no-undefined)
endif()

include(GNUInstallDirs)
install(TARGETS sorvik_service_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/sorvik/service.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sorvik)

# Uses only the header and the library, as any C host would.
add_executable(svcdrive ${CMAKE_SOURCE_DIR}/tools/svcdrive/svcdrive.c)
set_target_properties(svcdrive PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(svcdrive PRIVATE -Wall -Wextra -pedantic)
target_include_directories(svcdrive PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(svcdrive PRIVATE sorvik_service_shared)
