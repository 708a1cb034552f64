# The help files Tlv4Dtl.dat and Tlv4Ndx.dat of the data base directory,
# compiled from data/help/*.hlp by the tool helpc; rebuilt when any source
# changes (a new .hlp file is picked up by the glob).
file(GLOB TLV4_HELP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/help/*.hlp)
add_custom_command(
  OUTPUT ${TLV4_BASEDIR}/Tlv4Dtl.dat ${TLV4_BASEDIR}/Tlv4Ndx.dat
  COMMAND helpc --out ${TLV4_BASEDIR} ${CMAKE_SOURCE_DIR}/data/help
  DEPENDS helpc ${TLV4_HELP_SOURCES}
  COMMENT "Compiling the help sources into Tlv4Dtl.dat and Tlv4Ndx.dat"
  VERBATIM)
add_custom_target(tlv4_help DEPENDS ${TLV4_BASEDIR}/Tlv4Dtl.dat ${TLV4_BASEDIR}/Tlv4Ndx.dat)
add_dependencies(database tlv4_help)
