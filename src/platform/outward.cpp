#include "platform/outward.h"

#include <mmsystem.h>

OutwardActionTable OutwardActions = {
    ::MessageBeep, ::PlaySoundA, ::ShellExecuteA, ::WinExec, ::WinHelpA, ::Shell_NotifyIconA,
};
