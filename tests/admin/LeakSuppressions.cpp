// Qt's font and window-system libraries keep caches to the end of the process; they are not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libX11.so\nleak:libxcb.so\nleak:libQt6Gui.so\nleak:libdbus-1.so\n";
}
