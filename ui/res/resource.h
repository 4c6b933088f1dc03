// Resource ids of Lumvex_Demo, shared by the code and Lumvex_Demo.rc.
#pragma once

// Dialogs
#define IDD_ABOUT_DIALOG 100
#define IDD_MAIN_DIALOG 102

// Controls
#define IDC_STATIC -1
#define IDC_READ_CARD 1000
#define IDC_NAME 1001
#define IDC_SEX 1002
#define IDC_NATION 1003
#define IDC_BIRTH 1004
#define IDC_ADDRESS 1005
#define IDC_ID_NUMBER 1006
#define IDC_AUTHORITY 1007
#define IDC_VALIDITY 1008
#define IDC_CARD_INFO 1009
#define IDC_PHOTO 1010
#define IDC_RAW_DUMP 1011

// Strings
#define IDS_ABOUT_MENU 101

// System menu commands (low four bits free for the system's use)
#define IDM_ABOUT 0x0010

// Icons
#define IDI_APP_ICON 128
