# One static library per source folder, layered: a folder names the folders
# it builds on (DEPS), and those must have been declared before it, so the
# layers cannot run in a circle. Two checks keep the table honest:
#  - an include check, run before the folder compiles, fails the build when
#    a file includes a header of a folder that is not its own or a declared
#    dependency (a header-only reach would otherwise go unnoticed);
#  - a link check, an executable that links the whole library with only its
#    declared dependencies, fails to link when the folder calls code of a
#    folder it does not declare.
#
#   qvol_library(<folder> SOURCES <file>... [DEPS <folder>...] [LIBS <target>...])
#   qvol_add_test(<name> LIBS <folder-or-target>... [NET])

set(QVOL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Precompiled Qt headers. The libraries and tests that build on the same Qt
# modules share one precompiled header (qvol_precompile); it holds Qt
# headers of those modules only and never a header of this project, so
# it cannot give a folder what it does not declare (the include check reads
# the sources' own #include lines, the link check links without it).
# -DQVOL_PCH=OFF builds without, which also shows a file that forgot a Qt
# include of its own.
option(QVOL_PCH "Precompile the Qt headers of the libraries and tests" ON)
set(QVOL_PCH_Core <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject>
    <QPointer> <QSet> <QString> <QStringList> <QThread> <QTimer>)
set(QVOL_PCH_Gui <QGuiApplication> <QIcon> <QImage> <QMouseEvent> <QPainter> <QPixmap> <QScreen>
    <QWindow>)
set(QVOL_PCH_Widgets <QApplication> <QComboBox> <QLabel> <QLineEdit> <QPushButton>
    <QSystemTrayIcon> <QWidget>)
set(QVOL_PCH_Test <QtTest>)

# The Qt modules a folder's target builds on, its own and its dependencies'.
function(qvol_qt_modules out)
  set(modules)
  foreach(item IN LISTS ARGN)
    if(item MATCHES "^Qt6::(.+)$")
      list(APPEND modules ${CMAKE_MATCH_1})
    elseif(TARGET ${item})
      get_target_property(m ${item} QVOL_QT_MODULES)
      if(m)
        list(APPEND modules ${m})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES modules)
  list(SORT modules)
  set(${out} ${modules} PARENT_SCOPE)
endfunction()

# Gives target the precompiled header of its Qt modules (ARGN: what it
# links): the first library of a set of modules makes it, the others reuse
# it (same flags and definitions, since the definitions come with the
# modules). A library reuses one that lies below it anyway; a test reuses
# the header of a small object library of its own kind, so that building
# one test never builds another.
function(qvol_precompile target)
  qvol_qt_modules(modules ${ARGN})
  set_target_properties(${target} PROPERTIES QVOL_QT_MODULES "${modules}")
  if(NOT QVOL_PCH OR NOT "Core" IN_LIST modules)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  list(JOIN modules "_" key)
  set(key "${key}_${type}")
  get_property(maker GLOBAL PROPERTY QVOL_PCH_MAKER_${key})
  if(NOT maker)
    set(headers)
    foreach(m IN LISTS modules)
      list(APPEND headers ${QVOL_PCH_${m}})
    endforeach()
    set(maker ${target})
    if(type STREQUAL "EXECUTABLE")
      set(maker qvol_pch_${key})
      add_library(${maker} OBJECT ${QVOL_CMAKE_DIR}/linkcheck.cpp)
      set_target_properties(${maker} PROPERTIES AUTOMOC OFF)
      target_link_libraries(${maker} PRIVATE ${ARGN})
    endif()
    target_precompile_headers(${maker} PRIVATE ${headers})
    set_property(GLOBAL PROPERTY QVOL_PCH_MAKER_${key} ${maker})
  endif()
  if(NOT maker STREQUAL target)
    target_precompile_headers(${target} REUSE_FROM ${maker})
  endif()
endfunction()

# The target of a folder: store -> qvol_store, platform/ui -> qvol_platform_ui.
function(qvol_folder_target folder out)
  string(REPLACE "/" "_" id "${folder}")
  set(${out} qvol_${id} PARENT_SCOPE)
endfunction()

# Maps DEPS/LIBS items to link targets; a declared folder must exist already.
function(qvol_resolve out)
  set(targets)
  foreach(item IN LISTS ARGN)
    if(item MATCHES "::" OR NOT item MATCHES "^[a-z]+(/ui)?$")
      list(APPEND targets ${item})
      continue()
    endif()
    qvol_folder_target(${item} t)
    if(NOT TARGET ${t})
      message(FATAL_ERROR "'${item}' is not declared yet: a folder may only build on folders declared before it")
    endif()
    list(APPEND targets ${t})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Adds a build step that fails when one of sources includes a header of a
# folder outside allowed. The step runs again when a source changes.
function(qvol_check_includes target name allowed)
  set(abs)
  foreach(src IN LISTS ARGN)
    get_filename_component(a ${src} ABSOLUTE)
    list(APPEND abs ${a})
  endforeach()
  set(rules ${CMAKE_CURRENT_BINARY_DIR}/${name}-includes.cmake)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}-includes.stamp)
  file(CONFIGURE OUTPUT ${rules} CONTENT
       "set(NAME [[${name}]])\nset(ROOT [[${PROJECT_SOURCE_DIR}]])\nset(ALLOWED [[${allowed}]])\nset(SOURCES [[${abs}]])\n")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DRULES=${rules} -DSTAMP=${stamp} -P ${QVOL_CMAKE_DIR}/CheckIncludes.cmake
    DEPENDS ${abs} ${rules} ${QVOL_CMAKE_DIR}/CheckIncludes.cmake
    COMMENT "Checking the includes of ${name}"
    VERBATIM)
  add_custom_target(${name}-includes DEPENDS ${stamp})
  add_dependencies(${target} ${name}-includes)
endfunction()

# Fails the configuration when the current folder holds files matching
# patterns that are not in listed: a file left out would silently never be
# built.
function(qvol_require_listed listed)
  file(GLOB present CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${ARGN})
  list(REMOVE_ITEM present ${listed})
  if(present)
    list(JOIN present ", " names)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: not declared in its CMakeLists.txt: ${names}")
  endif()
endfunction()

function(qvol_library folder)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;DEPS;LIBS")
  qvol_folder_target(${folder} target)
  # A folder's main.cpp is its program's, not its library's.
  qvol_require_listed("${ARG_SOURCES};main.cpp" *.cpp *.h)
  qvol_resolve(deps ${ARG_DEPS})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS QT_NO_CAST_FROM_BYTEARRAY)
  target_link_libraries(${target} PUBLIC ${deps} ${ARG_LIBS})
  qvol_precompile(${target} ${deps} ${ARG_LIBS})

  qvol_check_includes(${target} ${target} "${folder};${ARG_DEPS}" ${ARG_SOURCES})

  add_executable(${target}-linkcheck ${QVOL_CMAKE_DIR}/linkcheck.cpp)
  set_target_properties(${target}-linkcheck PROPERTIES AUTOMOC OFF)
  target_link_libraries(${target}-linkcheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")

  qvol_check_headers(${folder} ${target} ${ARG_SOURCES})
endfunction()

# Every header compiles on its own: one generated source per header of the
# folder, holding nothing but its #include, compiled with the folder's
# include folders, definitions and flags and without the precompiled Qt
# headers. The objects are built by the test headers_standalone
# (tests/CMakeLists.txt), not by the default build; the target
# qvol_headers_standalone builds them all (after the folders' libraries,
# whose usage requirements they take).
function(qvol_check_headers folder target)
  set(sources)
  foreach(file IN LISTS ARGN)
    if(file MATCHES "\\.h$")
      string(REGEX REPLACE "\\.h$" ".cpp" name ${file})
      set(source ${CMAKE_CURRENT_BINARY_DIR}/headers_standalone/${name})
      file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${folder}/${file}\"\n")
      list(APPEND sources ${source})
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${target}-headers OBJECT EXCLUDE_FROM_ALL ${sources})
  set_target_properties(${target}-headers PROPERTIES AUTOMOC OFF)
  target_link_libraries(${target}-headers PRIVATE ${target})
  if(NOT TARGET qvol_headers_standalone)
    add_custom_target(qvol_headers_standalone)
  endif()
  add_dependencies(qvol_headers_standalone ${target}-headers)
endfunction()

# A QtTest program, registered with CTest. It links the test helpers and the
# folders (or targets) in LIBS, and may include headers of those folders only.
# NET: it builds network namespaces, needs root (it skips itself elsewhere)
# and must not run beside another such test.
function(qvol_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NET" "" "LIBS")
  qvol_resolve(libs ${ARG_LIBS})
  add_executable(${name} ${name}.cpp)
  target_link_libraries(${name} PRIVATE qvoltestsupport ${libs})
  qvol_precompile(${name} qvoltestsupport Qt6::Test ${libs})
  set(folders tests)
  foreach(item IN LISTS ARG_LIBS)
    if(item MATCHES "^[a-z]+(/ui)?$")
      list(APPEND folders ${item})
    endif()
  endforeach()
  qvol_check_includes(${name} ${name} "${folders}" ${name}.cpp)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
      TIMEOUT 300)
  if(ARG_NET)
    set_tests_properties(${name} PROPERTIES LABELS net RUN_SERIAL TRUE)
  endif()
endfunction()
