// The rule list of the Custom Notification page and the fields that edit the selected rule.
#pragma once

#include <windows.h>

#include "settings/custom_notifications.h"

// Sets up the image list and the columns of a list without columns, and lists the rules.
void FillRuleList(HWND list);
// Enables or greys the twelve controls that edit a rule.
void EnableRuleFields(HWND page, bool enable);
// Writes the rule controls into the rule of the list's row (nothing for -1).
void CommitRuleFields(HWND page, int row);
// The text of one cell of a rule's row (columns 0 author, 1 subject, 2 actions), cut to size.
void RuleColumnText(const CustomNotification &rule, int column, char *buffer, int size);
// The slot a row stands for (its item data).
int RuleSlotOfRow(HWND list, int row);
