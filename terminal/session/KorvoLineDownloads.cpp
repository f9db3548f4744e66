// Line downloads (sources, batches, key files) and streaming.
#include "session/TWinManager.h"

bool TWinManager::DownloadSource(const QString &)
{
    return false;
}

bool TWinManager::DownloadSources(const QStringList &)
{
    return false;
}

bool TWinManager::RunBatch(const QString &)
{
    return false;
}

bool TWinManager::DownloadKeyFile(const QString &)
{
    return false;
}

bool TWinManager::StreamFile(const QString &)
{
    return false;
}

void TWinManager::PumpStream()
{
}

void TWinManager::AdvanceLineDownload()
{
    mAction = ACTION_IDLE;
}
