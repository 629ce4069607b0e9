// The icon's tip: the counts of the last check or recount, in words.
#pragma once

constexpr int TIPTEXT_SIZE = 256;
extern char TipText[TIPTEXT_SIZE];

// Composes TipText from NumNew and UnreadCount as ShowUnread asks.
void UpdateTipText();
