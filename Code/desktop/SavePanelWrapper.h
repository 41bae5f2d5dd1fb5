// The save and open panels as Qt file dialogs: the formats offered, the format choice renaming the
// file and enabling the MIDI options, and the open panel's chosen files handed back.
#pragma once

#include "app/FilePanels.h"

#include <QObject>

class QCheckBox;
class QFileDialog;
class QWidget;

class ZVSavePanelWrapper : public QObject
{
public:
    explicit ZVSavePanelWrapper(const SavePanelRequest& request, QWidget* parent = nullptr);
    ~ZVSavePanelWrapper() override;
    QFileDialog* panel() const { return panel_; }
    // The format pop-up's choice: the name takes its extension; the MIDI boxes follow "mid".
    void selectFormat(int index);
    // Runs the panel modally; false on Cancel.
    bool run(SavePanelAnswer& answer);
    QCheckBox* optimizeForPlayback = nullptr;
    QCheckBox* createTrackForEachVoice = nullptr;

private:
    SavePanelRequest request_;
    QFileDialog* panel_;
    int selected_ = 0;
};

// The panels to install with InstallFilePanels; dialogs are parented to the window given.
FilePanelInterface QtFilePanels(QWidget* parent);
