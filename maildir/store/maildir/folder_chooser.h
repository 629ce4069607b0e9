// The folder chooser of a Maildir logon: asks for the Maildir folder of a profile (an edit
// field, Browse, OK and Cancel) and accepts only a folder that is a Maildir.
#pragma once

#include <windows.h>

enum class FolderChoice { Chosen, Cancelled, Failed };

// folder: in, the path to offer (may be empty); out, the chosen Maildir (normalised). Modal,
// owned by parent (may be null); Failed when the dialog could not be shown.
FolderChoice ChooseMaildirFolder(HWND parent, const char *profile, char *folder, size_t size);
