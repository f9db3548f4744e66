// How far a running dialogue has read the file it sends.
#include "session/TWinManager.h"

#include <QFile>

TWinManager::TransferProgress TWinManager::CurrentTransfer() const
{
    TransferProgress progress;
    if (!mpTransferFile)
        return progress;
    progress.path = mpTransferFile->fileName();
    progress.position = mpTransferFile->pos();
    progress.size = mpTransferFile->size();
    return progress;
}
