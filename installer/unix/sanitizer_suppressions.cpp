// Linked only into sanitizer builds: what the sanitizers would report about
// the system libraries that the installer uses, not about our code.
extern "C" {

// The font library keeps its caches to the end of the process. The program
// stays silent about that too.
const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
const char* __lsan_default_options() { return "print_suppressions=0"; }

// The database client and its embedded engine take their own locks in their
// own orders; none of our locks is among them.
const char* __tsan_default_suppressions() { return "deadlock:libEngine12.so\ndeadlock:libfbclient.so\n"; }

}  // extern "C"
