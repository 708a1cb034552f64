# The resource pair Tlv4Scr.dat / Tlv4Scr.ndx of the data base directory,
# compiled from data/resources/*.res by the tool rescomp; rebuilt when any
# source changes (a new .res file is picked up by the glob).
file(GLOB TLV4_RESOURCE_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/data/resources/*.res)
add_custom_command(
  OUTPUT ${TLV4_BASEDIR}/Tlv4Scr.dat ${TLV4_BASEDIR}/Tlv4Scr.ndx
  COMMAND rescomp --out ${TLV4_BASEDIR} ${CMAKE_SOURCE_DIR}/data/resources
  DEPENDS rescomp ${TLV4_RESOURCE_SOURCES}
  COMMENT "Compiling the resource sources into Tlv4Scr.dat and Tlv4Scr.ndx"
  VERBATIM)
add_custom_target(tlv4_resources
  DEPENDS ${TLV4_BASEDIR}/Tlv4Scr.dat ${TLV4_BASEDIR}/Tlv4Scr.ndx)
add_dependencies(database tlv4_resources)
