// Leaks the sanitizer build reports that are not the program's: fontconfig,
// which librsvg reaches through Pango to lay out SVG text, keeps its
// configuration and font patterns for the life of the process and frees
// them only in FcFini, which nothing may call while Pango still holds them.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
