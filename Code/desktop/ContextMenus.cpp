/*
 * Shows the pop-up menus at the mouse pointer and connects the editor's hooks to them and to the
 * item dialogs. InstallContextMenus builds the fixed menus once by filtering the command table,
 * while the staff menu is built afresh for each use from the current instrument list. Shared
 * guarded pointers hold the menus and their owner, so ResetContextMenus has to run before the
 * hooks' targets go away, and installing again starts with that reset.
 */
#include "desktop/ContextMenus.h"

#include "app/DialogLaunchers.h"
#include "app/InstrumentMenu.h"
#include "app/MenuCommands.h"
#include "desktop/AppMenus.h"
#include "editor/Clipboard.h"
#include "editor/MouseEditing.h"
#include "editor/UndoRing.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPointer>

#include <cstring>

namespace {

// These pointers turn null by themselves when Qt deletes the widget, for instance a menu along
// with its owner.
QPointer<QWidget> Owner;
QPointer<QMenu> EditMenu, CreateMenu, BarlineMenu, KeySigMenu, LineMenu, Popped;

bool Starts(const MenuCommand& c, const char* prefix)
{
    return std::strncmp(c.action, prefix, std::strlen(prefix)) == 0;
}

// popup() returns at once, unlike exec(), so the chosen action runs later from the event loop.
// Before installation and after a reset the menu is null and nothing opens.
void PopUp(QMenu* menu)
{
    if (!menu)
        return;
    Popped = menu;
    menu->popup(QCursor::pos());
}

void OpenItemDialog(ItemDialog dialog)
{
    switch (dialog) {
    case ItemDialog::Clef: ShowClefDialog(); break;
    case ItemDialog::KeySignature: ShowKeySigDialog(); break;
    case ItemDialog::TimeSignature: ShowTimeSigDialog(); break;
    case ItemDialog::BarRest: ShowBarRestDialog(); break;
    case ItemDialog::Text: ShowTextEditDialog(); break;
    case ItemDialog::ChordDiagram: ShowChordDiagramDialog(); break;
    case ItemDialog::Fingering: ShowFingeringDialog(); break;
    case ItemDialog::InstrumentSetup: ShowInstSetupDialog(); break;
    }
}

// A text, chord diagram or fingering just attached to a note is opened for its words at once.
void OpenAttachedItemDialog(AttachDialog dialog)
{
    switch (dialog) {
    case AttachDialog::TextEdit: ShowTextEditDialog(); break;
    case AttachDialog::ChordDiagram: ShowChordDiagramDialog(); break;
    case AttachDialog::Fingering: ShowFingeringDialog(); break;
    }
}

// staffNameIcon matters only for the staff menu; the other kinds ignore it.
void PopUpViewMenu(ViewMenu menu, int32_t staffNameIcon)
{
    switch (menu) {
    case ViewMenu::Create: PopUpCreateMenu(); break;
    case ViewMenu::BarLine: PopUpBarlineMenu(); break;
    case ViewMenu::StaffInstrument: PopUpStaffMenu(staffNameIcon); break;
    }
}

} // namespace

void PopUpScannedEditMenu() { PopUp(EditMenu); }
void PopUpCreateMenu() { PopUp(CreateMenu); }
void PopUpBarlineMenu() { PopUp(BarlineMenu); }
void PopUpKeySigMenu() { PopUp(KeySigMenu); }
void PopUpLineMenu() { PopUp(LineMenu); }

void PopUpStaffMenu(int staffNameIcon)
{
    auto* menu = new QMenu(QStringLiteral("Instrument Menu"), Owner);
    menu->setObjectName(QStringLiteral("instrumentMenu"));
    // Each call makes a new menu, so Qt is told to delete it on closing; otherwise they would pile
    // up under the owner.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::vector<InstrumentMenuItem> items = BuildOutputInstrumentMenu(staffNameIcon);
    for (std::size_t p = 0; p < items.size(); ++p) {
        const InstrumentMenuItem& item = items[p];
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdU16String(item.title));
        // Only a ticked item is made checkable, and that has to come first, because setChecked
        // does nothing on an action that is not checkable.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        action->setEnabled(item.enabled);
        // The position counts separators too: in a list of item, separator, item, the last one is
        // 2. It is captured by value because items is gone by the time the user chooses.
        const int32_t position = static_cast<int32_t>(p);
        QObject::connect(action, &QAction::triggered, menu, [position] { ChooseInstrumentMenuItem(position); });
    }
    PopUp(menu);
}

QMenu* LastPoppedUpMenu()
{
    // Null once the menu has closed, even where the menu object itself lives on for its next use.
    return Popped && Popped->isVisible() ? Popped.data() : nullptr;
}

void InstallContextMenus(QWidget* owner)
{
    // Deletes the menus of an earlier installation. It also clears Owner, so Owner is set after
    // it.
    ResetContextMenus();
    Owner = owner;
    const auto make = [owner](const char* name, const char* title, const auto& take) {
        QMenu* menu = BuildCommandMenu(owner, QString::fromUtf8(title), take);
        menu->setObjectName(QString::fromUtf8(name));
        return menu;
    };
    // Leaves out the major and minor key rows, which would make the menu very long. The key
    // signature menu below takes the major ones and the entry by number; the minor ones are in
    // neither.
    CreateMenu = make("createMenu", "Create", [](const MenuCommand& c) {
        return std::strcmp(c.menu, "Create") == 0 && !Starts(c, "menuCreateKeySigMaj") && !Starts(c, "menuCreateKeySigMin");
    });
    BarlineMenu = make("barlineMenu", "Barline", [](const MenuCommand& c) { return Starts(c, "menuCreateBarline"); });
    KeySigMenu = make("keySigMenu", "Key Signature", [](const MenuCommand& c) {
        return Starts(c, "menuCreateKeySigMaj") || Starts(c, "menuCreateKeySigByNumber:");
    });
    LineMenu = make("lineMenu", "Line", [](const MenuCommand& c) { return Starts(c, "menuCreateLine"); });
    // Whole names are compared here, not prefixes. The items appear in the command table's order,
    // whatever the order of this list.
    EditMenu = make("editMenu", "Edit", [](const MenuCommand& c) {
        for (const char* a : {"clear:", "menuEditUpsideDown:", "menuEditOnSide:", "menuEditOnSideCW:",
                              "menuEditFindStaves:", "menuEditReScan:", "menuEditDeletePage:"})
            if (std::strcmp(c.action, a) == 0)
                return true;
        return false;
    });
    MouseEditingHooks.openDialog = OpenItemDialog;
    ClipboardHooks.openDialog = OpenAttachedItemDialog;
    MouseEditingHooks.popUpMenu = PopUpViewMenu;
    InstrumentMenuHooks().clearUndoStepSaved = [] { UndoStepSaved = 0; };
}

void ResetContextMenus()
{
    // Deleting a menu also nulls its guarded pointer, and deleting null is harmless, so a reset
    // may run twice or before any installation.
    for (QPointer<QMenu>* menu : {&EditMenu, &CreateMenu, &BarlineMenu, &KeySigMenu, &LineMenu})
        delete menu->data();
    // Only forgotten, not deleted: a fixed menu is already gone by now, and a staff menu belongs
    // to its owner and goes when it closes.
    Popped = nullptr;
    Owner = nullptr;
    MouseEditingHooks.openDialog = nullptr;
    ClipboardHooks.openDialog = nullptr;
    MouseEditingHooks.popUpMenu = nullptr;
    InstrumentMenuHooks() = {};
}
