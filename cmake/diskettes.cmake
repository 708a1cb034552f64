# The distribution diskettes, made by mkdisks from what the build built:
#   cmake --build build --target diskettes
# gives build/diskettes/360k (four program diskettes, two payroll ones)
# and build/diskettes/1200k (two and one). The programs are shipped
# stripped of their debugging information (build/shipped).
set(TLV4_DISKETTE_DIR ${CMAKE_BINARY_DIR}/diskettes)
set(TLV4_SHIPPED_DIR ${CMAKE_BINARY_DIR}/shipped)
set(TLV4_SHIPPED_PROGRAMS)
foreach(target ${TLV4_PROGRAMS})
  get_target_property(prog ${target} OUTPUT_NAME)
  if(CMAKE_STRIP)
    set(ship_command ${CMAKE_STRIP} --strip-debug -o ${TLV4_SHIPPED_DIR}/${prog} $<TARGET_FILE:${target}>)
  else()
    set(ship_command ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${TLV4_SHIPPED_DIR}/${prog})
  endif()
  add_custom_command(
    OUTPUT ${TLV4_SHIPPED_DIR}/${prog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TLV4_SHIPPED_DIR}
    COMMAND ${ship_command}
    DEPENDS ${target}
    VERBATIM)
  list(APPEND TLV4_SHIPPED_PROGRAMS ${TLV4_SHIPPED_DIR}/${prog})
endforeach()
add_custom_target(diskettes
  COMMAND mkdisks --programs ${TLV4_SHIPPED_DIR} --base ${TLV4_BASEDIR}
          --scripts ${CMAKE_SOURCE_DIR}/install --out ${TLV4_DISKETTE_DIR}
  DEPENDS ${TLV4_SHIPPED_PROGRAMS}
  COMMENT "Making the distribution diskettes in ${TLV4_DISKETTE_DIR}"
  VERBATIM)
add_dependencies(diskettes mkdisks database)
