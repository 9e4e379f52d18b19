# cmake -DCOMPILER=... -DSTANDARD=... -DINCLUDES=<file, one folder a line> -DIMPLICIT=<file, the
#       compiler's own folders> -DHEADER=<a/b.h or <Name>> -DFOUND=yes|no -DSOURCE_DIR=...
#       -DWORK_DIR=... -P CheckLayerEdge.cmake
# Runs the preprocessor (where includes are found or missed) on a source holding the one include,
# with those include folders. FOUND=yes wants it, and every include below it, found; FOUND=no
# wants the compiler to miss exactly that header (any other failure is no proof).
cmake_minimum_required(VERSION 3.25)
if(HEADER MATCHES "^<(.+)>$")
  set(name ${CMAKE_MATCH_1})
  set(include_line "#include ${HEADER}")
else()
  set(name ${HEADER})
  set(include_line "#include \"${HEADER}\"")
  # A header that went away would be missed by any library: the case would prove nothing.
  if(NOT EXISTS ${SOURCE_DIR}/${HEADER})
    message(FATAL_ERROR "${HEADER} is not in the source tree any more; name a header that is")
  endif()
endif()

file(STRINGS ${INCLUDES} folders)
file(STRINGS ${IMPLICIT} compiler_folders)
set(include_flags)
foreach(folder IN LISTS folders)
  string(REGEX REPLACE "(.)/$" "\\1" folder "${folder}")
  if(NOT folder IN_LIST compiler_folders)
    list(APPEND include_flags -I${folder})
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/probe.cpp "${include_line}\n")
execute_process(COMMAND ${COMPILER} ${STANDARD} -E -fPIC ${include_flags} ${WORK_DIR}/probe.cpp
  -o ${WORK_DIR}/probe.ii
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)

string(FIND "${output}" "${name}: No such file or directory" gcc_missed)
string(FIND "${output}" "'${name}' file not found" clang_missed)
if(gcc_missed GREATER_EQUAL 0 OR clang_missed GREATER_EQUAL 0)
  set(missed TRUE)
else()
  set(missed FALSE)
endif()

if(FOUND)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${include_line} should be found here, but:\n${output}")
  endif()
elseif(status EQUAL 0)
  message(FATAL_ERROR "${include_line} is found here, across an edge the build does not name")
elseif(NOT missed)
  message(FATAL_ERROR "${include_line} failed, but not for want of the header:\n${output}")
endif()
