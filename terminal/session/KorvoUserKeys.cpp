// User configuration keys: a PC file copied into consecutive keys.
#include "session/TWinManager.h"

bool TWinManager::DownloadUserKeys(const UserKeyParameters &)
{
    return false;
}

void TWinManager::UserKeysTimedOut()
{
}

void TWinManager::AdvanceUserKeys()
{
    mAction = ACTION_IDLE;
}
