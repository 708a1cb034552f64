# The data dictionary of the data base directory: Tlv4DBCL.db, Tlv4DBTB.db
# and Tlv4DBIX.db, built by the tool mkdict from data/dictionary/*.dict.
# mkdict runs on every build and leaves the files alone when neither the
# sources nor the files changed (its stamp records both); it runs after the
# base builder, which may create the empty base files first.
file(GLOB TLV4_DICTIONARY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/dictionary/*.dict)
add_custom_target(tlv4_dictionary
  COMMAND mkdict --out ${TLV4_BASEDIR}
          --definition ${CMAKE_SOURCE_DIR}/data/Tlv4File.dat
          --stamp ${CMAKE_BINARY_DIR}/mkdict.stamp
          ${CMAKE_SOURCE_DIR}/data/dictionary
  DEPENDS ${TLV4_DICTIONARY_SOURCES}
  COMMENT "Building the data dictionary Tlv4DBCL.db, Tlv4DBTB.db and Tlv4DBIX.db"
  VERBATIM)
add_dependencies(tlv4_dictionary mkdict)
if(TARGET base_files)
  add_dependencies(tlv4_dictionary base_files)
endif()
# The empty files the base builder created are replaced: the stamp of
# mkdict notices that they changed.
add_dependencies(database tlv4_dictionary)
