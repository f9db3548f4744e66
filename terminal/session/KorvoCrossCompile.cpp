// Cross-compiling with the compiler copy that matches the module.
#include "session/TWinManager.h"

bool TWinManager::CrossCompile(const QString &, bool, bool)
{
    return false;
}

void TWinManager::AdvanceCrossCompile()
{
    mAction = ACTION_IDLE;
}

bool TWinManager::BuildCompilerName()
{
    return false;
}

bool TWinManager::BuildFactoryName()
{
    return false;
}

bool TWinManager::FindCompiler()
{
    return false;
}

bool TWinManager::FindFactoryProgram()
{
    return false;
}

void TWinManager::RunCompiler()
{
}
