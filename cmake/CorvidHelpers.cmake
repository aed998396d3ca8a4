# corvid_add_library(<name> FOLDER <dir> SOURCES ... [SHARED_HEADERS ...] [WIDGETS] [NETWORK]
#                    [DEPENDS ...])
#   One library of the host platform, made of the sources listed (paths from <dir>, the
#   library's folder under host/). Without WIDGETS it compiles against Qt Core (and Network with
#   NETWORK) only: model and channel code stay free of widgets. platform/ is public. Of the
#   library's own headers, those named in SHARED_HEADERS are what the host's other libraries and
#   programs may include ("<dir>/<Header>.h") when they link <name>_headers beside <name>; every
#   other header is private to the library. The add-in links the libraries alone and so sees
#   platform/ only. corvid_add_library_folder adds a second folder to a library in the same way.
#   The sources compile in the object library <name>_objects (what changes how they compile,
#   sources, include folders and definitions, goes there). Linking <name> links the host's one
#   shared library, qolt_host (host/CMakeLists.txt), which is made of every library's objects: one
#   library to load and to look symbols up in. A program that loads no add-in may link the
#   objects themselves instead (the family editor does, so that it loads no host library).
function(corvid_add_library name)
  cmake_parse_arguments(ARG "WIDGETS;NETWORK" "FOLDER" "SOURCES;SHARED_HEADERS;DEPENDS" ${ARGN})
  set(qt Qt5::Core)
  if(ARG_NETWORK)
    list(APPEND qt Qt5::Network)
  endif()
  if(ARG_WIDGETS)
    list(APPEND qt Qt5::Gui Qt5::Widgets)
  endif()
  add_library(${name}_headers INTERFACE)
  foreach(dep ${ARG_DEPENDS})
    target_link_libraries(${name}_headers INTERFACE ${dep}_headers)
  endforeach()
  add_library(${name}_objects OBJECT)
  target_include_directories(${name}_objects PUBLIC ${CMAKE_SOURCE_DIR}/platform)
  target_link_libraries(${name}_objects PUBLIC ${qt} PRIVATE ${name}_headers)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE qolt_host)
  corvid_add_library_folder(${name} FOLDER ${ARG_FOLDER} SOURCES ${ARG_SOURCES} SHARED_HEADERS ${ARG_SHARED_HEADERS})
endfunction()

# corvid_add_library_folder(<name> FOLDER <dir> SOURCES ... [SHARED_HEADERS ...])
#   The sources of one more folder of a host library. Each header of the folder is reached as
#   "<dir>/<Header>.h" through a forwarding header in the build tree: the library's own sources
#   see all of them, a target that links the library sees the shared ones only.
function(corvid_add_library_folder name)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;SHARED_HEADERS" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/host/${ARG_FOLDER})
  set(own ${CMAKE_BINARY_DIR}/host-include/${name}/own)
  set(shared ${CMAKE_BINARY_DIR}/host-include/${name}/shared)
  set(sources)
  foreach(src ${ARG_SOURCES})
    list(APPEND sources ${dir}/${src})
    if(src MATCHES "\\.h$")
      corvid_forward_header(${own}/${ARG_FOLDER}/${src} ${dir}/${src})
    endif()
  endforeach()
  foreach(header ${ARG_SHARED_HEADERS})
    if(NOT header IN_LIST ARG_SOURCES)
      message(FATAL_ERROR "${name}: shared header ${header} is not among the sources of host/${ARG_FOLDER}")
    endif()
    corvid_forward_header(${shared}/${ARG_FOLDER}/${header} ${dir}/${header})
  endforeach()
  target_sources(${name}_objects PRIVATE ${sources})
  target_include_directories(${name}_objects PRIVATE ${own})
  if(ARG_SHARED_HEADERS)
    target_include_directories(${name}_headers INTERFACE ${shared})
  endif()
endfunction()

# corvid_declare_logging_category(<target> IDENTIFIER <lcName> CATEGORY_NAME <corvid.name>)
#   The target's logging category: a source in the build tree that defines it with
#   Q_LOGGING_CATEGORY (in namespace qolt, warnings and information on by default), and
#   QOLT_LOG_COMPONENT, which sends the target's debug warnings there (qolt/DebugMessageMgr.h
#   declares it). One per library or program.
function(corvid_declare_logging_category target)
  cmake_parse_arguments(ARG "" "IDENTIFIER;CATEGORY_NAME" "" ${ARGN})
  set(compiled ${target})
  if(TARGET ${target}_objects)
    set(compiled ${target}_objects)
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_logging_category.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT
"// The logging category of ${target}, written by corvid_declare_logging_category.
#include <QLoggingCategory>

namespace qolt {
Q_LOGGING_CATEGORY(${ARG_IDENTIFIER}, \"${ARG_CATEGORY_NAME}\", QtInfoMsg)
}
" @ONLY)
  target_sources(${compiled} PRIVATE ${source})
  target_compile_definitions(${compiled} PRIVATE QOLT_LOG_COMPONENT=${ARG_IDENTIFIER})
endfunction()

# A header in the build tree that includes the real one (written again only when it changes).
function(corvid_forward_header forward real)
  file(CONFIGURE OUTPUT ${forward} CONTENT "#include \"${real}\"\n" @ONLY)
endfunction()

# corvid_add_tests(<prefix> SOURCES a.cpp ... [HEADERS h ...] [LIBS ...] [DEPENDS targets] [TIMEOUT s]
#                  [PLAIN_LOOPS_TOO])
#   One test executable per source, named <prefix>_<file>. Each runs offscreen with a runtime
#   folder of its own (port registry, secret, logs), so parallel tests never see each other;
#   HEADERS are the folder's own headers those sources include;
#   tasklist, too, lists only the processes of the test's own runtime folder. PLAIN_LOOPS_TOO,
#   for tests of code with vector loops, runs each a second time as <prefix>_<file>_plainloops
#   with the plain loops forced (CORVID_PLAIN_LOOPS=1).
function(corvid_add_tests prefix)
  cmake_parse_arguments(ARG "PLAIN_LOOPS_TOO" "TIMEOUT" "SOURCES;HEADERS;LIBS;DEPENDS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  foreach(src ${ARG_SOURCES})
    get_filename_component(base ${src} NAME_WE)
    set(t ${prefix}_${base})
    add_executable(${t} ${src} ${ARG_HEADERS})
    set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${t} PRIVATE corvid_testsupport ${ARG_LIBS})
    if(ARG_DEPENDS)
      add_dependencies(${t} ${ARG_DEPENDS})
    endif()
    set(runs ${t})
    if(ARG_PLAIN_LOOPS_TOO)
      list(APPEND runs ${t}_plainloops)
    endif()
    foreach(run ${runs})
      set(env "QT_QPA_PLATFORM=offscreen;CORVID_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-runtime/${run};CORVID_TASKLIST_SAME_RUNTIME=1;CORVID_BIN_DIR=${CORVID_BIN_DIR};CORVID_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
      if(NOT run STREQUAL t)
        list(APPEND env "CORVID_PLAIN_LOOPS=1")
      endif()
      add_test(NAME ${run} COMMAND ${t})
      set_tests_properties(${run} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}" ENVIRONMENT "${env}")
    endforeach()
  endforeach()
endfunction()
