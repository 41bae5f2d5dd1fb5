// The scan dialog over the SANE layer: the scanner list, black and white or 256 greys, the
// resolution (300 and 400 dpi offered directly, with the device's others), the scan area, and
// Scan with progress and Cancel. SANE blocks, so the list and the scan run on a worker thread;
// the finished image is handed over on the main thread.
#pragma once

#include "pages/SaneScanner.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <thread>

class QComboBox;
class QProgressBar;
class QPushButton;

class ScanDialog : public QDialog
{
public:
    explicit ScanDialog(QWidget* parent = nullptr);
    ~ScanDialog() override;

    // Called on the main thread with the SANE status and the image (empty unless the status is good).
    // By default the scan is received: the dialog goes out of sight, a failure is shown and a good
    // image becomes a page (receiveScan).
    std::function<void(int status, const SaneImage& image)> onScanned;
    void receiveScan(int status, const SaneImage& image);
    // The scan area in millimetres; right = 0 means the whole page.
    void setArea(double left, double top, double right, double bottom);
    // Looks for scanners again (on the worker).
    void refreshDevices();
    // Starts a scan of the chosen device with the chosen mode, resolution and area.
    void startScan();
    void cancelScan();
    bool busy() const { return worker_.joinable(); }

    QComboBox* devices = nullptr;
    QComboBox* mode = nullptr;         // 0 black and white, 1 256 greys
    QComboBox* resolution = nullptr;   // the dpi as item data
    QPushButton* scanButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QProgressBar* progress = nullptr;

private:
    void runOnWorker(std::function<void()> work);
    void setBusy(bool on);
    void finishWorker();
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    double area_[4] = {0, 0, 0, 0};
    int scanDpi_ = 300;
};

// Makes the scan dialog the one the program's scan run shows.
void InstallScanDialog();
