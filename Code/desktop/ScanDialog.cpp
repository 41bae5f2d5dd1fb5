#include "desktop/ScanDialog.h"

#include "app/DialogLaunchers.h"
#include "app/Settings.h"
#include "desktop/DialogLauncher.h"
#include "pages/ScannedPage.h"
#include "platform/Messages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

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
    scanButton = new QPushButton("Scan", this);
    cancelButton = new QPushButton("Cancel", this);
    scanButton->setEnabled(false);
    cancelButton->setEnabled(false);

    auto* form = new QFormLayout;
    form->addRow("Scanner:", devices);
    form->addRow("Mode:", mode);
    form->addRow("Resolution:", resolution);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton);
    buttons->addWidget(scanButton);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(progress);
    column->addLayout(buttons);

    onScanned = [this](int status, const SaneImage& image) { receiveScan(status, image); };
    connect(scanButton, &QPushButton::clicked, this, [this] { startScan(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelScan(); });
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
            devices->clear();
            for (const SaneDeviceInfo& d : found)
                devices->addItem(QString::fromStdString(d.vendor + " " + d.model), QString::fromStdString(d.name));
            const QString selected = QString::fromUtf16(General.selectedScanner);
            const int at = devices->findText(selected);
            if (at >= 0)
                devices->setCurrentIndex(at);
            scanButton->setEnabled(devices->count() > 0);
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
    const double left = area_[0], top = area_[1], right = area_[2], bottom = area_[3];
    QPointer<ScanDialog> self(this);
    runOnWorker([=, this] {
        SaneImage image;
        SaneScanner scanner;
        int status = scanner.Open(device);
        if (status == kSaneGood)
            status = scanner.SetMode(lineart);
        if (status == kSaneGood)
            status = scanner.SetResolution(dpi);
        if (status == kSaneGood && right > 0)
            status = scanner.SetArea(left, top, right, bottom);
        if (status == kSaneGood)
            status = scanner.Scan(image, &cancel_);
        if (cancel_)
            status = kSaneCancelled;
        if (status != kSaneGood)
            image = SaneImage{};
        QMetaObject::invokeMethod(this, [this, self, status, image] {
            if (!self)
                return;
            finishWorker();
            if (onScanned)
                onScanned(status, image);
        }, Qt::QueuedConnection);
    });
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

void InstallScanDialog()
{
    InstallDialogFactory(DialogId::Scan, [](QWidget* p) { return new ScanDialog(p); });
}
