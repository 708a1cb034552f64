# A batch program on the data layer alone (tests/programs/list_companies.cpp):
# it links the whole of tlv4data (every object, used or not) and nothing of
# the screen, so the build fails as soon as the data layer reaches for the
# screen. The company tests run it. Built into build/tests, not installed.
add_executable(list_companies ${CMAKE_SOURCE_DIR}/tests/programs/list_companies.cpp)
target_link_libraries(list_companies PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tlv4data>"
  PkgConfig::SQLITE3 PkgConfig::SODIUM Threads::Threads)
set_target_properties(list_companies PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(database list_companies)
