/*
 * Builds a ZIP archive through libzip, one entry per member, and discards it when an entry cannot
 * be added or the archive cannot be closed.
 */
#include "tests/install/zip_fixture.h"

#include <zip.h>

namespace tlv4test {

bool write_zip(const std::string& path, const std::vector<ZipMember>& members, bool stored) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!za) return false;
  for (const ZipMember& m : members) {
    // The final 0 leaves the buffer with the caller; libzip reads it in zip_close, so members must
    // live until then.
    zip_source_t* src = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
    zip_int64_t index = src ? zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_RAW) : -1;
    if (index < 0) {
      // A successful zip_file_add takes over the source, so it is freed here only after a failure.
      if (src) zip_source_free(src);
      zip_discard(za);
      return false;
    }
    // The Unix mode, file type included, belongs in the upper 16 bits.
    zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, m.mode << 16);
    zip_file_set_mtime(za, zip_uint64_t(index), m.mtime ? time_t(m.mtime) : std::time(nullptr), 0);
    if (stored) zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    return false;
  }
  return true;
}

}  // namespace tlv4test
