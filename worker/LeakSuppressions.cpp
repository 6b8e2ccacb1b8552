// Linked into the sanitized worker only: x265 keeps blocks until the process exits, and fontconfig its
// font caches once poppler draws text, which LeakSanitizer would report (and fail the run with) after
// every HEIC write and every PDF with text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\nleak:libfontconfig.so\n"; }
