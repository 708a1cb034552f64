# The shipped empty files of the data base directory: the definition file
# Tlv4File.dat, copied from data/, and the empty record-manager files 52-57
# (data dictionary Tlv4DBCL/DBTB/DBIX, printer definitions Tlv4PRNT, report
# definitions Tlv4REPH/REPD), created from it by the tool mkbase. A step
# that fills those files afterwards (the data dictionary) should depend on
# the target base_files and on ${TLV4_BASE_STAMP}, which is rewritten each
# time the files are created anew.
set(TLV4_BASE_STAMP ${CMAKE_BINARY_DIR}/base_files.stamp)
set(TLV4_BASE_FILES Tlv4File.dat Tlv4DBCL.db Tlv4DBTB.db Tlv4DBIX.db Tlv4PRNT.db
    Tlv4REPH.db Tlv4REPD.db)
list(TRANSFORM TLV4_BASE_FILES PREPEND ${TLV4_BASEDIR}/)
# A missing file (a data base directory cleared by hand) runs the step again.
add_custom_command(
  OUTPUT ${TLV4_BASE_STAMP} ${TLV4_BASE_FILES}
  COMMAND mkbase --definition ${CMAKE_SOURCE_DIR}/data/Tlv4File.dat
                 --out ${TLV4_BASEDIR} --stamp ${TLV4_BASE_STAMP}
  DEPENDS mkbase ${CMAKE_SOURCE_DIR}/data/Tlv4File.dat
  COMMENT "Creating Tlv4File.dat and the empty base files in the data base directory"
  VERBATIM)
add_custom_target(base_files DEPENDS ${TLV4_BASE_STAMP})
add_dependencies(database base_files)
