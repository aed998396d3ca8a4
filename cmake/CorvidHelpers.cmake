# corvid_add_library(<name> FOLDERS dir... [WIDGETS] [NETWORK] DEPENDS ...)
#   One shared library of the host platform made of every source in the given folders. Without
#   WIDGETS it links Qt Core (and Network with NETWORK) only: model and channel code stay free
#   of widgets. Only platform/ is public: the host's own headers are private to the host
#   libraries and to the targets that link qolt_private (the host's programs, tests, benches
#   and fuzz targets), never to the add-in.
function(corvid_add_library name)
  cmake_parse_arguments(ARG "WIDGETS;NETWORK" "" "FOLDERS;DEPENDS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_FOLDERS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  set(cpps ${sources})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(NOT cpps)
    # A service folder that has no sources yet: keep the target so dependants link.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/platform PRIVATE ${CMAKE_SOURCE_DIR}/host)
  target_link_libraries(${name} PUBLIC Qt5::Core ${ARG_DEPENDS})
  if(ARG_NETWORK)
    target_link_libraries(${name} PUBLIC Qt5::Network)
  endif()
  if(ARG_WIDGETS)
    target_link_libraries(${name} PUBLIC Qt5::Gui Qt5::Widgets)
  endif()
endfunction()

# corvid_add_tests(<prefix> SOURCES a.cpp ... [LIBS ...] [DEPENDS targets] [TIMEOUT s])
#   One test executable per source, named <prefix>_<file>. Each runs offscreen with a runtime
#   folder of its own (port registry, secret, logs), so parallel tests never see each other;
#   tasklist, too, lists only the processes of the test's own runtime folder.
function(corvid_add_tests prefix)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;DEPENDS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  foreach(src ${ARG_SOURCES})
    get_filename_component(base ${src} NAME_WE)
    set(t ${prefix}_${base})
    add_executable(${t} ${src})
    set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${t} PRIVATE corvid_testsupport ${ARG_LIBS})
    if(ARG_DEPENDS)
      add_dependencies(${t} ${ARG_DEPENDS})
    endif()
    add_test(NAME ${t} COMMAND ${t})
    set_tests_properties(${t} PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      LABELS "${ARG_LABELS}"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CORVID_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-runtime/${t};CORVID_TASKLIST_SAME_RUNTIME=1;CORVID_BIN_DIR=${CORVID_BIN_DIR};CORVID_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()
