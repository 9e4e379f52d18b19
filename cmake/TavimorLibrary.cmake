# tavimor_library(NAME DIRS folders... [HEADERS folders...] [LINK libs...] [LINK_PRIVATE libs...])
# A static library of every source in the DIRS folders.
#
# The layers see one another only along the edges the build names. A library's headers are
# reached as "<folder>/Name.h" through an include root of its own in the build tree, which
# holds a link to each of its HEADERS folders (named as from the source root) and nothing else.
# A library sees its own root and the roots its LINK libraries pass on: LINK passes the
# linked library's headers on to this library's users, LINK_PRIVATE keeps them to its own
# sources. An include across an edge the build does not name finds no file.
function(tavimor_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;HEADERS;LINK;LINK_PRIVATE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.inl ${dir}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  if(ARG_HEADERS)
    set(root ${CMAKE_BINARY_DIR}/layers/${name})
    # Made afresh, so that a folder no longer named is no longer seen (the removal takes the
    # links away, not the folders they point to).
    file(REMOVE_RECURSE ${root})
    foreach(folder IN LISTS ARG_HEADERS)
      get_filename_component(parent ${root}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endforeach()
    target_include_directories(${name} PUBLIC ${root})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_LINK_PRIVATE})
endfunction()
