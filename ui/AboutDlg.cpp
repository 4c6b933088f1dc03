/*
 * Passes the dialog's template id on to CDialogEx, nothing more.
 */
#include "ui/AboutDlg.h"

CAboutDlg::CAboutDlg() : CDialogEx(IDD) {}
