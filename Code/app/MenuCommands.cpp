#include "app/MenuCommands.h"

#include <cstring>

namespace {

using K = MenuCommandKind;

const MenuCommand kCommands[] = {
    {"File", "Open...", "menuFileOpen:", K::Unavailable, nullptr, "Ctrl+O"},
    {"File", "Open PDF...", "menuFileOpenPDF:", K::Unavailable},
    {"File", "Close", "menuFileClose:", K::Unavailable, nullptr, "Ctrl+W"},
    {"File", "-", "", K::Unavailable},
    {"File", "Save", "menuFileSave:", K::Unavailable, nullptr, "Ctrl+S"},
    {"File", "Save As...", "menuFileSaveAs:", K::Unavailable, nullptr, "Ctrl+Shift+S"},
    {"File", "Save as MusicXML...", "menuFileSaveAsXML:", K::Unavailable},
    {"File", "-", "", K::Unavailable},
    {"File", "Print...", "menuFilePrint:", K::Unavailable, nullptr, "Ctrl+P"},
    {"File", "New Handwriting Score", "menuFileNewQuiverelScore:", K::Unavailable},
    {"File", "Scan Pages...", "menuFileScanPages:", K::Unavailable},
    {"File", "Scan One Page...", "menuFileScanOnePage:", K::Unavailable},
    {"File", "-", "", K::Unavailable},
    {"File", "Preferences...", "menuAppPreferences:", K::Unavailable},
    {"File", "About Vantorelle", "menuAppAbout:", K::Unavailable},
    {"File", "Quit", "terminate:", K::Quit, nullptr, "Ctrl+Q"},
    {"Edit", "Undo", "menuEditUndo:", K::Unavailable, nullptr, "Ctrl+Z"},
    {"Edit", "Redo", "menuEditRedo:", K::Unavailable, nullptr, "Ctrl+Shift+Z"},
    {"Edit", "-", "", K::Unavailable},
    {"Edit", "Cut", "cut:", K::Unavailable, nullptr, "Ctrl+X"},
    {"Edit", "Copy", "copy:", K::Unavailable, nullptr, "Ctrl+C"},
    {"Edit", "Paste", "paste:", K::Unavailable, nullptr, "Ctrl+V"},
    {"Edit", "Delete", "clear:", K::Unavailable},
    {"Edit", "Select All", "selectAll:", K::Unavailable, nullptr, "Ctrl+A"},
    {"Edit", "Deselect All", "deselectAll:", K::Unavailable},
    {"Edit", "-", "", K::Unavailable},
    {"Edit", "Delete Page", "menuEditDeletePage:", K::Unavailable},
    {"Edit", "Find and Replace...", "menuEditFindAndReplace:", K::Unavailable, nullptr, "Ctrl+F"},
    {"View", "Keypad", "menuViewKeypad:", K::FlipOption, &GlobalOptions::viewPalette},
    {"View", "Full Detail", "menuViewFullDetail:", K::FlipOption, &GlobalOptions::viewFullDetail},
    {"View", "Rhythm Errors", "menuViewRhythmErrors:", K::FlipOption, &GlobalOptions::viewRhythmErrors},
    {"View", "-", "", K::Unavailable},
    {"View", "Bad Timing", "menuViewBadTiming:", K::FlipOption, &GlobalOptions::showBadTiming},
    {"View", "Voice Colours", "menuViewVoiceColors:", K::FlipOption, &GlobalOptions::showVoiceNumbers},
    {"View", "Attachment", "menuViewAttachment:", K::FlipOption, &GlobalOptions::showAttachment},
    {"View", "Shaded Music", "menuViewShadedMusic:", K::FlipOption, &GlobalOptions::shadeUnhighlighted},
    {"View", "-", "", K::Unavailable},
    {"View", "Zoom to Fit", "menuViewZoomToFit:", K::Unavailable},
    {"View", "Zoom In", "menuViewZoomIn:", K::Unavailable, nullptr, "Ctrl++"},
    {"View", "Zoom Out", "menuViewZoomOut:", K::Unavailable, nullptr, "Ctrl+-"},
    {"View", "Performance View", "menuViewPerformanceMode:", K::Unavailable},
    {"Read", "Place at End of Score", "menuReadPlaceAtEndOfScore:", K::Unavailable},
    {"Read", "Place Before Current Page", "menuReadPlaceBeforeCurrentPage:", K::Unavailable},
    {"Read", "Place After Current Page", "menuReadPlaceAfterCurrentPage:", K::Unavailable},
    {"Read", "Replace Current Page", "menuReadReplaceCurrentPage:", K::Unavailable},
    {"Notes", "Transpose...", "menuNotesTranspose:", K::Unavailable},
    {"Notes", "Move Up a Staff", "menuNotesMoveUpAStaff:", K::Unavailable},
    {"Notes", "Move Down a Staff", "menuNotesMoveDownAStaff:", K::Unavailable},
    {"Notes", "Toggle Invisibility", "menuNotesToggleInvisibility:", K::Unavailable},
    {"Notes", "Print Guitar Tab Rhythm", "menuNotesPrintGuitarTabRhythm:", K::FlipOption,
     &GlobalOptions::printGuitarTabRhythm},
    {"Play", "Play", "menuPlayPlay:", K::Unavailable},
    {"Help", "Vantorelle Help", "menuHelpContents:", K::Unavailable},
};

} // namespace

const MenuCommand* MainMenuCommands(std::size_t* count)
{
    *count = sizeof kCommands / sizeof kCommands[0];
    return kCommands;
}

const MenuCommand* FindMenuCommand(const char* action)
{
    for (const MenuCommand& c : kCommands)
        if (action && *c.action && std::strcmp(c.action, action) == 0)
            return &c;
    return nullptr;
}

bool ValidateMenuCommand(const MenuCommand& command, bool* checked)
{
    if (checked)
        *checked = command.kind == MenuCommandKind::FlipOption && Global.*command.option;
    return command.kind != MenuCommandKind::Unavailable;
}

bool RunMenuCommand(const MenuCommand& command)
{
    if (command.kind != MenuCommandKind::FlipOption)
        return false;
    Global.*command.option = !(Global.*command.option);
    PublishWindowSettings();
    return true;
}
