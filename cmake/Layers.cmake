# The layers of the source tree, lowest first: each folder under src/ and the
# folders it may include and link. scripts/check_layers.py reads these lines
# too, so an #include that runs up a layer fails CI as well as the link.

# sorvik_layer(name below...): the library sorvik_<name> of the sources in
# src/<name>/, linking only the libraries of the folders below it. A folder
# without sources yet gets an interface library, so that the layers above
# can name it already.
function(sorvik_layer name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  # The process entry belongs to the executable alone.
  list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/cli/entry.cpp)
  set(below)
  foreach(folder IN LISTS ARGN)
    list(APPEND below sorvik_${folder})
  endforeach()
  if(sources)
    add_library(sorvik_${name} STATIC ${sources})
    target_include_directories(sorvik_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(sorvik_${name} PRIVATE -Wall -Wextra)
    target_link_libraries(sorvik_${name} PUBLIC ${below} sorvik_deps Threads::Threads)
  else()
    add_library(sorvik_${name} INTERFACE)
    target_include_directories(sorvik_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(sorvik_${name} INTERFACE ${below})
  endif()
endfunction()

sorvik_layer(platform)
sorvik_layer(config platform)
sorvik_layer(output platform config)
sorvik_layer(fingerprint platform config)
sorvik_layer(corpus platform config fingerprint)
sorvik_layer(persist platform config)
sorvik_layer(warm platform config fingerprint corpus persist)
sorvik_layer(regex platform)
sorvik_layer(match platform config corpus persist warm regex)
sorvik_layer(artifacts platform config fingerprint corpus persist warm regex match)
sorvik_layer(codex platform config output fingerprint corpus persist warm regex match artifacts)
sorvik_layer(kinship platform config output fingerprint corpus persist warm regex match artifacts codex)
sorvik_layer(service platform config output corpus persist warm regex match)
sorvik_layer(cli platform config output fingerprint corpus persist warm artifacts codex kinship regex match service)
