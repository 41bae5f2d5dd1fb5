// The toolbars' items as Qt actions: each runs its action of the application's toolbar table and
// is enabled by the table's validation. The main window's toolbar is made here; the output
// window's items are added after its page picker; the scanned-page window's make a toolbar of
// their own.
#pragma once

class QToolBar;
class QWidget;

// The main window's toolbar, parented to the window.
QToolBar* BuildMainToolbar(QWidget* owner);
// Appends the output window's items (the send item only where a notation program is installed).
void AddOutputToolbarItems(QToolBar* toolbar);
// Appends the scanned-page window's items.
void AddScannedToolbarItems(QToolBar* toolbar);
// Enables each item of the toolbar by the validation.
void ValidateToolbarItems(QToolBar* toolbar);
