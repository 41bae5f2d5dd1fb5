// The message dialog and the advice dialogs: each carries a "show next time" box bound to a switch
// of the Global settings, written when the user dismisses it; and the question between scanned
// pages, as a dialog and as the scan loop's alert.
#pragma once

#include "desktop/QtAlertBox.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

// Shows the message of the next message dialog; OK writes the box into the remembered switch.
class MessageDialogWindowController : public QDialog
{
public:
    explicit MessageDialogWindowController(QWidget* parent = nullptr);
    void ok();
    QLabel* message = nullptr;
    QLabel* appIcon = nullptr;
    QCheckBox* showNextTime = nullptr;
};

// Lists the bars whose rhythm is wrong; Yes and No (and the close box, as No) both store the box.
class BTMessageDialogWindowController : public PlacedLikeAnAlert<QDialog>
{
public:
    explicit BTMessageDialogWindowController(QWidget* parent = nullptr);
    void yes();
    void no();
    void reject() override { no(); }
    QLabel* message = nullptr;
    QLabel* message1 = nullptr;
    QLabel* message2 = nullptr;
    QLabel* pages = nullptr;
    QCheckBox* showNextTime = nullptr;
};

// The accuracy and bad-staves advice: OK and the scanning tips button store the box and end with
// 1; the tips button also opens the scanning tips.
class AdviceDialogWindowController : public QDialog
{
public:
    AdviceDialogWindowController(const QString& text, bool& showSwitch, QWidget* parent = nullptr);
    void ok();
    void scanningTips();
    QLabel* message = nullptr;
    QCheckBox* showNextTime = nullptr;
    QPushButton* tipsButton = nullptr;

private:
    bool& switch_;
};

// The next-page question as a dialog: its Scan button offers the next page number.
class ScanNextMessageDialogWindowController : public PlacedLikeAnAlert<QDialog>
{
public:
    explicit ScanNextMessageDialogWindowController(QWidget* parent = nullptr);
    void scan();
    void finish();
    void reject() override { finish(); }
    QPushButton* scanButton = nullptr;
};

// The text of MGS_ScanNextPage filled with the page number.
QString ScanNextPageTitle(int pageNumber);
// The scan loop's question before the page of the given number: true for Scan, false for Finish.
bool AskScanNextPage(int nextPageNumber);
// The scan-settings tip, as a sheet on the window given; made once and kept.
void ShowScanSettingsTip(QWidget* window);
// The tip's dialog once it has been made (null before).
MessageDialogWindowController* ScanSettingsTipDialog();

// Binds the dialogs to their launchers and the advice to its callers.
void InstallMessageDialogs();
