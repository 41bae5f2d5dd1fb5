/*
 * Translates Qt drag and drop events into the FileDragInfo the platform layer judges; the handlers
 * for hovering and for dropping both build it with FileDragInfoFrom.
 */
#include "desktop/FileDropEvents.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

FileDragInfo FileDragInfoFrom(const QMimeData* data, Qt::DropActions possibleActions)
{
    FileDragInfo info;
    info.sourceAllowsCopy = possibleActions.testFlag(Qt::CopyAction);
    if (!data)
        return info;
    info.offersUrls = data->hasUrls();
    // Only local files give a name, so dragging a web link alone leaves offersUrls true and
    // fileNames empty.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            info.fileNames.push_back(url.toLocalFile().toStdU16String());
    return info;
}

void AcceptFileDragEvent(QDragMoveEvent* event)
{
    if (!event)
        return;
    if (AcceptFileDrag(FileDragInfoFrom(event->mimeData(), event->possibleActions())) == DragOperationCopy) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool OpenDroppedFilesEvent(QDropEvent* event)
{
    // A null event counts as handled.
    if (!event)
        return true;
    FileDragInfo info = FileDragInfoFrom(event->mimeData(), event->possibleActions());
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return OpenDroppedFiles(info);
}
