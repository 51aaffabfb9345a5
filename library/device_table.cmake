# The device table of the receiver library and its INI reader, for linking
# into KVAPI32.DLL (hence position independent and hidden) and into the
# listing tool and the tests.
add_library(kvdevice_table STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ini_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_table.cpp
)
target_include_directories(kvdevice_table PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kvdevice_table PUBLIC kvbase)
set_target_properties(kvdevice_table PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  AUTOMOC OFF
)
