/*
 * Holds the shared handles and flags, all zero at start, and switches the cursor's shape.
 */
#include "platform/process_state.h"

HINSTANCE InstanceHandle;
HICON PlainIcon;
HICON AlertIcon;
HICON AlertRevIcon;
HICON UnreadIcon;
HWND EnvelopeWindow;
HWND ActiveMessageWindow;

LONG Acknowledged;
LONG Blinking;

void SetBusyCursor(bool busy) { SetCursor(LoadCursorA(nullptr, busy ? IDC_WAIT : IDC_ARROW)); }
