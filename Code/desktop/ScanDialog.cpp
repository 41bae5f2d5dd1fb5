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

// The whole glass: the largest area the device offers. Devices start with an area of their own
// choosing (SANE's test device with 80 x 100 of its 200 x 200 mm), so a scan without a frame that
// kept it would lose the rest of the page. The SANE status.
int SetWholePage(SaneScanner& scanner)
{
    const double width = scanner.MaxArea("br-x"), height = scanner.MaxArea("br-y");
    return width > 0 && height > 0 ? scanner.SetArea(0, 0, width, height) : kSaneGood;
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
    // Its room is kept while it is hidden, so that the buttons stay where they are when a scan
    // starts and Cancel is found where the pointer is.
    QSizePolicy keepRoom = progress->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    progress->setSizePolicy(keepRoom);
    previewButton = new QPushButton("Preview", this);
    scanButton = new QPushButton("Scan", this);
    cancelButton = new QPushButton("Cancel", this);
    previewButton->setEnabled(false);
    scanButton->setEnabled(false);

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
    // Cancel stops a scan under way and leaves the dialog for the next try; with none under way it
    // closes the dialog, which is then never without a button that does (a dialog without a
    // scanner has nothing else to offer).
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        if (scanning_)
            cancelScan();
        else
            reject();
    });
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
    scanButton->setEnabled(!on && hasScanner());
    previewButton->setEnabled(!on && hasScanner());
    devices->setEnabled(!on && hasScanner());
}

bool ScanDialog::hasScanner() const
{
    return !devices->itemData(0).toString().isEmpty();
}

void ScanDialog::finishWorker()
{
    if (worker_.joinable())
        worker_.join();
    scanning_ = false;
    setBusy(false);
}

void ScanDialog::runOnWorker(std::function<void()> work, bool scan)
{
    if (worker_.joinable())
        return;
    cancel_ = false;
    scanning_ = scan;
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
            if (found.empty()) {
                // Said in the list itself: with the buttons merely greyed out the dialog would not
                // tell why nothing can be scanned.
                TCHAR text[256];
                getMessage("MGS_noscanners", text, 256);
                devices->addItem(QString::fromUtf16(text));
            }
            // The scanner chosen last time, or the first, which then becomes the chosen one.
            const int at = devices->findData(QString::fromUtf16(General.selectedScanner));
            listing_ = false;
            if (at >= 0)
                devices->setCurrentIndex(at);
            else if (hasScanner())
                storeSelectedScanner();
            setBusy(false);
        }, Qt::QueuedConnection);
    });
}

void ScanDialog::startScan()
{
    if (!hasScanner())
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
        if (status == kSaneGood)
            status = limited ? scanner.SetArea(area[0], area[1], area[2], area[3]) : SetWholePage(scanner);
        // The page's resolution is the one the device scanned at: one that cannot keep the chosen
        // value keeps the nearest it can, and the page measured at the chosen one would have
        // staves of the wrong size.
        const int used = status == kSaneGood ? scanner.Resolution() : 0;
        status = ScanUnlessCancelled(scanner, status, image, cancel_);
        QMetaObject::invokeMethod(this, [this, self, status, image, used] {
            if (!self)
                return;
            finishWorker();
            if (used > 0)
                scanDpi_ = used;
            // Closed while the finished scan was on its way here: the run has already ended and
            // the reading run continued, so the image is dropped like a cancelled one rather than
            // stored as a page of a run that is over.
            const int outcome = cancel_ ? kSaneCancelled : status;
            if (onScanned)
                onScanned(outcome, outcome == kSaneGood ? image : SaneImage{});
        }, Qt::QueuedConnection);
    }, true);
}

void ScanDialog::startPreview()
{
    if (!hasScanner() || busy())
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
        if (status == kSaneGood)
            status = SetWholePage(scanner);
        status = ScanUnlessCancelled(scanner, status, image, cancel_);
        QMetaObject::invokeMethod(this, [this, self, status, image, dpi] {
            if (!self)
                return;
            finishWorker();
            previewDpi_ = dpi;
            receivePreview(status, image);
        }, Qt::QueuedConnection);
    }, true);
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
    // A cancelled scan brought nothing: the dialog stays, to scan again or to be closed, which ends
    // the run. Hidden here it would leave the run waiting on a dialog no one can see.
    if (status == kSaneCancelled)
        return;
    hide();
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

void ScanDialog::showEvent(QShowEvent* event)
{
    // The dialog lives for the whole session: a scanner switched on after it last looked is found
    // when it is shown again.
    if (!hasScanner() && !busy())
        refreshDevices();
    QDialog::showEvent(event);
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
