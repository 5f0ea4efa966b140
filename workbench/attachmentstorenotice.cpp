#include "workbench/attachmentstorenotice.h"

#include "editor/attachmentmanager.h"

#include <QMessageBox>

void showAttachmentStoreNotice(QWidget *parent, const AttachmentManager &store)
{
    const QString title = QStringLiteral("Attachment Store");
    // Only the run that set the damaged store aside says so; the log tells
    // every later run that the repository keeps its files meanwhile.
    const QString aside = store.setAsidePath();
    if (!aside.isEmpty()) {
        QMessageBox::warning(parent, title,
                             QStringLiteral("The attachment store could not be read. It was set aside as '%0', and "
                                            "the attachments start empty.\n\nNo unused repository file is removed "
                                            "while that file exists.")
                                 .arg(aside));
        return;
    }
    // Every run says so while the store can be neither read nor moved.
    const QString kept = store.keptStorePath();
    if (!kept.isEmpty())
        QMessageBox::warning(parent, title,
                             QStringLiteral("The attachment store '%0' could not be read, and it could not be set "
                                            "aside. The attachments start empty, and no change to them is saved in "
                                            "this run.\n\nNo unused repository file is removed in this run.")
                                 .arg(kept));
}
