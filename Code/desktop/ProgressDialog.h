// The progress window: a bar from 0 to 100 and a status line, brought up to date on the main thread
// whichever thread reports.
#pragma once

#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;

class ProgressDialogWindowController : public QDialog
{
public:
    explicit ProgressDialogWindowController(QWidget* parent = nullptr);
    // Callable from any thread; values outside 0-100 are ignored, no status keeps the line.
    void updateProgress(std::int32_t value, std::optional<std::u16string> status);
    QLabel* progressLabel = nullptr;
    QProgressBar* progressIndicator = nullptr;
    QLabel* holdEsc = nullptr;
};
