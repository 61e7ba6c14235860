// Control ids of the driver's own test window; the Python tests use the same numbers.
#pragma once

#define IDD_TARGET 100
#define IDC_STATIC_TEXT 1001
#define IDC_EDIT 1002
#define IDC_ASK 1003
#define IDC_COUNT 1004
#define IDC_DISABLED 1005
#define IDC_HIDDEN 1006
#define IDC_ANSWER 1007
#define IDC_CLICKS 1008
#define IDC_COMBO 1009
#define IDC_COMBOEX 1010
#define IDC_LIST 1011
#define IDC_SPAWN 1012
#define IDC_PROGRESS 1013
#define IDC_CHOICE 1014
