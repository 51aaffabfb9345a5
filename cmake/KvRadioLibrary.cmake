# kv_add_radio_library(<target> OUTPUT_DIRECTORY <folder> SOURCES <file>... [LIBRARIES <library>...])
#
# Builds a KVAPI32.DLL of ours (the receiver library, the test doubles):
# the file name exactly, hidden visibility so that only the entry table of
# radio/kvapi_library.h leaves it (a version script keeps the C++ runtime's
# symbols in), every symbol resolved at link time, and unloadable by dlclose.
set(KV_RADIO_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/radio_exports.map)

function(kv_add_radio_library target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT_DIRECTORY" "SOURCES;LIBRARIES")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_OUTPUT_DIRECTORY OR NOT ARG_SOURCES)
    message(FATAL_ERROR "kv_add_radio_library(${target}): needs OUTPUT_DIRECTORY and SOURCES")
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME KVAPI32 PREFIX "" SUFFIX ".DLL"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    AUTOMOC OFF
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # GCC marks some of the standard library's inline statics "unique", which
  # would keep dlclose from ever unloading the library and running its destructors.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_link_options(${target} PRIVATE -Wl,--version-script=${KV_RADIO_EXPORTS_MAP})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${KV_RADIO_EXPORTS_MAP})
  target_link_libraries(${target} PRIVATE kvapi_abi ${ARG_LIBRARIES})
  if(NOT KV_SANITIZED)
    # Every symbol resolved at link time; the sanitizers' come from the program.
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# kv_add_private_object(<target> OUTPUT_DIRECTORY <folder> ENTRY <symbol> SOURCES <file>... [LIBRARIES <library>...])
#
# A private shared object of the receiver library (a kind of receiver, the
# sound output): <target>.so, loaded with dlopen(RTLD_LOCAL), exporting its
# one entry point and nothing else.
function(kv_add_private_object target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT_DIRECTORY;ENTRY;OUTPUT_NAME" "SOURCES;LIBRARIES")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_OUTPUT_DIRECTORY OR NOT ARG_ENTRY OR NOT ARG_SOURCES)
    message(FATAL_ERROR "kv_add_private_object(${target}): needs OUTPUT_DIRECTORY, ENTRY and SOURCES")
  endif()
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${target})
  endif()
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_OUTPUT_NAME} PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    AUTOMOC OFF
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.map)
  file(WRITE ${map} "{\n  global: ${ARG_ENTRY};\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
  if(NOT KV_SANITIZED)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# kv_built_in_kinds(<target> ENTRIES <symbol>... LIBRARIES <library>...)
#
# Builds kinds of receiver into <target> (a KVAPI32.DLL of ours, or a program
# that opens receivers itself): links their static libraries and writes
# kvlib::builtInKinds() (library/built_in_kinds.h), the list of their entries,
# each a C function returning its KvBuiltInKind. So the library itself names
# no kind; its build target does.
function(kv_built_in_kinds target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "ENTRIES;LIBRARIES")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_ENTRIES)
    message(FATAL_ERROR "kv_built_in_kinds(${target}): needs ENTRIES")
  endif()
  set(declarations "")
  set(entries "")
  foreach(entry IN LISTS ARG_ENTRIES)
    string(APPEND declarations "extern \"C\" const KvBuiltInKind *${entry}(void);\n")
    string(APPEND entries "&${entry}, ")
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_built_in_kinds.cpp)
  file(CONFIGURE OUTPUT ${file} CONTENT "\
// Written by kv_built_in_kinds(${target}): the kinds built into it.
#include \"built_in_kinds.h\"

${declarations}
std::span<const KvBuiltInEntry> kvlib::builtInKinds()
{
    static constexpr KvBuiltInEntry entries[] = {${entries}};
    return entries;
}
" @ONLY)
  target_sources(${target} PRIVATE ${file})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
endfunction()
