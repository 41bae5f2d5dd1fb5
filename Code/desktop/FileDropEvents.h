// File drops onto a view: what a Qt drag offers, and the answers to its enter, move and drop events.
#pragma once

#include "platform/FileDrops.h"

#include <Qt>

class QDragMoveEvent;
class QDropEvent;
class QMimeData;

// The local files and addresses a drag's data offers, with whether its source allows copying.
FileDragInfo FileDragInfoFrom(const QMimeData* data, Qt::DropActions possibleActions);
// For dragEnterEvent and dragMoveEvent: accepts a copy (the copy cursor shows) or refuses.
void AcceptFileDragEvent(QDragMoveEvent* event);
// For dropEvent: queues the dropped files for opening; answers true.
bool OpenDroppedFilesEvent(QDropEvent* event);
