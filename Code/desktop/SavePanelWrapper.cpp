/*
 * Provides the save and open panels as the two callbacks of a FilePanelInterface. For saving, the
 * wrapper's constructor fills a dialog from the request, selectFormat keeps the name, default
 * suffix and MIDI boxes in step with the chosen format, and run copies the user's choices into the
 * answer. Saving blocks its caller until the dialog closes; opening returns at once and delivers
 * the files through a callback.
 */
#include "desktop/SavePanelWrapper.h"

#include "desktop/DialogLauncher.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>

#include <functional>

namespace {

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

QStringList Titles(const std::vector<FileTypeChoice>& types)
{
    QStringList titles;
    for (const FileTypeChoice& t : types)
        titles << Q(t.title);
    return titles;
}

// The save dialog completes the typed name just before it takes it, so that the question about a
// file already there is asked for the name that will be written.
class SaveDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;
    // Set by the wrapper once the dialog exists; while it is empty, accept leaves the name as
    // typed.
    std::function<QString(const QString&)> completeName;

    void accept() override
    {
        // This is the object name Qt gives the name field of its own dialog. If no such field is
        // found the name is left alone and the dialog accepts as usual.
        auto* name = findChild<QLineEdit*>("fileNameEdit");
        if (name && completeName && !name->text().isEmpty()) {
            // A typed folder is opened, not saved to.
            const QFileInfo typed(directory(), name->text());
            if (!typed.isDir())
                name->setText(completeName(name->text()));
        }
        QFileDialog::accept();
    }
};

} // namespace

ZVSavePanelWrapper::ZVSavePanelWrapper(const SavePanelRequest& request, QWidget* parent)
    : request_(request), panel_(new SaveDialog(parent))
{
    // selected_ is read when the user accepts, not now, so the completion follows the format
    // chosen last. Capturing this is sound because the destructor deletes the dialog along with
    // the lambda.
    static_cast<SaveDialog*>(panel_)->completeName = [this](const QString& name) {
        return Q(NameWithOfferedType(name.toStdU16String(), request_.types, selected_));
    };
    // Our own dialog, so that the options can sit in it and tests can reach its fields.
    panel_->setOption(QFileDialog::DontUseNativeDialog, true);
    panel_->setAcceptMode(QFileDialog::AcceptSave);
    panel_->setFileMode(QFileDialog::AnyFile);
    panel_->setDirectory(Q(request.folder));
    panel_->setNameFilters(Titles(request.types));
    panel_->selectFile(Q(request.name));
    if (request.showMidiOptions) {
        optimizeForPlayback = new QCheckBox(QObject::tr("Optimise for playback"), panel_);
        createTrackForEachVoice = new QCheckBox(QObject::tr("One track for each voice"), panel_);
        optimizeForPlayback->setChecked(request.optimiseForPlayback);
        createTrackForEachVoice->setChecked(request.oneVoicePerTrack);
        // Both boxes start greyed, and selectFormat enables them once the format's extension is
        // "mid". That can happen as early as the end of this constructor.
        optimizeForPlayback->setEnabled(false);
        createTrackForEachVoice->setEnabled(false);
        // Adds a new row beneath the dialog's own, with each box spanning two columns.
        if (auto* grid = qobject_cast<QGridLayout*>(panel_->layout())) {
            const int row = grid->rowCount();
            grid->addWidget(optimizeForPlayback, row, 0, 1, 2);
            grid->addWidget(createTrackForEachVoice, row, 2, 1, 2);
        }
    }
    // The filters offered are the type titles in their order, so a title's position is also its
    // type index. Of two equal titles the first is taken.
    QObject::connect(panel_, &QFileDialog::filterSelected, this, [this](const QString& title) {
        const int index = Titles(request_.types).indexOf(title);
        if (index >= 0)
            selectFormat(index);
    });
    // filterSelected reports choices made by the user, so the first format has to be applied by an
    // explicit call.
    if (!request.types.empty()) {
        panel_->selectNameFilter(Q(request.types.front().title));
        selectFormat(0);
    }
}

ZVSavePanelWrapper::~ZVSavePanelWrapper()
{
    // Deleted here because a parent window may live far longer than this wrapper. The two boxes
    // are the dialog's children and go with it.
    delete panel_;
}

void ZVSavePanelWrapper::selectFormat(int index)
{
    if (index < 0 || index >= static_cast<int>(request_.types.size()))
        return;
    selected_ = index;
    const std::u16string& extension = request_.types[static_cast<std::size_t>(index)].extension;
    auto* name = panel_->findChild<QLineEdit*>("fileNameEdit");
    // Starts from what the field holds now, so a name the user has typed survives a change of
    // format.
    const std::u16string current = name ? name->text().toStdU16String() : request_.name;
    const QString renamed = Q(NameForFileType(current, extension));
    if (name)
        name->setText(renamed);
    else
        panel_->selectFile(renamed);
    panel_->setDefaultSuffix(Q(extension));
    const bool midi = extension == u"mid";
    if (optimizeForPlayback)
        optimizeForPlayback->setEnabled(midi);
    if (createTrackForEachVoice)
        createTrackForEachVoice->setEnabled(midi);
}

bool ZVSavePanelWrapper::run(SavePanelAnswer& answer)
{
    panel_->setCursor(Qt::ArrowCursor);
    ReturnKeyboardWhenDone(panel_);
    // On Cancel the answer is left untouched.
    if (panel_->exec() != QDialog::Accepted || panel_->selectedFiles().isEmpty())
        return false;
    answer.path = panel_->selectedFiles().front().toStdU16String();
    answer.typeIndex = selected_;
    // Without the boxes the request's own settings go back to the caller. A greyed box still
    // reports its tick, so these values carry meaning only for the MIDI format.
    answer.optimiseForPlayback = optimizeForPlayback ? optimizeForPlayback->isChecked() : request_.optimiseForPlayback;
    answer.oneVoicePerTrack = createTrackForEachVoice ? createTrackForEachVoice->isChecked() : request_.oneVoicePerTrack;
    return true;
}

FilePanelInterface QtFilePanels(QWidget* parent)
{
    FilePanelInterface panels;
    // Both callbacks keep the bare parent pointer, so that window must still exist whenever one of
    // them runs.
    panels.runSave = [parent](const SavePanelRequest& request, SavePanelAnswer& answer) {
        ZVSavePanelWrapper wrapper(request, parent);
        return wrapper.run(answer);
    };
    panels.beginOpen = [parent](const OpenPanelRequest& request,
                                std::function<void(const std::vector<std::u16string>&)> done) {
        // On the heap because open() below returns while the dialog is still showing;
        // WA_DeleteOnClose frees it afterwards.
        auto* panel = new QFileDialog(parent);
        panel->setOption(QFileDialog::DontUseNativeDialog, true);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setFileMode(QFileDialog::ExistingFiles);
        panel->setDirectory(Q(request.folder));
        QStringList patterns;
        for (const FileTypeChoice& t : request.types)
            patterns << "*." + Q(t.extension);
        // With the extensions abc and mid the first filter ends in (*.abc *.mid) and matches both.
        // A single type needs no such combined entry.
        QStringList filters;
        if (request.types.size() > 1)
            filters << QObject::tr("All documents") + " (" + patterns.join(' ') + ")";
        filters << Titles(request.types);
        panel->setNameFilters(filters);
        // Cancel comes here too and passes an empty list, so the caller hears of either ending.
        QObject::connect(panel, &QFileDialog::finished, panel, [panel, done](int result) {
            std::vector<std::u16string> paths;
            if (result == QDialog::Accepted)
                for (const QString& file : panel->selectedFiles())
                    paths.push_back(file.toStdU16String());
            done(paths);
        });
        ReturnKeyboardWhenDone(panel);
        panel->open();
    };
    return panels;
}
