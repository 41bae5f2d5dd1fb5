// The scan dialog over the SANE layer: the scanner list (the "Selected scanner" first), black and
// white or 256 greys, the resolution (300 and 400 dpi offered directly), Preview of the whole page
// into the scanned-page window, whose frame then limits the scan, and Scan with progress and Cancel,
// which stops a scan under way and otherwise closes the dialog.
// SANE blocks, so the list and the scans run on a worker thread; the image is handed over on the
// main thread. Closing the dialog ends the scan run and continues the reading run.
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
    // The scan area in millimetres; right = 0 means the preview's frame, or the whole page without one.
    void setArea(double left, double top, double right, double bottom);
    // Looks for scanners again (on the worker).
    void refreshDevices();
    // Starts a scan of the chosen device with the chosen mode, resolution and area.
    void startScan();
    // Scans the whole page at the preview resolution into the scanned-page window's preview.
    void startPreview();
    void cancelScan();
    bool busy() const { return worker_.joinable(); }
    // Whether a scanner is listed; without one the list holds the text of "MGS_noscanners".
    bool hasScanner() const;
    // The resolution of the last preview (0 before one), that its frame is measured in.
    int previewResolution() const { return previewDpi_; }

    QComboBox* devices = nullptr;
    QComboBox* mode = nullptr;         // 0 black and white, 1 256 greys
    QComboBox* resolution = nullptr;   // the dpi as item data
    QPushButton* previewButton = nullptr;
    QPushButton* scanButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QProgressBar* progress = nullptr;

    // The close box and Escape: the scan run ends and the reading run continues.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // scan: the work is a scan or a preview, which Cancel stops (a device listing is not).
    void runOnWorker(std::function<void()> work, bool scan = false);
    void setBusy(bool on);
    void finishWorker();
    void receivePreview(int status, const SaneImage& image);
    void storeSelectedScanner();
    void windowWillClose();
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool scanning_ = false;
    double area_[4] = {0, 0, 0, 0};
    int scanDpi_ = 300;
    int previewDpi_ = 0;
    bool listing_ = false;
};

// Makes the scan dialog the one the program's scan run shows.
void InstallScanDialog();
