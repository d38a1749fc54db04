// Identifiers shared by the resource script and the window's code.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// The About box and its system-menu item.
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDM_ABOUTBOX 0x0010

// The status window, its menu and pictures.
#define IDD_SEVRIN_DIALOG 102
#define IDR_MAINFRAME 128
#define IDR_MENU 131
#define IDB_LOGO 143

#define IDC_STATE_CAPTION 1025
#define IDC_STATUS_TEXT 1026
#define IDC_LOGO 1027

// The bridge's rows below the state.
#define IDC_SIMULATOR_CAPTION 1030
#define IDC_SIMULATOR_CHOICE 1031
#define IDC_SIMULATOR_STATE 1032
#define IDC_SIMULATOR_DETAIL 1033
#define IDC_LAST_SHOT 1034
#define IDC_BALL_SPEED 1040
#define IDC_CLUB_SPEED 1041
#define IDC_LAUNCH_ANGLE 1042
#define IDC_DIRECTION 1043
#define IDC_TOTAL_SPIN 1044
#define IDC_SPIN_AXIS 1045
#define IDC_NOT_DELIVERED 1046
#define IDC_TEST_SHOT 1047
#define IDC_DEVICE_NETWORK_CAPTION 1048
#define IDC_DEVICE_NETWORK 1049
#define IDC_RESTART_ELEVATED 1050
#define IDC_SHARING_CAPTION 1051
#define IDC_SHARING_STATE 1052
#define IDC_SHOT_HISTORY 1057
#define IDC_CARRY 1053
#define IDC_CLUB 1054
#define IDC_CLUB_CAPTION 1055
#define IDC_CLUB_CHOICE 1056
// Every output after the first, made at run time: output N (from 1) has its
// caption, state and detail at IDC_OUTPUT_ROWS + 3 * (N - 1) + 0, 1, 2.
#define IDC_OUTPUT_ROWS 1100

// The outputs dialog.
#define IDD_OUTPUTS 150
#define IDC_OUTPUT_LIST 1060
#define IDC_OUTPUT_REMOVE 1061
#define IDC_OUTPUT_KIND 1062
#define IDC_OUTPUT_HOST 1063
#define IDC_OUTPUT_PORT 1064
#define IDC_OUTPUT_NAME 1065
#define IDC_OUTPUT_ADD 1066
#define IDC_OUTPUT_ERROR 1067

// Menu commands. The window's own item serves no command.
#define ID_MENU_ITEM 32775
#define ID_OPEN_LOG_FOLDER 32776
#define ID_OPEN_SETTINGS_FILE 32777
#define ID_HELP_ABOUT 32778
#define ID_SHARING_OFF 32779
#define ID_OUTPUTS 32780
#define ID_SHARING_THIS_PC 32781
#define ID_SHARING_LAN 32782
#define ID_SHOT_HISTORY 32783
