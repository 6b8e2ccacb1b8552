// x265 keeps a few small blocks for the life of the process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
