#pragma once
// Resource ids of the toolkit tests' dialog.

#define IDD_PROBE 200
#define IDC_PROBE_BUTTON 1000
#define IDC_PROBE_EDIT 1001
