// Makes one platform call of this program fail on purpose: the entry of its import table for
// a function of a system DLL points at a replacement while the patch lives. Only calls made
// through this program's own imports see it (the notifier's code is linked in statically).
#pragma once

#include <windows.h>

class ScopedImportPatch {
public:
    // dll as the import table names it, any case ("user32.dll").
    ScopedImportPatch(const char *dll, const char *function, void *replacement);
    ~ScopedImportPatch();
    ScopedImportPatch(const ScopedImportPatch &) = delete;
    ScopedImportPatch &operator=(const ScopedImportPatch &) = delete;
    bool Applied() const { return slot_ != nullptr; }

private:
    void **slot_ = nullptr;
    void *original_ = nullptr;
};
