// Linked only into the statically linked programs, whose calls of the
// dynamic loader the linker sends here (--wrap, see CMakeLists.txt).
// SQLite can load extensions through the loader; this system never asks it
// to, and a static program cannot use the host's loader safely. Every load
// fails with a message.
extern "C" {

void* __wrap_dlopen(const char*, int) { return nullptr; }
int __wrap_dlclose(void*) { return 0; }
void* __wrap_dlsym(void*, const char*) { return nullptr; }
char* __wrap_dlerror() {
  static char message[] = "this program loads no shared libraries";
  return message;
}

}  // extern "C"
