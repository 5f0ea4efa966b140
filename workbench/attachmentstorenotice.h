#pragma once

class AttachmentManager;
class QWidget;

// Tells the user, once at start, that the attachment store could not be
// read: where this run set it aside, or that it stays where it is and no
// change of this run is saved. Shows nothing for a store that was read.
void showAttachmentStoreNotice(QWidget *parent, const AttachmentManager &store);
