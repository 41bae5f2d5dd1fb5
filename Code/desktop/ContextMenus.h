// The pop-up menus of the output and scanned-page windows: the create, barline, key-signature and
// line menus of the output view, the edit menu of the scanned page, and the instrument menu built
// afresh for a clicked staff name. Installed as the output view's menu and dialog calls.
#pragma once

class QMenu;
class QWidget;

void PopUpScannedEditMenu();
void PopUpCreateMenu();
void PopUpBarlineMenu();
void PopUpKeySigMenu();
void PopUpLineMenu();
// The instrument menu of the staff-name box with that icon number.
void PopUpStaffMenu(int staffNameIcon);

// The menu popped up last while it is still up (null otherwise).
QMenu* LastPoppedUpMenu();

// Makes the menus (owned by `owner`) and installs them and the item dialogs' launchers into the
// output view's click handler.
void InstallContextMenus(QWidget* owner);
void ResetContextMenus();
