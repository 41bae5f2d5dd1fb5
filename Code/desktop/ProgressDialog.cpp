/*
 * Builds the window once from the shared progress values, then changes only its bar and status
 * line, through calls posted to the window's own thread.
 */
#include "desktop/ProgressDialog.h"

#include "editor/ProgressDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

ProgressDialogWindowController::ProgressDialogWindowController(QWidget* parent) : QDialog(parent)
{
    // The search covers 1023 units at most, so a title with no terminator among them is cut there
    // and nothing beyond is read.
    const TCHAR* end = std::find(ProgressTitle, ProgressTitle + 1023, u'\0');
    setWindowTitle(QString::fromUtf16(ProgressTitle, end - ProgressTitle));
    auto* layout = new QVBoxLayout(this);
    progressLabel = new QLabel(this);
    progressIndicator = new QProgressBar(this);
    progressIndicator->setRange(0, 100);
    progressIndicator->setValue(0);
    holdEsc = new QLabel(tr("Hold down Escape to stop."), this);
    // Only the low byte decides: a value of 0x100 counts as not allowed and hides the hint.
    holdEsc->setVisible((ProgressCancelAllowed & 0xFF) != 0);
    layout->addWidget(progressLabel);
    layout->addWidget(progressIndicator);
    layout->addWidget(holdEsc);
}

void ProgressDialogWindowController::updateProgress(std::int32_t value, std::optional<std::u16string> status)
{
    if (!IsProgressValueShown(value))
        return;
    // Queued even on the main thread, so updates run in the order they were made; a window that is
    // gone by then drops them.
    QMetaObject::invokeMethod(
        this,
        [this, value, status = std::move(status)] {
            // The call owns its copy of the status, so the reporting thread need not keep the
            // string.
            progressIndicator->setValue(value);
            if (status)
                progressLabel->setText(QString::fromStdU16String(*status));
        },
        Qt::QueuedConnection);
}
