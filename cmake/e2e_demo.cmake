# The small program that the end-to-end tests of the terminal console run
# on a pseudo-terminal. Built into build/tests, not installed.
add_executable(e2e_demo ${CMAKE_SOURCE_DIR}/tests/programs/e2e_demo.cpp)
target_link_libraries(e2e_demo PRIVATE tlv4core tlv4deps)
set_target_properties(e2e_demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
