// The platform's code-page conversion behind mdcore::TextConverter (Win32 only).
#pragma once

#include "core/mdcore.h"

namespace mdcore {

// Converts through MultiByteToWideChar / WideCharToMultiByte into the ANSI code page
// (CP_ACP); what the ANSI code page cannot hold becomes '?'.
const TextConverter &Win32Converter();

// The Windows code page of a MIME charset name (any case), 0 when unknown or when the
// system has no such code page installed.
unsigned CodePageForCharset(std::string_view charset);

} // namespace mdcore
