// Linked into the sanitized worker only: x265 keeps blocks until the process exits, which LeakSanitizer
// would report (and fail the run with) after every HEIC write.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
