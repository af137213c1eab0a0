# Libraries come from the distribution (scripts/setup.sh installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(DIVSUFSORT REQUIRED IMPORTED_TARGET libdivsufsort)

# BLAKE3 is compiled from the official C sources that the distribution ships
# inside its cargo registry tree: portable code plus the x86-64 SIMD kernels,
# chosen at run time by the library's own dispatcher.
file(GLOB BLAKE3_CANDIDATES /usr/share/cargo/registry/blake3-*/c/blake3.h)
list(SORT BLAKE3_CANDIDATES ORDER DESCENDING)
list(GET BLAKE3_CANDIDATES 0 BLAKE3_HEADER)
if(NOT BLAKE3_HEADER)
  message(FATAL_ERROR "BLAKE3 C sources not found; run scripts/setup.sh")
endif()
get_filename_component(BLAKE3_DIR ${BLAKE3_HEADER} DIRECTORY)
set(BLAKE3_SOURCES ${BLAKE3_DIR}/blake3.c ${BLAKE3_DIR}/blake3_dispatch.c ${BLAKE3_DIR}/blake3_portable.c)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  list(APPEND BLAKE3_SOURCES
    ${BLAKE3_DIR}/blake3_sse2_x86-64_unix.S ${BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
    ${BLAKE3_DIR}/blake3_avx2_x86-64_unix.S ${BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
  set(BLAKE3_DEFS)
else()
  set(BLAKE3_DEFS BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
add_library(blake3 STATIC ${BLAKE3_SOURCES})
target_include_directories(blake3 SYSTEM PUBLIC ${BLAKE3_DIR})
target_compile_definitions(blake3 PRIVATE ${BLAKE3_DEFS})
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(sorvik_deps INTERFACE)
target_link_libraries(sorvik_deps INTERFACE
  blake3 ZLIB::ZLIB PkgConfig::PCRE2 PkgConfig::ZSTD PkgConfig::LZMA PkgConfig::DIVSUFSORT)
