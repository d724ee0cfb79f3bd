# Fails when a source includes a header by a path relative to its own folder ("../x/Y.h"): a
# header of the same folder goes by its name, any other by its path from the source root
# ("platform/rtl/Y.h"), so that a header's name reads the same wherever it is included.
file(GLOB_RECURSE sources RELATIVE ${ROOT}
     ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp ${ROOT}/host/*.h ${ROOT}/host/*.cpp
     ${ROOT}/appserver/*.h ${ROOT}/appserver/*.cpp ${ROOT}/data/*.h ${ROOT}/data/*.cpp
     ${ROOT}/form/*.h ${ROOT}/form/*.cpp ${ROOT}/import/*.h ${ROOT}/import/*.cpp
     ${ROOT}/lookup/*.h ${ROOT}/lookup/*.cpp ${ROOT}/reports/*.h ${ROOT}/reports/*.cpp
     ${ROOT}/plugin/*.h ${ROOT}/plugin/*.cpp ${ROOT}/shell/*.h ${ROOT}/shell/*.cpp
     ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp)
set(relative "")
foreach(source ${sources})
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"\\.\\.?/")
  foreach(line ${lines})
    string(APPEND relative "${source}: ${line}\n")
  endforeach()
endforeach()
if(relative)
  message(FATAL_ERROR "includes by a relative path (name the header from the source root):\n${relative}")
endif()
list(LENGTH sources count)
if(count LESS 100)
  message(FATAL_ERROR "only ${count} sources found under ${ROOT}: the glob looks wrong")
endif()
