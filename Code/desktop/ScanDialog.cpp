#include "desktop/ScanDialog.h"

#include "app/DialogLaunchers.h"
#include "app/Settings.h"
#include "desktop/DialogLauncher.h"
#include "pages/ScanBusy.h"
#include "pages/ScanFrame.h"
#include "pages/ScanRun.h"
#include "pages/ScannedPage.h"
#include "pages/ScannerPlugin.h"
#include "platform/Messages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The frame the settings kept from an earlier preview, until this session makes one.
void TakeStoredScanFrame()
{
    if (ScanFrame.right <= 0 && Global.previewRight > 0)
        ScanFrame = ScanFrameRect{Global.previewTop, Global.previewLeft, Global.previewBottom, Global.previewRight};
}

void KeepScanFrame()
{
    Global.previewTop = ScanFrame.top;
    Global.previewLeft = ScanFrame.left;
    Global.previewBottom = ScanFrame.bottom;
    Global.previewRight = ScanFrame.right;
}

// Sets what every scan of the dialog sets on the open device; the SANE status.
int SetUpScan(SaneScanner& scanner, bool lineart, int dpi)
{
    int status = scanner.SetMode(lineart);
    if (status == kSaneGood)
        status = scanner.SetResolution(dpi);
    return status;
}

// The scan once the device is set up (status good); the image is empty unless the answer is good.
int ScanUnlessCancelled(SaneScanner& scanner, int status, SaneImage& image, const std::atomic<bool>& cancel)
{
    if (status == kSaneGood)
        status = scanner.Scan(image, &cancel);
    if (cancel)
        status = kSaneCancelled;
    if (status != kSaneGood)
        image = SaneImage{};
    return status;
}

} // namespace

ScanDialog::ScanDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Scan Page - Choose 'Mode: Black & White' or '256 Greys' & 'Resolution: 300 dpi' "
                   "(400 dpi for Narrow Staves)");
    devices = new QComboBox(this);
    mode = new QComboBox(this);
    mode->addItem("Black & White");
    mode->addItem("256 Greys");
    mode->setCurrentIndex(General.scannerPixelType == 0 ? 0 : 1);
    resolution = new QComboBox(this);
    for (int dpi : {300, 400})
        resolution->addItem(QString("%1 dpi").arg(dpi), dpi);
    const int wanted = General.scannerResolution > 0 ? General.scannerResolution : 300;
    if (resolution->findData(wanted) < 0)
        resolution->addItem(QString("%1 dpi").arg(wanted), wanted);
    resolution->setCurrentIndex(resolution->findData(wanted));
    progress = new QProgressBar(this);
    progress->setRange(0, 0);
    progress->setVisible(false);
    previewButton = new QPushButton("Preview", this);
    scanButton = new QPushButton("Scan", this);
    cancelButton = new QPushButton("Cancel", this);
    previewButton->setEnabled(false);
    scanButton->setEnabled(false);
    cancelButton->setEnabled(false);

    auto* form = new QFormLayout;
    form->addRow("Scanner:", devices);
    form->addRow("Mode:", mode);
    form->addRow("Resolution:", resolution);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(previewButton);
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(scanButton);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(progress);
    column->addLayout(buttons);

    TakeStoredScanFrame();
    onScanned = [this](int status, const SaneImage& image) { receiveScan(status, image); };
    connect(previewButton, &QPushButton::clicked, this, [this] { startPreview(); });
    connect(scanButton, &QPushButton::clicked, this, [this] { startScan(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelScan(); });
    connect(devices, &QComboBox::currentIndexChanged, this, [this] {
        if (!listing_)
            storeSelectedScanner();
    });
    refreshDevices();
}

ScanDialog::~ScanDialog()
{
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

void ScanDialog::setArea(double left, double top, double right, double bottom)
{
    area_[0] = left;
    area_[1] = top;
    area_[2] = right;
    area_[3] = bottom;
}

void ScanDialog::setBusy(bool on)
{
    progress->setVisible(on);
    cancelButton->setEnabled(on);
    scanButton->setEnabled(!on && devices->count() > 0);
    previewButton->setEnabled(!on && devices->count() > 0);
    devices->setEnabled(!on);
}

void ScanDialog::finishWorker()
{
    if (worker_.joinable())
        worker_.join();
    setBusy(false);
}

void ScanDialog::runOnWorker(std::function<void()> work)
{
    if (worker_.joinable())
        return;
    cancel_ = false;
    setBusy(true);
    worker_ = std::thread(std::move(work));
}

void ScanDialog::storeSelectedScanner()
{
    const std::u16string name = devices->currentData().toString().toStdU16String();
    if (name.empty())
        return;
    if (ScannerPluginHooks.setSelectedScanner) {
        ScannerPluginHooks.setSelectedScanner(name);
        return;
    }
    std::fill(std::begin(General.selectedScanner), std::end(General.selectedScanner), u'\0');
    std::copy_n(name.begin(), std::min<size_t>(name.size(), kScannerNameUnits - 1), General.selectedScanner);
}

void ScanDialog::refreshDevices()
{
    QPointer<ScanDialog> self(this);
    runOnWorker([this, self] {
        std::vector<SaneDeviceInfo> found;
        if (SaneStart())
            found = SaneListDevices(false);
        QMetaObject::invokeMethod(this, [this, self, found] {
            if (!self)
                return;
            finishWorker();
            listing_ = true;
            devices->clear();
            for (const SaneDeviceInfo& d : found)
                devices->addItem(QString::fromStdString(d.vendor + " " + d.model), QString::fromStdString(d.name));
            // The scanner chosen last time, or the first, which then becomes the chosen one.
            const int at = devices->findData(QString::fromUtf16(General.selectedScanner));
            listing_ = false;
            if (at >= 0)
                devices->setCurrentIndex(at);
            else if (devices->count() > 0)
                storeSelectedScanner();
            scanButton->setEnabled(devices->count() > 0);
            previewButton->setEnabled(devices->count() > 0);
        }, Qt::QueuedConnection);
    });
}

void ScanDialog::startScan()
{
    if (devices->count() == 0)
        return;
    const std::string device = devices->currentData().toString().toStdString();
    const bool lineart = mode->currentIndex() == 0;
    const int dpi = resolution->currentData().toInt();
    scanDpi_ = dpi;
    // A caller's area, else the preview's frame, else the whole page.
    const double given[4] = {area_[0], area_[1], area_[2], area_[3]};
    const ScanFrameRect frame = ScanFrame;
    if (frame.right > 0)
        KeepScanFrame();
    QPointer<ScanDialog> self(this);
    runOnWorker([=, this] {
        SaneImage image;
        SaneScanner scanner;
        int status = scanner.Open(device);
        if (status == kSaneGood)
            status = SetUpScan(scanner, lineart, dpi);
        double area[4] = {given[0], given[1], given[2], given[3]};
        const bool limited = area[2] > 0 ||
                             ScanFrameArea(frame, ScanPreviewResolution(scanner.SmallestResolutionFrom(50)), area);
        if (status == kSaneGood && limited)
            status = scanner.SetArea(area[0], area[1], area[2], area[3]);
        status = ScanUnlessCancelled(scanner, status, image, cancel_);
        QMetaObject::invokeMethod(this, [this, self, status, image] {
            if (!self)
                return;
            finishWorker();
            if (onScanned)
                onScanned(status, image);
        }, Qt::QueuedConnection);
    });
}

void ScanDialog::startPreview()
{
    if (devices->count() == 0 || busy())
        return;
    const std::string device = devices->currentData().toString().toStdString();
    const bool lineart = mode->currentIndex() == 0;
    BeginScanBusy(true);
    QPointer<ScanDialog> self(this);
    runOnWorker([=, this] {
        SaneImage image;
        SaneScanner scanner;
        int status = scanner.Open(device);
        const int dpi = status == kSaneGood ? ScanPreviewResolution(scanner.SmallestResolutionFrom(50)) : 75;
        if (status == kSaneGood)
            status = SetUpScan(scanner, lineart, dpi);
        // The whole page: the largest area the device offers.
        if (status == kSaneGood && scanner.MaxArea("br-x") > 0 && scanner.MaxArea("br-y") > 0)
            status = scanner.SetArea(0, 0, scanner.MaxArea("br-x"), scanner.MaxArea("br-y"));
        status = ScanUnlessCancelled(scanner, status, image, cancel_);
        QMetaObject::invokeMethod(this, [this, self, status, image, dpi] {
            if (!self)
                return;
            finishWorker();
            previewDpi_ = dpi;
            receivePreview(status, image);
        }, Qt::QueuedConnection);
    });
}

void ScanDialog::receivePreview(int status, const SaneImage& image)
{
    const std::u16string failure = ScanStatusMessage(status);
    if (status != kSaneGood) {
        EndScanBusy(false);
        if (!failure.empty())
            reportErrorText(nullptr, failure.c_str());
        return;
    }
    if (!TakePreviewImage(image, previewDpi_))
        EndScanBusy(false);
}

void ScanDialog::cancelScan()
{
    cancel_ = true;
}

void ScanDialog::receiveScan(int status, const SaneImage& image)
{
    hide();
    if (status == kSaneCancelled)
        return;
    const std::u16string failure = ScanStatusMessage(status);
    if (!failure.empty()) {
        reportErrorText(nullptr, failure.c_str());
        reportErrorText(nullptr, u"There was a problem scanning.");
        return;
    }
    TakeScannedImage(image, scanDpi_);
}

void ScanDialog::windowWillClose()
{
    cancel_ = true;
    // A preview is of no use without the dialog that scans within its frame.
    EndScanBusy(true);
    if (QWidget* main = parentWidget(); main && main->isVisible() && !main->isMinimized())
        main->window()->activateWindow();
    ScanRun.scanAgain = false;
    if (ScanRunCalls.continueReadingRun)
        ScanRunCalls.continueReadingRun();
}

void ScanDialog::reject()
{
    // The close box and Escape both come here (a dialog's close asks reject while it is shown).
    if (isVisible())
        windowWillClose();
    QDialog::reject();
}

void InstallScanDialog()
{
    InstallDialogFactory(DialogId::Scan, [](QWidget* p) { return new ScanDialog(p); });
}
