# Run by the build (cmake -P) for one library or test: every
# #include "folder/file" of its sources must name a header of its own folder
# or of a folder it declares. RULES names the file that sets NAME, ROOT,
# ALLOWED and SOURCES; STAMP is touched when all is well.
cmake_minimum_required(VERSION 3.25)
include(${RULES})
set(bad)
foreach(src IN LISTS SOURCES)
  file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    # Only the project's own headers are checked.
    if(NOT EXISTS ${ROOT}/${header})
      continue()
    endif()
    get_filename_component(folder ${header} DIRECTORY)
    if(NOT folder IN_LIST ALLOWED)
      file(RELATIVE_PATH rel ${ROOT} ${src})
      list(APPEND bad "  ${rel}: #include \"${header}\"")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  list(JOIN ALLOWED ", " allowed)
  message(FATAL_ERROR "${NAME} includes headers of folders it does not build on (it may include: ${allowed}):\n${text}\n"
                      "Declare the folder in its DEPS or LIBS if it lies below, or move the code.")
endif()
file(TOUCH ${STAMP})
