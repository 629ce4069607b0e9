// The "Custom Notification" page: the list of rules, and the fields that edit the selected one
// in the live rule table.
#pragma once

#include <windows.h>

#include "settings/custom_notifications.h"

// The list row whose rule the fields show, or -1 when no row is selected.
extern int SelectedRuleRow;

INT_PTR CALLBACK CustomNotificationPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Sets up the image list and the columns of a list without columns, and lists the rules.
void FillRuleList(HWND list);
// Enables or greys the twelve controls that edit a rule.
void EnableRuleFields(HWND page, bool enable);
// Writes the rule controls into the rule of SelectedRuleRow.
void CommitRuleFields(HWND page);
// The text of one cell of a rule's row (columns 0 author, 1 subject, 2 actions), cut to size.
void RuleColumnText(const CustomNotification &rule, int column, char *buffer, int size);
// The slot a row stands for (its item data).
int RuleSlotOfRow(HWND list, int row);
