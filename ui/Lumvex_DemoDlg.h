#pragma once
// The main dialog: the card's fields, photo, card-info summary and the dump
// of the library calls, filled by one read button.

#include "reader/ReaderApi.h"
#include "toolkit/CDialogEx.h"
#include "ui/res/resource.h"

class PhotoFile;
struct ReadResult;

class CLumvex_DemoDlg : public CDialogEx {
  public:
    enum { IDD = IDD_MAIN_DIALOG };

    explicit CLumvex_DemoDlg(CWnd* parent = nullptr);

  protected:
    BOOL OnInitDialog() override;

    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnReadCard();
    afx_msg void OnEndSession(BOOL ending);

    DECLARE_MESSAGE_MAP()

  private:
    void ReportBindFailure();
    void DropInputQueuedDuringRead();
    void ShowCard(const ReadResult& result, const PhotoFile& photo);
    void SetPhoto(HBITMAP bitmap);

    HICON m_hIcon;
    BindResult m_bindResult = BindResult::LoadFailed;
    // Set from a press of the read button until the read's outcome shows.
    bool m_reading = false;
};
