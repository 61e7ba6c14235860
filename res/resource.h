// Resource numbers of the executable: dialogs, their controls, icons and bitmaps.
// Shared by the .rc files and the code that creates or reads those resources.
#pragma once

// Dialog templates.
#define IDD_PROGRESS 102
#define IDD_OPTIONS 129
#define IDD_SPLASH 149

// Progress window controls.
#define IDC_STATUS 1001
#define IDC_STEP_PROGRESS 1002
#define IDC_TOTAL_PROGRESS 1003
#define IDC_PROGRESS_TEXT 1004

// Options dialog controls (buttons 1 and 2 are IDOK and IDCANCEL).
#define IDC_UNINSTALL 4
#define IDC_DIRECTORY 1005
#define IDC_FEATURES 1006
#define IDC_BROWSE 1007
#define IDC_DISK_SPACE 1009
#define IDC_LANGUAGE 1011

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Icons: the application's group, the feature states.
#define IDI_APP 1
#define IDI_STATE_SELECTED 132
#define IDI_STATE_NOT_SELECTED 133
#define IDI_STATE_REQUIRED 134

// The language flags' numbers (each language names its flag by one). The flags
// are pictures of the bitmap IDB_FLAGS, side by side in the order of these numbers.
#define IDI_FLAG_FRANCE 138
#define IDI_FLAG_ENGLISH 139
#define IDI_FLAG_SPAIN 140
#define IDI_FLAG_GERMANY 141
#define IDI_FLAG_SWEDEN 142
#define IDI_FLAG_ITALY 149
#define IDI_FLAG_CHINA 150
#define IDI_FLAG_JAPAN 151
#define IDI_FLAG_CZECH 156
#define IDI_FLAG_NORWAY 159
#define IDI_FLAG_PORTUGAL 160
#define IDI_FLAG_TURKEY 161
#define IDI_FLAG_RUSSIA 162
#define IDI_FLAG_TAIWAN 167
#define IDI_FLAG_KOREA 168

// Bitmaps.
#define IDB_LOGO 164
#define IDB_BANNER 166
#define IDB_FLAGS 170
